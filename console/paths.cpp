// Virtual paths, the output folder of a running cart and dropped files.
#include "console/paths.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>
#include <sys/stat.h>

#include "cart/disk.h"
#include "cart/files.h"
#include "console/console_print.h"
#include "console/editor.h"
#include "console/gfx_display.h"
#include "console/messages.h"
#include "console/serial.h"
#include "console/state.h"
#include "framework/disk.h"
#include "framework/image.h"
#include "framework/kesh.h"
#include "framework/platform/p_common.h"
#include "framework/platform/video.h"

const char *(*file_output_title_source)() = nullptr;

namespace {

char rthf_buffer[VOLETA_PATH_MAX];

constexpr int64_t DROPPED_FILE_MAX = 0x40000;
constexpr int DROPPED_IMAGE_MAX = 128;

bool contains_no_case(const char *text, const char *part)
{
    size_t n = std::strlen(part);
    for (; *text; text++)
        if (!strncasecmp(text, part, n))
            return true;
    return false;
}

// The size of the file at path, or -1 when there is no regular file.
int64_t host_file_size(const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return (int64_t)st.st_size;
}

// The width and height a PNG file's header gives (its first 24 bytes: the
// signature, then the IHDR chunk). 0 when the header cannot be read.
int png_header_size(const char *path, uint32_t *w, uint32_t *h)
{
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t b[24];
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return 0;
    size_t n = std::fread(b, 1, sizeof b, f);
    std::fclose(f);
    if (n < sizeof b || std::memcmp(b, signature, 8) || std::memcmp(b + 12, "IHDR", 4))
        return 0;
    *w = (uint32_t)b[16] << 24 | (uint32_t)b[17] << 16 | (uint32_t)b[18] << 8 | b[19];
    *h = (uint32_t)b[20] << 24 | (uint32_t)b[21] << 16 | (uint32_t)b[22] << 8 | b[23];
    return 1;
}

// A PNG that could be a cart is decoded as one only when it is 160x205;
// every other file is probed by the loaders, which read at most a cart's
// worth of it.
bool loads_as_cart(const char *path)
{
    uint32_t w, h;
    if (png_header_size(path, &w, &h) && (w != PNG_CART_WIDTH || h != PNG_CART_HEIGHT))
        return false;
    VoletaCart *cart = load_voleta_cart_any_format(path);
    if (!cart)
        return false;
    kesh_destroy_voleta_cart(cart);
    return true;
}

void drop_image(const char *path)
{
    uint32_t w, h;
    if (!png_header_size(path, &w, &h))
        return;
    if (w > DROPPED_IMAGE_MAX || h > DROPPED_IMAGE_MAX) {
        show_message("image is too large (128 max)", 2000);
        return;
    }
    KeshBitmap *image = kesh_load_png(path);
    if (!image)
        return;
    backup_gfx();
    KeshBitmap *pal = kesh_create_bitmap(image->width, image->height, 8);
    if (pal) {
        voleta_convert_bitmap_to_screen_pal(image, pal, kesh_palette);
        serial_set_dropped_image_file(pal);
        kesh_destroy_bitmap(pal);
    }
    kesh_destroy_bitmap(image);
}

void drop_file(const char *path, int64_t size)
{
    if (size > DROPPED_FILE_MAX) {
        show_message("file is too large (256k max)", 2000);
        return;
    }
    KeshStream *s = kesh_load_file(path);
    if (!s)
        return;
    serial_set_dropped_file(s);
    kesh_fclose(s);
}

void act_on_dropped_file(const char *path)
{
    int64_t size = host_file_size(path);
    if (size >= 0 && loads_as_cart(path)) {
        show_message("can not load", 2000);
        return;
    }
    if (pstate.machine_mode == 0 && pstate.machine_view == 0) {
        voleta_print("could not load cartridge");
        return;
    }
    if (contains_no_case(path, "vtm.png")) {
        show_message("vtm.png not supported", 2000);
        return;
    }
    if (size < 0)
        return;
    if (std::strstr(path, ".png"))
        drop_image(path);
    else
        drop_file(path, size);
}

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
        full = std::string("/") + pstate.current_dir + path;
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
    size_t root = std::strlen(pstate.root_path);
    rthf_buffer[0] = 0;
    // A path with no element left is the root folder itself.
    if (!ok || root == 0 || root - 1 + std::strlen(normal) >= sizeof rthf_buffer)
        return rthf_buffer;
    std::memcpy(rthf_buffer, pstate.root_path, root - 1);
    std::strcpy(rthf_buffer + root - 1, normal);
    return rthf_buffer;
}

int prefix_with_file_output_path(const char *name, char *out)
{
    out[0] = 0;
    if (name[0] == '/' || has_dot_dot_element(name))
        return 1;
    char folder[VOLETA_PATH_MAX], title[256];
    output_folder_name(file_output_title_source ? file_output_title_source() : "", title,
                       sizeof title);
    kesh_prefix_with_appdata_path("appdata", folder);
    kesh_mkdir(folder);
    std::string path = std::string(folder) + "/" + title;
    kesh_mkdir(path.c_str());
    path += "/";
    path += name;
    if (path.size() >= VOLETA_PATH_MAX)
        return 1;
    std::memcpy(out, path.c_str(), path.size() + 1);
    kesh_debugf("file output path: %s\n", out);
    return 0;
}

void handle_dropped_file()
{
    char *path = kesh_state.dropped_file;
    if (!path[0])
        return;
    act_on_dropped_file(path);
    path[0] = 0;
}

void handle_dropped_file_html()
{
}

void debug_pattern_dat(const char *label)
{
    VoletaCart *cart = pitem[0].cart;
    int32_t c[4] = {0, 0, 0, 0};
    if (cart)
        std::memcpy(c, cart->music[0], sizeof c);
    std::printf("channels [%20s] t:%d :: %d %d %d %d\n", label, kesh_get_time(), c[0], c[1], c[2],
                c[3]);
}
