// The icon forms and platform files of an exported game.
#include "cart/export_icon.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cart/export.h"
#include "console/console_print.h"
#include "console/gfx_display.h"
#include "framework/kesh.h"
#include "framework/platform/p_common.h"
#include "framework/pod.h"
#include "framework/pod_file.h"
#include "record/cart.h"

namespace {

// The only icon size the writers accept; is_icon checks for it and every loop here runs over
// 0..127 on both axes.
constexpr int ICON_SIDE = 128;
constexpr int ICON_MAX_SPRITES = 16;
// Each it32 plane row is a run header byte, 0x7F (128 literal bytes follow), then the row's 128
// bytes, so 129 bytes a row.
constexpr int ICNS_PLANE_ROW = 1 + ICON_SIDE;
// The it32 element is an 8-byte type and size header, 4 zero bytes, then red, green and blue
// planes of 128 rows each: 8 + 4 + 3 * 128 * 129 = 49548 bytes.
constexpr int ICNS_IT32_SIZE = 8 + 4 + 3 * ICON_SIDE * ICNS_PLANE_ROW;
// The t8mk element is an 8-byte header plus one mask byte a pixel: 8 + 16384 = 16392; with the
// 8-byte file header and it32 this gives ICNS_FILE_SIZE, 8 + 49548 + 16392 = 65948.
constexpr int ICNS_MASK_SIZE = 8 + ICON_SIDE * ICON_SIDE;
// The Windows player's icon: 128 rows of 512 bytes ending 14632 bytes
// before these four pixels of the template's own icon.
constexpr uint8_t WINDOWS_ICON_MARKER[16] = {0xE8, 0xF1, 0xFF, 0xFF, 0xE8, 0xF1, 0xFF, 0xFF,
                                             0x9C, 0x76, 0x83, 0xFF, 0x9C, 0x76, 0x83, 0xFF};
// inject_windows_icon starts writing this many bytes before the marker's first byte and writes
// WINDOWS_ICON_BYTES from there.
constexpr int WINDOWS_ICON_BEFORE_MARKER = 14632;
// 128 * 128 pixels of 4 bytes = 65536 bytes.
constexpr int WINDOWS_ICON_BYTES = ICON_SIDE * ICON_SIDE * 4;
// Framework items larger than this (1 MiB) get mode 0755 once written; smaller ones keep the mode
// the write gave them.
constexpr int FRAMEWORK_EXECUTABLE_SIZE = 1048576;

// A null bitmap gives false, so the public writers can take null and return early.
bool is_icon(const KeshBitmap *b)
{
    return b && b->bits == 32 && b->width == ICON_SIDE && b->height == ICON_SIDE;
}

// Callers keep x and y within 0..127 of a bitmap that passed is_icon.
uint32_t icon_pixel(const KeshBitmap *b, int x, int y)
{
    return ((const uint32_t *)b->rows[y])[x];
}

void set_icon_pixel(KeshBitmap *b, int x, int y, uint32_t v)
{
    ((uint32_t *)b->rows[y])[x] = v;
}

// A sheet pixel, colour 0 outside the sheet.
int sheet_pixel(const KeshBitmap *sheet, long x, long y)
{
    // A null sheet (no cart, or a cart without a sheet) also reads 0, so the whole block draws as
    // colour 0.
    if (!sheet || x < 0 || y < 0 || x >= sheet->width || y >= sheet->height)
        return 0;
    return sheet->rows[y][x];
}

void icon_from_sprites(const ParamList *params, VoletaCart *cart, const KeshPalette *palette,
                       KeshBitmap *icon)
{
    // make_export_icon calls this only when -i was given, so number is not -1 here.
    int number = param_option(params, 'i');
    // Sprites along each side of the block: 1 when -s is absent, capped at 16; make_export_icon
    // only calls here with -s absent or above 0, so n is at least 1.
    int n = param_option(params, 's') == -1 ? 1 : std::min(param_option(params, 's'), ICON_MAX_SPRITES);
    int transparent = param_option(params, 'c') == -1 ? 0 : param_option(params, 'c');
    // The border makes side a whole multiple of 8n for n up to 5: n=1 or 2 give 112 (14 or 7 icon
    // pixels a sheet pixel), n=3 gives 120 (5), n=4 gives 128 (4), n=5 gives 120 (3); larger n get
    // border 8 and uneven squares.
    int border = n == 3 || n == 5 ? 4 : n == 4 ? 0 : 8;
    int side = ICON_SIDE - 2 * border;
    // Sixteen 8x8 sprites a sheet row: sprite 35 starts at x0 = 24, y0 = 16.
    long x0 = (long)(number % 16) * 8, y0 = (long)(number / 16) * 8;
    KeshBitmap *sheet = cart ? cart->sprite_sheet : nullptr;
    KeshBitmap *block = kesh_create_bitmap(ICON_SIDE, ICON_SIDE, 8);
    if (!block)
        return;
    // Zero-filled, so the border and any pixel not drawn stay transparent after the final pass.
    std::vector<uint8_t> mask(ICON_SIDE * ICON_SIDE);
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            // Nearest-neighbour scaling: with n=2 and side 112, x = 0..6 read sheet column x0, x =
            // 7 reads x0 + 1 (7 * 16 / 112 = 1).
            int c = sheet_pixel(sheet, x0 + x * 8 * n / side, y0 + y * 8 * n / side);
            block->rows[border + y][border + x] = (uint8_t)c;
            mask[(border + y) * ICON_SIDE + border + x] = c != transparent;
        }
    // The palette conversion sets no alpha that matters: the loop below decides each pixel's alpha
    // from the mask alone.
    voleta_convert_bitmap(block, icon, palette);
    kesh_destroy_bitmap(block);
    for (int y = 0; y < ICON_SIDE; y++)
        for (int x = 0; x < ICON_SIDE; x++) {
            uint32_t v = icon_pixel(icon, x, y);
            // Masked pixels get alpha 0xFF over their converted colour; the rest become 0
            // entirely, colour included.
            set_icon_pixel(icon, x, y, mask[y * ICON_SIDE + x] ? v | 0xFF000000u : 0);
        }
}

