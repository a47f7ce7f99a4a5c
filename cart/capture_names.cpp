// Where the free sequential capture names start.
#include "cart/capture_names.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "cart/capture_file.h"
#include "cart/paths.h"
#include "framework/platform/folder_watch.h"
#include "framework/platform/p_common.h"

int (*capture_watch_folder)(const std::string &folder) = kesh_watch_folder;

namespace {

// The free numbers of one folder, base name and extension start at next:
// every lower number is taken.
struct NameStart {
    int appdata = 0;
    std::string base, suffix;  // suffix: "." + the extension
    std::string prefix;        // the paths before the number: folder + "/" + base + "_"; "" unknown
    int next = 0;
    bool watched = false;  // else next holds only in the update it was found in
    long update = 0;
};

// Few: one for each folder, base name and extension in use.
constexpr size_t STARTS_MAX = 16;
std::vector<NameStart> starts;
long update_count;

// The number of path when it is one of start's names (digits as
// std::to_string writes them), else -1.
long number_in(const NameStart &s, const std::string &path)
{
    size_t p = s.prefix.size(), n = path.size();
    if (s.prefix.empty() || n <= p + s.suffix.size() || path.compare(0, p, s.prefix) != 0 ||
        path.compare(n - s.suffix.size(), s.suffix.size(), s.suffix) != 0)
        return -1;
    size_t digits = n - p - s.suffix.size();
    if (digits > 9 || (digits > 1 && path[p] == '0'))
        return -1;
    long number = 0;
    for (size_t i = p; i < p + digits; i++) {
        if (path[i] < '0' || path[i] > '9')
            return -1;
        number = number * 10 + (path[i] - '0');
    }
    return number;
}

// The folder of a start's paths: its prefix up to the last "/"; "" when
// the paths have no folder part (relative to the working folder).
std::string folder_of(const NameStart &s)
{
    size_t slash = s.prefix.rfind('/');
    return slash == std::string::npos || slash == 0 ? "" : s.prefix.substr(0, slash);
}

// Watches the folder of the start's paths; whether it is watched.
bool watch(const NameStart &s)
{
    std::string folder = folder_of(s);
    return !folder.empty() && capture_watch_folder && capture_watch_folder(folder) == 0;
}

void forget(NameStart &s)
{
    s.prefix.clear();
    s.next = 0;
    s.watched = false;
}

// What the host says left the watched folders.
void take_folder_changes()
{
    KeshFolderChanges changes = kesh_folder_changes();
    for (NameStart &s : starts) {
        if (changes.all_lost)
            forget(s);
        for (const std::string &folder : changes.lost)
            if (s.watched && folder_of(s) == folder)
                forget(s);
    }
    for (const std::string &path : changes.gone)
        capture_name_freed(path);
}

// The start of appdata, base and extension, made when missing; null when
// memory is refused.
NameStart *start_of(const std::string &base, const char *extension, int appdata)
{
    std::string suffix = std::string(".") + extension;
    for (NameStart &s : starts)
        if (s.appdata == appdata && s.base == base && s.suffix == suffix)
            return &s;
    if (starts.size() >= STARTS_MAX)
        starts.clear();
    NameStart s;
    s.appdata = appdata;
    s.base = base;
    s.suffix = suffix;
    starts.push_back(std::move(s));
    return &starts.back();
}

}  // namespace

std::string capture_folder_path(const std::string &name, int appdata)
{
    char out[VOLETA_PATH_MAX];
    if (appdata) {
        if (prefix_with_file_output_path(name.c_str(), out))
            return "";
    } else {
        kesh_prefix_with_desktop_path(name.c_str(), out);
    }
    return out;
}

std::string capture_sequential_path(const std::string &base, const char *extension, int appdata)
{
    try {
        take_folder_changes();
        NameStart *s = start_of(base, extension, appdata);
        int n = s->watched || s->update == update_count ? s->next : 0;
        // A folder the host would not watch before is tried again.
        if (!s->watched && !s->prefix.empty())
            s->watched = watch(*s);
        for (;; n++) {
            std::string tail = std::to_string(n) + s->suffix;
            std::string path = capture_folder_path(base + "_" + tail, appdata);
            if (path.empty())
                return "";
            std::string prefix = path.substr(0, path.size() - tail.size());
            if (prefix != s->prefix) {
                // Another folder than the one remembered: watched before
                // it is searched, so that nothing leaving it is missed.
                s->prefix = prefix;
                s->watched = watch(*s);
                if (n > 0) {
                    n = -1;
                    continue;
                }
            }
            // Anything there takes the name (a folder, a link, a file that
            // cannot be read), and so does a pending capture's name, as its
            // file will; a file of the virtual disk counts as well.
            if (!capture_path_taken(path.c_str()) && !kesh_file_exists(path.c_str())) {
                s->next = n;
                s->update = update_count;
                return path;
            }
        }
    } catch (const std::bad_alloc &) {
        return "";
    }
}

void capture_name_freed(const std::string &path)
{
    for (NameStart &s : starts) {
        long number = number_in(s, path);
        if (number >= 0 && number < s.next)
            s.next = (int)number;
    }
}

void capture_names_next_update()
{
    update_count++;
}

void capture_names_forget()
{
    starts.clear();
    kesh_unwatch_folders();
}
