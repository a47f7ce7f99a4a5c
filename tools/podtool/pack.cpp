// podtool's packer: manifests and their sources into pods.
#include "tools/podtool/pack.h"

#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/image.h"
#include "framework/mem.h"
#include "framework/palette_source.h"
#include "framework/pod.h"
#include "framework/pod_file.h"
#include "tools/fonttool/font_source.h"

#include "cart/image.h"
#include "cart/png.h"
#include "cart/state.h"
#include "cart/text.h"
#include "cart/tokens.h"
#include "console/print.h"
#include "console/state.h"
#include "framework/platform/video.h"
#include "record/cart.h"

#include <lodepng.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// The top manifest has depth 0 and pack_manifest refuses depth above 8, so at most nine levels are
// packed.
constexpr int MAX_DEPTH = 8;
// The platform letter of packed PNG carts, whatever machine packs them.
constexpr char PNG_CART_PLATFORM = 'l';

// The pod the top manifest is packing: pngcart items are drawn with the
// interface pod and font its slots 1 and 2 hold.
KeshPod *top_pod = nullptr;

// Fills the error and returns false, so callers can write "return fail(...)".
bool fail(PackError *error, const std::string &file, int line, const std::string &message)
{
    *error = {file, line, message};
    return false;
}

// Reads the whole file. It returns false when the file cannot be opened or the stream ends up bad.
bool read_bytes(const std::string &path, std::string *bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream all;
    all << in.rdbuf();
    *bytes = all.str();
    return !in.bad();
}

// The text's lines without their line ends.
std::vector<std::string> lines_of(const std::string &text)
{
    // A CR before each newline is dropped. A final line without a newline is kept, and a trailing
    // newline adds no empty line.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> fields_of(const std::string &line)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string f; in >> f;)
        fields.push_back(f);
    return fields;
}

// True when the mark follows any leading spaces or tabs. A blank line is not a comment.
bool is_comment(const std::string &line, const char *mark)
{
    size_t at = line.find_first_not_of(" \t");
    return at != std::string::npos && line.compare(at, std::strlen(mark), mark) == 0;
}

// A whole decimal number within 0..max.
bool parse_number(const std::string &text, long max, int *value)
{
    // Digits only, with no sign and at most 9 of them, so the value always fits a long before it
    // is compared with max. For example, "0012" gives 12, and an empty string is refused.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    long v = std::strtol(text.c_str(), nullptr, 10);
    if (v > max)
        return false;
    *value = (int)v;
    return true;
}

bool side_ok(long side)
{
    return side >= 1 && side <= KESH_PNG_MAX_SIDE;
}

// "a/b/m.txt" gives "a/b/", and a path with no slash gives "".
std::string folder_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string source_path(const std::string &folder, const std::string &source)
{
    // A source starting with '/' is used as it stands. Any other source is relative to the
    // manifest's folder.
    return !source.empty() && source[0] == '/' ? source : folder + source;
}

// ---- items ----

KeshStream *file_item(const std::string &name, const void *data, size_t size)
{
    KeshStream *s = kesh_create_buffer((int)size);
    if (!s)
        return nullptr;
    kesh_fwrite(data, 1, (int)size, s);
    // Rewinds the stream so that later readers start at the first byte.
    s->pos = 0;
    std::strncpy(s->name, name.c_str(), sizeof s->name - 1);
    return s;
}

// The pod file packed from a nested manifest, as a file item.
KeshStream *pod_item(const std::string &name, const std::string &manifest, int depth,
                     std::vector<std::string> *read, PackError *error)
{
    PackedPod nested;
    // Recurses one level deeper. The shared read list gathers the nested manifest and its sources
    // too.
    if (!pack_manifest(manifest, depth + 1, read, &nested, error))
        return nullptr;
    KeshStream *s = kesh_create_buffer(0);
    // The compress flag is global configuration. It is set from the nested manifest only for this
    // save and restored afterwards, so the outer pod's setting is unaffected.
    int saved = cconfig.compress_pod_chunks;
    cconfig.compress_pod_chunks = nested.compress;
    int result = kesh_save_pod_file(manifest.c_str(), nested.pod, s);
    cconfig.compress_pod_chunks = saved;
    // Only the serialised bytes are kept; the nested pod itself is destroyed.
    kesh_destroy_pod(nested.pod);
    if (result) {
        kesh_fclose(s);
        fail(error, manifest, 0, "cannot write its pod file");
        return nullptr;
    }
    s->pos = 0;
    std::strncpy(s->name, name.c_str(), sizeof s->name - 1);
    return s;
}