void icon_from_label(const ParamList *params, KeshBitmap *label, const KeshPalette *palette,
                     KeshBitmap *icon)
{
    // Any other label form leaves the icon as make_export_icon cleared it.
    if (label->width != ICON_SIDE || label->height != ICON_SIDE || label->bits != 8)
        return;
    voleta_convert_bitmap(label, icon, palette);
    // An absent -c is -1, which no 8-bit label value equals, so every pixel ends up opaque.
    int transparent = param_option(params, 'c');
    for (int y = 0; y < ICON_SIDE; y++)
        for (int x = 0; x < ICON_SIDE; x++) {
            uint32_t v = icon_pixel(icon, x, y);
            set_icon_pixel(icon, x, y, label->rows[y][x] == transparent ? 0 : v | 0xFF000000u);
        }
}

// icns sizes are big-endian: 65948 is written as 00 01 01 9C.
void put_be32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

// A path inside a folder: not empty, not from the root, no ".." element.
bool is_inner_path(const std::string &path)
{
    if (path.empty() || path[0] == '/')
        return false;
    size_t start = 0;
    // Running while start <= size also checks the last element after the final slash, so a
    // trailing ".." is caught.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

void print_could_not_write(const std::string &name)
{
    std::string line = "could not write " + name;
    voleta_print(line.c_str());
}

// One pass of the framework: every item under base. The failures.
int unpack_framework_pass(KeshPod *pod, const std::string &base, bool skip_signature)
{
    int failures = 0;
    for (int slot = 0; slot < pod->capacity; slot++) {
        KeshStream *s = (KeshStream *)cpod_get_item(pod, slot, KESH_ITEM_FILE);
        // Empty slots and names under two characters are passed over without counting as failures.
        if (!s || std::strlen(s->name) < 2)
            continue;
        // Only save_osx_framework's first pass sets skip_signature, so signature items land only
        // under the Versions folders.
        if (skip_signature && std::strstr(s->name, "_CodeSignature"))
            continue;
        std::string path = s->name + 2;
        if (!is_inner_path(path)) {
            print_could_not_write(path);
            failures++;
            continue;
        }
        std::string target = base + path;
        // An item of size 0 or less is a folder; one that already exists is not a failure.
        if (s->size <= 0) {
            if (kesh_mkdir(target.c_str()) != 0 && !kesh_directory_exists(target.c_str())) {
                print_could_not_write(path);
                failures++;
            }
            continue;
        }
        if (export_write_file(target.c_str(), s->data, s->size)) {
            print_could_not_write(path);
            failures++;
        } else if (s->size > FRAMEWORK_EXECUTABLE_SIZE) {
            std::error_code ec;
            std::filesystem::permissions(target, std::filesystem::perms(0755),
                                         std::filesystem::perm_options::replace, ec);
        }
    }
    return failures;
}

// XML's five escapes.
std::string xml_escaped(const char *text)
{
    std::string out;
    for (const char *p = text; *p; p++) {
        switch (*p) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += *p;
        }
    }
    return out;
}

} // namespace

