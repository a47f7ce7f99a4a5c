// Files dropped on the window, and the music debugging print.
#include "runtime/dropped.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

#include "cart/files.h"
#include "cart/png.h"
#include "console/console_print.h"
#include "console/gfx_display.h"
#include "console/messages.h"
#include "console/serial.h"
#include "console/state.h"
#include "editors/editor.h"
#include "editors/state.h"
#include "framework/disk.h"
#include "framework/image.h"
#include "framework/kesh.h"
#include "framework/platform/p_common.h"
#include "framework/platform/video.h"
#include "record/disk.h"

namespace {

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
    FILE *f = kesh_fopen_regular(path, "rb");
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
    if (pstate.machine_mode == MACHINE_CONSOLE && peditor.machine_view == 0) {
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

} // namespace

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