std::string png_problem(unsigned code)
{
    switch (code) {
    case KESH_PNG_BAD_SIZE: return "a side outside 1..16384";
    case KESH_PNG_NOT_INDEXED: return "not an indexed PNG";
    case KESH_PNG_FILE_TOO_LARGE: return "larger than 256 MiB";
    default: return "not a PNG (" + std::string(lodepng_error_text(code)) + ")";
    }
}

// A PNG decoded to the colour type; false with the reason.
bool decode_png(const std::string &path, int colour_type, unsigned char **out, unsigned *w,
                unsigned *h, std::string *problem)
{
    KeshStream *s = kesh_fopen(path.c_str(), "rb");
    if (!s) {
        *problem = "cannot read " + path;
        return false;
    }
    // Decodes to the requested colour type at 8 bits per channel. Any nonzero code is turned into
    // a reason by png_problem.
    unsigned code = LodePNG_decode_kesh_file(out, w, h, s, colour_type, 8);
    kesh_fclose(s);
    if (code) {
        *problem = path + ": " + png_problem(code);
        return false;
    }
    return true;
}

KeshBitmap *indexed_png(const std::string &path, std::string *problem)
{
    unsigned char *indices = nullptr;
    unsigned w = 0, h = 0;
    if (!decode_png(path, LCT_PALETTE, &indices, &w, &h, problem))
        return nullptr;
    KeshBitmap *b = kesh_create_bitmap((int)w, (int)h, 8);
    // The palette indices become the 8-bit pixels directly, w * h bytes. The decoder's buffer is
    // freed whether or not the bitmap was made.
    if (b)
        std::memcpy(b->pixels, indices, (size_t)w * h);
    std::free(indices);
    return b;
}

// Converted as kesh_load_png does; when that fails, the decoder says why.
KeshBitmap *rgba_png(const std::string &path, std::string *problem)
{
    // kesh_load_png does the actual conversion. The decode below runs only to explain a failure;
    // if it succeeds anyway, the failure is put down to memory.
    KeshBitmap *b = kesh_load_png(path.c_str());
    if (!b) {
        unsigned char *rgba = nullptr;
        unsigned w, h;
        if (decode_png(path, LCT_RGBA, &rgba, &w, &h, problem))
            *problem = path + ": out of memory";
        std::free(rgba);
    }
    return b;
}

// A text cart within the token limit: a new record, or null with the
// reason.
VoletaCart *read_text_cart(const std::string &path, std::string *problem)
{
    KeshStream *s = kesh_fopen(path.c_str(), "rb");
    if (!s) {
        *problem = "cannot read " + path;
        return nullptr;
    }
    TextCartLoad load;
    VoletaCart *cart = kesh_load_voleta_cart_from_file(s, 0, &load);
    kesh_fclose(s);
    if (!cart) {
        static const char *const reasons[] = {"not a text cart", "a newer cart version",
                                              "code longer than 65536 characters"};
        // Status 0 to 2 indexes reasons, and any other status falls back to "not a text cart".
        int why = load.status >= 0 && load.status <= 2 ? load.status : 0;
        *problem = path + ": " + reasons[why];
        return nullptr;
    }
    // Tokens are counted only after a successful load, and the cart is destroyed when there are
    // too many.
    if (count_tokens(cart->code) > TOKEN_LIMIT) {
        kesh_destroy_voleta_cart(cart);
        *problem = path + ": more than " + std::to_string(TOKEN_LIMIT) + " tokens";
        return nullptr;
    }
    return cart;
}

// The 32 KiB image of a text cart; false with the reason.
bool cart_image(const std::string &path, std::string *image, std::string *problem)
{
    VoletaCart *cart = read_text_cart(path, problem);
    if (!cart)
        return false;
    // The buffer is zero-filled to CART_IMAGE_SIZE before the cart is saved into it. A nonzero
    // return from the save means the code did not fit.
    image->assign(CART_IMAGE_SIZE, '\0');
    int failed = save_voleta_cart_32k(cart, (uint8_t *)image->data());
    kesh_destroy_voleta_cart(cart);
    if (failed) {
        *problem = path + ": code does not fit the cart image";
        return false;
    }
    return true;
}

// The pod file that a file item of pod holds; null when there is none.
KeshPod *held_pod(KeshPod *pod, int slot)
{
    // The slot's file item is loaded as a new pod owned by the caller. The stream is rewound
    // before loading and again after, so it can be read again later.
    KeshStream *s = pod ? (KeshStream *)cpod_get_item(pod, slot, KESH_ITEM_FILE) : nullptr;
    if (!s)
        return nullptr;
    s->pos = 0;
    KeshPod *held = kesh_load_pod_file("", s);
    s->pos = 0;
    return held;
}