void make_export_icon(const ParamList *params, VoletaCart *cart, const KeshPalette *palette,
                      KeshBitmap *icon)
{
    if (!is_icon(icon))
        return;
    // Cleared before any source is chosen, so an icon with neither sprites nor a usable label
    // stays cleared.
    kesh_clear_bitmap(icon);
    int s = param_option(params, 's');
    // -s 0 or a negative -s other than -1 falls through to the label even with -i given.
    if (param_option(params, 'i') != -1 && (s == -1 || s > 0))
        icon_from_sprites(params, cart, palette, icon);
    else if (cart && cart->label)
        icon_from_label(params, cart->label, palette, icon);
}

void generate_shadow(KeshBitmap *icon)
{
    if (!icon || icon->bits != 32)
        return;
    int w = icon->width, h = icon->height;
    // Shadows are computed from this snapshot, so pixels shaded earlier in the loop do not cast
    // shadows themselves.
    std::vector<uint32_t> copy((size_t)w * h);
    for (int y = 0; y < h; y++)
        std::memcpy(&copy[(size_t)y * w], icon->rows[y], (size_t)w * 4);
    int weights[11][11];
    int total = 0;
    for (int dy = -5; dy <= 5; dy++)
        for (int dx = -5; dx <= 5; dx++) {
            // Weight falls with squared distance, 2048 / (dx² + dy²): the centre gets 2048, (3, 4)
            // gets 81 and a corner (5, 5) gets 40.
            weights[dy + 5][dx + 5] = 2048 / std::max(1, dx * dx + dy * dy);
            total += weights[dy + 5][dx + 5];
        }
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint32_t v = copy[(size_t)y * w + x];
            // Any pixel with nonzero alpha keeps its value; only fully transparent pixels receive
            // shadow.
            if (v >> 24)
                continue;
            int opaque = 0;
            for (int dy = -5; dy <= 5; dy++) {
                // Sampling two pixels up and left of each neighbour moves the shadow two pixels
                // down and right of what casts it.
                int sy = y + dy - 2;
                if (sy < 0 || sy >= h)
                    continue;
                for (int dx = -5; dx <= 5; dx++) {
                    int sx = x + dx - 2;
                    if (sx >= 0 && sx < w && copy[(size_t)sy * w + sx] >> 24)
                        opaque += weights[dy + 5][dx + 5];
                }
            }
            // Alpha is the covered share of the weight total scaled to 80, so a pixel ringed
            // entirely by opaque neighbours gets alpha 80.
            set_icon_pixel(icon, x, y, (v & 0x100820u) | (uint32_t)(opaque * 80 / total) << 24);
        }
}

int save_icns(KeshBitmap *icon, const char *path)
{
    if (!is_icon(icon))
        return 1;
    // Zero-filled, so the four reserved bytes after the it32 size start at 0 as well.
    std::vector<uint8_t> file(ICNS_FILE_SIZE);
    uint8_t *p = file.data();
    std::memcpy(p, "icns", 4);
    put_be32(p + 4, ICNS_FILE_SIZE);
    std::memcpy(p + 8, "it32", 4);
    put_be32(p + 12, ICNS_IT32_SIZE);
    put_be32(p + 16, 0);
    uint8_t *at = p + 20;
    // Shifts 16, 8 and 0 write the red, green and blue planes in that order, each as 128 literal
    // runs.
    for (int shift = 16; shift >= 0; shift -= 8)
        for (int y = 0; y < ICON_SIDE; y++) {
            *at++ = 0x7F;
            for (int x = 0; x < ICON_SIDE; x++)
                *at++ = (uint8_t)(icon_pixel(icon, x, y) >> shift);
        }
    std::memcpy(at, "t8mk", 4);
    put_be32(at + 4, ICNS_MASK_SIZE);
    at += 8;
    for (int y = 0; y < ICON_SIDE; y++)
        for (int x = 0; x < ICON_SIDE; x++)
            *at++ = icon_pixel(icon, x, y) >> 24 ? 0xFF : 0;
    return export_write_file(path, file.data(), ICNS_FILE_SIZE);
}

