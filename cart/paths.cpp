// Virtual paths and the output folder of a running cart.
#include "cart/paths.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cart/state.h"
#include "console/state.h"
#include "framework/kesh.h"
#include "framework/platform/p_common.h"

const char *(*file_output_title_source)() = nullptr;

namespace {

char rthf_buffer[VOLETA_PATH_MAX];

// The folder of the title: one folder inside appdata, so "/", "\\", control
// bytes and 0x7F become "_", and a title that is then empty, "." or ".."
// is "VOLETA".
void output_folder_name(const char *title, char *out, size_t size)
{
    size_t n = 0;
    for (; title[n] && n + 1 < size; n++) {
        unsigned char c = (unsigned char)title[n];
        out[n] = (c == '/' || c == '\\' || c < 32 || c == 127) ? '_' : (char)c;
    }
    out[n] = 0;
    if (!out[0] || !std::strcmp(out, ".") || !std::strcmp(out, ".."))
        std::snprintf(out, size, "VOLETA");
}

} // namespace

bool has_dot_dot_element(const char *name)
{
    for (const char *p = name; *p;) {
        size_t n = std::strcspn(p, "/\\");
        if (n == 2 && p[0] == '.' && p[1] == '.')
            return true;
        p += n;
        if (*p)
            p++;
    }
    return false;
}

namespace {

// normalise_voleta_path; false for a refused path.
bool normalise(const char *path, char *out)
{
    out[0] = 0;
    std::string full = path;
    if (path[0] != '/')
        full = std::string("/") + pcart.current_dir + path;
    if (full == "/") {
        std::strcpy(out, "/");
        return true;
    }
    // Where each taken element's "/" starts in result.
    std::string result;
    std::vector<size_t> starts;
    for (size_t i = 0; i < full.size();) {
        size_t end = full.find('/', i);
        if (end == std::string::npos)
            end = full.size();
        std::string element = full.substr(i, end - i);
        i = end + 1;
        if (element.empty() || element == ".")
            continue;
        if (element == "..") {
            if (!starts.empty()) {
                result.resize(starts.back());
                starts.pop_back();
            }
            continue;
        }
        if (element.size() > (size_t)VOLETA_PATH_ELEMENT_MAX)
            return false;
        starts.push_back(result.size());
        result += "/" + element;
        // A form already past the limit can only be refused: ".." never
        // brings back what was cut.
        if (result.size() >= (size_t)VOLETA_PATH_MAX * 4)
            return false;
    }
    if (result.size() >= (size_t)VOLETA_PATH_MAX)
        return false;
    std::memcpy(out, result.c_str(), result.size() + 1);
    return true;
}

} // namespace

char *normalise_voleta_path(const char *path, char *out)
{
    normalise(path, out);
    return out;
}

const char *resolve_to_host_filename(const char *path)
{
    char normal[VOLETA_PATH_MAX];
    bool ok = normalise(path ? path : "", normal);
    size_t root = std::strlen(pcart.root_path);
    rthf_buffer[0] = 0;
    // A path with no element left is the root folder itself.
    if (!ok || root == 0 || root - 1 + std::strlen(normal) >= sizeof rthf_buffer)
        return rthf_buffer;
    std::memcpy(rthf_buffer, pcart.root_path, root - 1);
    std::strcpy(rthf_buffer + root - 1, normal);
    return rthf_buffer;
}

int form_file_output_folder(char *out)
{
    out[0] = 0;
    char folder[VOLETA_PATH_MAX], title[256];
    output_folder_name(file_output_title_source ? file_output_title_source() : "", title,
                       sizeof title);
    kesh_prefix_with_appdata_path("appdata", folder);
    kesh_mkdir(folder);
    std::string path = std::string(folder) + "/" + title;
    kesh_mkdir(path.c_str());
    path += "/";
    if (path.size() >= VOLETA_PATH_MAX)
        return 1;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return 0;
}

int prefix_with_file_output_path(const char *name, char *out)
{
    out[0] = 0;
    if (name[0] == '/' || has_dot_dot_element(name))
        return 1;
    char folder[VOLETA_PATH_MAX];
    if (form_file_output_folder(folder))
        return 1;
    std::string path = std::string(folder) + name;
    if (path.size() >= VOLETA_PATH_MAX)
        return 1;
    std::memcpy(out, path.c_str(), path.size() + 1);
    kesh_debugf("file output path: %s\n", out);
    return 0;
}