// The PNG cart file of a text cart, drawn as the player draws one, with the
// interface pod (palette in slot 1, cart template in its slot) and the font
// of the top pod's slots 1 and 2; false with the reason.
bool png_cart(const std::string &path, std::string *bytes, std::string *problem)
{
    // Slots 1 and 2 must already exist in the top pod. Since slots are added in order, a pngcart
    // line can only come after slot 2.
    KeshPod *gui = held_pod(top_pod, 1), *font = held_pod(top_pod, 2);
    auto *palette = gui ? (KeshPalette *)cpod_get_item(gui, 1, KESH_ITEM_PALETTE) : nullptr;
    VoletaCart *cart = nullptr;
    KeshBitmap *picture = nullptr;
    unsigned char *png = nullptr;
    size_t size = 0;
    bool made = false;
    if (!palette || !font || !cpod_get_item(gui, PNG_CART_TEMPLATE_ITEM, KESH_ITEM_BITMAP)) {
        *problem = "a pngcart item needs the interface pod (palette, cart template) and the font "
                   "in slots 1 and 2 of the top pod, packed before it";
    } else if ((cart = read_text_cart(path, problem))) {
        // The global interface pod, font pod and palette are set only while the picture is drawn
        // and encoded. The two pointers are cleared before the held pods are destroyed below.
        pcart.gui_pod = gui;
        font_pod = font;
        kesh_set_palette(palette);
        if (make_png_cart_bitmap(cart, 0, PNG_CART_PLATFORM, &picture))
            *problem = path + ": code does not fit the cart image";
        else if (kesh_encode_png(picture, kesh_palette, &png, &size))
            *problem = path + ": cannot encode the PNG";
        else
            bytes->assign((const char *)png, size), made = true;
        pcart.gui_pod = nullptr;
        font_pod = nullptr;
    }
    // Every path reaches this cleanup, whether or not the PNG was made.
    std::free(png);
    kesh_destroy_bitmap(picture);
    kesh_destroy_voleta_cart(cart);
    kesh_destroy_pod(gui);
    kesh_destroy_pod(font);
    return made;
}

// none marks an unknown kind name.
enum class Kind { file, pod, bitmap8, bitmap32, palette, blank, cart, pngcart, font, none };

Kind kind_of(const std::string &name)
{
    const struct {
        const char *name;
        Kind kind;
    } kinds[] = {{"file", Kind::file},         {"pod", Kind::pod},
                 {"bitmap8", Kind::bitmap8},   {"bitmap32", Kind::bitmap32},
                 {"palette", Kind::palette},   {"blank", Kind::blank},
                 {"cart", Kind::cart},         {"pngcart", Kind::pngcart},
                 {"font", Kind::font}};
    for (const auto &k : kinds)
        if (name == k.name)
            return k.kind;
    return Kind::none;
}

// One manifest line in the making.
struct Line {
    // The manifest path and the 1-based line number let fail report "FILE:LINE".
    const std::string &manifest;
    int number;
    PackError *error;

    bool fail(const std::string &message) const { return ::fail(error, manifest, number, message); }
};