int inject_windows_icon(KeshBitmap *icon, KeshStream *executable)
{
    // The pixels are written straight into the stream's buffer, so only a memory stream is
    // accepted.
    if (!is_icon(icon) || !executable || executable->kind != KESH_STREAM_MEMORY)
        return 1;
    const uint8_t *data = executable->data;
    long size = executable->size;
    long marker = -1;
    // The first match wins; checking the first byte before memcmp keeps the scan cheap.
    for (long i = 0; i + 16 <= size; i++)
        if (data[i] == WINDOWS_ICON_MARKER[0] && std::memcmp(data + i, WINDOWS_ICON_MARKER, 16) == 0) {
            marker = i;
            break;
        }
    long start = marker - WINDOWS_ICON_BEFORE_MARKER;
    // A missing marker leaves marker at -1, which is below the offset, so the same test covers it
    // and a block that would run past the end.
    if (marker < WINDOWS_ICON_BEFORE_MARKER || start + WINDOWS_ICON_BYTES > size) {
        kesh_debugf("export: couldn't find icon in exe\n");
        return 1;
    }
    uint8_t *out = executable->data + start;
    for (int row = 0; row < ICON_SIDE; row++)
        for (int x = 0; x < ICON_SIDE; x++) {
            // Rows go bottom-up: the first 512 bytes get icon row 127, and each pixel is stored
            // low byte first.
            uint32_t v = icon_pixel(icon, x, ICON_SIDE - 1 - row);
            *out++ = (uint8_t)v;
            *out++ = (uint8_t)(v >> 8);
            *out++ = (uint8_t)(v >> 16);
            *out++ = (uint8_t)(v >> 24);
        }
    return 0;
}

int create_plist_file(const char *path, const char *name)
{
    // Every value below is built from the escaped name: "A&B" gives the icon file "A&amp;B.icns".
    std::string n = xml_escaped(name);
    const std::pair<const char *, std::string> entries[] = {
        {"CFBundleExecutable", n},
        {"CFBundleGetInfoString", n},
        {"CFBundleIconFile", n + ".icns"},
        {"CFBundleIdentifier", "com.voleta_author." + n},
        {"CFBundleInfoDictionaryVersion", "6.0"},
        {"CFBundleName", n},
        {"CFBundlePackageType", "APPL"},
        {"CFBundleShortVersionString", n},
        {"CFBundleSignature", "????"},
        {"CFBundleVersion", n},
        {"LSMinimumSystemVersion", "10.6"},
        {"NSHighResolutionCapable", "YES"},
        {"NSSupportsAutomaticGraphicsSwitching", "TRUE"},
    };
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                       "<plist version=\"1.0\">\n"
                       "<dict>\n";
    // Keys are written in the array's order, each followed by its string.
    for (const auto &[key, value] : entries)
        text += "\t<key>" + std::string(key) + "</key>\n\t<string>" + value + "</string>\n";
    text += "</dict>\n</plist>\n";
    return export_write_file(path, text.data(), (int)text.size());
}

int save_osx_framework(const char *folder, KeshStream *stream)
{
    if (!stream)
        return 1;
    // Rewound so the pod is read from the stream's start whatever was read before.
    stream->pos = 0;
    KeshPod *pod = kesh_load_pod_file(nullptr, stream);
    if (!pod)
        return 1;
    std::string base = folder;
    // folder is joined by plain concatenation, so it must end with "/"; mkdir results are ignored
    // and any folder that is missing shows up as failed writes in the passes.
    for (const char *sub : {"Versions", "Versions/A", "Versions/Current"})
        kesh_mkdir((base + sub).c_str());
    // The three passes write the same items into three places and add up their failures.
    int failures = unpack_framework_pass(pod, base, true);
    failures += unpack_framework_pass(pod, base + "Versions/A/", false);
    failures += unpack_framework_pass(pod, base + "Versions/Current/", false);
    kesh_destroy_pod(pod);
    return failures;
}