// Adds the item (or items, for a blank range) of one line to the pod.
bool add_items(const Line &at, const std::vector<std::string> &f, int depth, KeshPod *pod,
               std::vector<std::string> *read)
{
    // SLOT or FIRST-LAST.
    int first = 0, last = 0;
    // The slot is either "5" or a range such as "3-7". Each number is limited to 1 << 20.
    size_t dash = f[0].find('-');
    if (dash == std::string::npos ? !parse_number(f[0], 1 << 20, &first)
                                  : !parse_number(f[0].substr(0, dash), 1 << 20, &first) ||
                                        !parse_number(f[0].substr(dash + 1), 1 << 20, &last))
        return at.fail("bad slot '" + f[0] + "'");
    if (dash == std::string::npos)
        last = first;
    Kind kind = kind_of(f[1]);
    if (kind == Kind::none)
        return at.fail("unknown kind '" + f[1] + "'");
    // A range is accepted only for blank items. For example, "3-7 blank - 16x16" adds five
    // bitmaps, for slots 3 to 7.
    if (dash != std::string::npos && (kind != Kind::blank || last < first))
        return at.fail("a slot range is for blank items only, first to last");
    // Slots must be listed consecutively from 0. Each line's first slot must equal pod->count, the
    // next free slot.
    if (first != pod->count)
        return at.fail("slot " + std::to_string(first) + " out of order: the next slot is " +
                       std::to_string(pod->count));
    // Only these kinds carry a name. The others must give "-", and "-" in a named kind gives an
    // empty name.
    bool named = kind == Kind::file || kind == Kind::pod || kind == Kind::cart ||
                 kind == Kind::pngcart || kind == Kind::font;
    std::string name = f[2] == "-" ? "" : f[2];
    if (!named && f[2] != "-")
        return at.fail("a " + f[1] + " item takes no name: '-'");
    if (name.size() > 63)
        return at.fail("name longer than 63 bytes");
    std::string source = source_path(folder_of(at.manifest), f[3]);
    // Blank is skipped because its source field is a size. Pod is skipped because pack_manifest
    // records the nested manifest itself once it has read it.
    if (kind != Kind::blank && kind != Kind::pod)  // a manifest adds itself
        read->push_back(source);

    std::string problem;
    switch (kind) {
    case Kind::file: {
        std::string bytes;
        if (!read_bytes(source, &bytes))
            return at.fail("cannot read " + source);
        cpod_add_item(pod, KESH_ITEM_FILE, file_item(name, bytes.data(), bytes.size()));
        return true;
    }
    case Kind::cart:
    case Kind::pngcart: {
        std::string bytes;
        bool made = kind == Kind::cart ? cart_image(source, &bytes, &problem)
                                       : png_cart(source, &bytes, &problem);
        if (!made)
            return at.fail(problem);
        cpod_add_item(pod, KESH_ITEM_FILE, file_item(name, bytes.data(), bytes.size()));
        return true;
    }
    case Kind::font: {
        std::string bytes;
        FontSourceError font_error;
        if (!font_source_pod_bytes(source, &bytes, &font_error))
            return ::fail(at.error, source, font_error.line, font_error.message);
        cpod_add_item(pod, KESH_ITEM_FILE, file_item(name, bytes.data(), bytes.size()));
        return true;
    }
    case Kind::pod: {
        KeshStream *s = pod_item(name, source, depth, read, at.error);
        if (!s)
            return false;
        cpod_add_item(pod, KESH_ITEM_FILE, s);
        return true;
    }
    case Kind::bitmap8:
    case Kind::bitmap32: {
        // A bitmap8 whose source ends in ".txt" is read as a text grid. Other bitmap sources are
        // read as PNG files.
        bool grid = kind == Kind::bitmap8 && source.size() > 4 &&
                    source.compare(source.size() - 4, 4, ".txt") == 0;
        KeshBitmap *b = grid                      ? read_grid(source, at.error)
                        : kind == Kind::bitmap8 ? indexed_png(source, &problem)
                                                : rgba_png(source, &problem);
        if (!b)
            return grid ? false : at.fail(problem);  // the grid names its own line
        cpod_add_item(pod, KESH_ITEM_BITMAP, b);
        return true;
    }
    case Kind::palette: {
        KeshPalette *p = kesh_create_palette();
        // read_palette_source fills the error itself. The palette is destroyed here because it was
        // never added to the pod.
        if (!read_palette_source(source, p, at.error)) {
            kesh_destroy_palette(p);
            return false;
        }
        cpod_add_item(pod, KESH_ITEM_PALETTE, p);
        return true;
    }
    case Kind::blank: {
        int w = 0, h = 0;
        // The size is "WxH", so "16x8" gives w = 16 and h = 8. The parse limit of 1 << 30 is
        // narrowed to 1..16384 by side_ok.
        size_t x = f[3].find('x');
        if (x == std::string::npos || !parse_number(f[3].substr(0, x), 1 << 30, &w) ||
            !parse_number(f[3].substr(x + 1), 1 << 30, &h))
            return at.fail("bad size '" + f[3] + "': WxH");
        if (!side_ok(w) || !side_ok(h))
            return at.fail("size " + f[3] + " outside 1..16384");
        // Each slot in the range gets its own new 8-bit bitmap.
        for (int slot = first; slot <= last; slot++)
            cpod_add_item(pod, KESH_ITEM_BITMAP, kesh_create_bitmap(w, h, 8));
        return true;
    }
    case Kind::none: break;
    }
    // Reached only through Kind::none, which was already refused above.
    return false;
}

}  // namespace

bool pack_manifest(const std::string &path, int depth, std::vector<std::string> *read,
                   PackedPod *out, PackError *error)
{
    if (depth > MAX_DEPTH)
        return fail(error, path, 0, "pods nested more than 8 deep");
    std::string text;
    if (!read_bytes(path, &text))
        return fail(error, path, 0, "cannot read the manifest");
    // The manifest is recorded only after it has been read.
    read->push_back(path);
    KeshPod *pod = kesh_create_pod(0);
    // Every nested call sees the top pod through top_pod, which png_cart needs. The destructor
    // clears it on every return path, but only at depth 0, so nested calls leave it set.
    if (depth == 0)
        top_pod = pod;
    // Whatever the outcome, the top pod is no longer being packed after it.
    struct TopDone {
        int depth;
        ~TopDone()
        {
            if (depth == 0)
                top_pod = nullptr;
        }
    } top_done{depth};
    // compress is accepted only while the pod has no items. It applies when this pod is saved.
    bool compress = false;
    std::vector<std::string> lines = lines_of(text);
    for (size_t i = 0; i < lines.size(); i++) {
        Line at{path, (int)i + 1, error};
        std::vector<std::string> f = fields_of(lines[i]);
        // Empty lines and lines starting with "#" are skipped.
        if (f.empty() || is_comment(lines[i], "#"))
            continue;
        bool ok;
        if (f[0] != "compress")
            ok = f.size() == 4 ? add_items(at, f, depth, pod, read)
                               : at.fail("bad line: SLOT KIND NAME SOURCE");
        else if (f.size() != 2 || (f[1] != "on" && f[1] != "off"))
            ok = at.fail("bad line: compress on or compress off");
        else if (pod->count > 0)
            ok = at.fail("compress comes before the first item");
        else
            ok = true, compress = f[1] == "on";
        // The error was already set by whichever check failed. The partly built pod is discarded.
        if (!ok) {
            kesh_destroy_pod(pod);
            return false;
        }
    }
    // A pod with no items is refused, as its error message explains.
    if (pod->count == 0) {
        kesh_destroy_pod(pod);
        return fail(error, path, 0, "no items: the pod would read back as null");
    }
    *out = {pod, compress};
    return true;
}

bool read_palette_source(const std::string &path, KeshPalette *palette, PackError *error)
{
    int line = 0;
    // Maps the palette reader's status codes to messages. Only the known faults carry a line
    // number.
    switch (kesh_read_palette_source(path.c_str(), palette, &line)) {
    case 0: return true;
    case KESH_PALETTE_TWICE: return fail(error, path, line, "index given twice");
    case KESH_PALETTE_BAD_LINE: return fail(error, path, line, "bad line: INDEX RRGGBB [name]");
    default: return fail(error, path, 0, "cannot read the palette");
    }
}

KeshBitmap *read_grid(const std::string &path, PackError *error)
{
    std::string text;
    if (!read_bytes(path, &text)) {
        fail(error, path, 0, "cannot read the grid");
        return nullptr;
    }
    std::vector<std::string> rows;
    std::vector<int> numbers;
    std::vector<std::string> lines = lines_of(text);
    for (size_t i = 0; i < lines.size(); i++) {
        if (lines[i].empty() || is_comment(lines[i], "#"))
            continue;
        // Every row must match the length of the first row kept. Blank lines and "#" lines are
        // skipped but still counted, so reported lines are the file's own 1-based lines.
        if (!rows.empty() && lines[i].size() != rows[0].size()) {
            fail(error, path, (int)i + 1, "rows of unequal length");
            return nullptr;
        }
        // A pixel is '.' or a lowercase hex digit.
        size_t bad = lines[i].find_first_not_of(".0123456789abcdef");
        if (bad != std::string::npos) {
            fail(error, path, (int)i + 1, "bad pixel '" + lines[i].substr(bad, 1) + "'");
            return nullptr;
        }
        rows.push_back(lines[i]);
    }
    // A grid needs at least one row, and each side must be 1 to 16384.
    if (rows.empty() || !side_ok((long)rows[0].size()) || !side_ok((long)rows.size())) {
        fail(error, path, 0, "a grid of 1..16384 rows and columns");
        return nullptr;
    }
    KeshBitmap *b = kesh_create_bitmap((int)rows[0].size(), (int)rows.size(), 8);
    for (int y = 0; b && y < b->height; y++) {
        for (int x = 0; x < b->width; x++) {
            char c = rows[y][x];
            // '.' becomes 0, digits become 0 to 9 and 'a' to 'f' become 10 to 15, so "a" gives
            // index 10. The loop is skipped if the bitmap could not be made, and null is returned.
            b->rows[y][x] = (uint8_t)(c == '.' ? 0 : c <= '9' ? c - '0' : c - 'a' + 10);
        }
    }
    return b;
}
