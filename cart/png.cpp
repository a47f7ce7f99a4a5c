// PNG carts: the picture, the hidden bytes, the writer and the reader.
#include "cart/png.h"

#include <lodepng.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cart/image.h"
#include "cart/state.h"
#include "cart/text.h"
#include "console/console_print.h"
#include "console/gfx_display.h"
#include "console/messages.h"
#include "console/print.h"
#include "console/state.h"
#include "framework/blit.h"
#include "framework/image.h"
#include "framework/platform/video.h"
#include "framework/pod.h"
#include "framework/sha1.h"
#include "framework/string.h"
#include "framework/text.h"

namespace {

// The trailer follows the 32 KiB image: six bytes (format version, 0, 2, 6, the platform
// character, 1), then the image's 20-byte SHA-1 at 0x8006. The hidden bytes therefore need at
// least 0x801A bytes.
constexpr int TRAILER = CART_IMAGE_SIZE;  // offset of the trailer
constexpr int DIGEST = TRAILER + 6;       // the image's SHA-1, 20 bytes
constexpr int DIGEST_SIZE = 20;
constexpr int COMMENT_X = 18;
constexpr int COMMENT_Y0 = 167, COMMENT_Y1 = 175;
constexpr int TITLE_Y = 187;
constexpr int COMMENT_MAX = 31;
constexpr uint32_t COMMENT_COLOUR = 0xFFFFF8F0;
constexpr uint32_t TITLE_COLOUR = 0xFFA0A0A0;
// A PNG's signature and IHDR chunk: all that its size needs.
constexpr size_t PNG_HEADER = 33;

// The SHA-1 of the image as 20 bytes.
void image_digest(const uint8_t *image, uint8_t *out)
{
    // kesh_sha1 gives 40 hex digits and a terminator. Each pair becomes one byte: for example "a3"
    // gives 0xA3.
    char hex[41];
    kesh_sha1(image, CART_IMAGE_SIZE, hex);
    for (int i = 0; i < DIGEST_SIZE; i++)
        out[i] = (uint8_t)(kesh_hex_digit(hex[2 * i]) << 4 | kesh_hex_digit(hex[2 * i + 1]));
}

// The status a PNG's header gives: 0 for a 160x205 picture; the size it
// names goes into load. Nothing else of the file is looked at.
PngCartStatus png_header_status(const uint8_t *in, size_t n, PngCartLoad *load)
{
    // Fewer than 33 bytes cannot hold the signature and IHDR, so lodepng_inspect is not even
    // tried.
    if (n < PNG_HEADER)
        return PNG_CART_NOT_PNG;
    LodePNGState state;
    lodepng_state_init(&state);
    unsigned w = 0, h = 0;
    unsigned e = lodepng_inspect(&w, &h, &state, in, n);
    lodepng_state_cleanup(&state);
    if (e)
        return PNG_CART_NOT_PNG;
    // The size is recorded even for a wrongly sized picture, so the caller can report the size it
    // found.
    load->width = (int32_t)w;
    load->height = (int32_t)h;
    return w == PNG_CART_WIDTH && h == PNG_CART_HEIGHT ? PNG_CART_LOADED : PNG_CART_WRONG_SIZE;
}

// The whole content of a stream from its start, into bytes unless it is in
// memory already: the status, the header's refusal before the rest of a
// file is read. The picture's size goes into load.
PngCartStatus read_png_bytes(KeshStream *s, std::vector<uint8_t> &bytes, const uint8_t **data,
                             size_t *size, PngCartLoad *load)
{
    // A memory stream is used in place without copying. Null data or a non-positive size gives
    // length 0, which the header check refuses as not a PNG.
    if (s->kind == KESH_STREAM_MEMORY) {
        *data = s->data;
        *size = s->data && s->size > 0 ? (size_t)s->size : 0;
        return png_header_status(*data, *size, load);
    }
    // A file is measured by seeking to its end. A failed ftell (-1) falls below the header size
    // and is refused.
    if (s->kind != KESH_STREAM_FILE || !s->file || std::fseek(s->file, 0, SEEK_END) != 0)
        return PNG_CART_NOT_PNG;
    long length = std::ftell(s->file);
    if (length < (long)PNG_HEADER || length > KESH_PNG_MAX_FILE)
        return PNG_CART_NOT_PNG;
    std::rewind(s->file);
    // Only the header is read first, so a file that is not a PNG or has the wrong size is refused
    // before the rest of it is read.
    bytes.resize(PNG_HEADER);
    if (std::fread(bytes.data(), 1, PNG_HEADER, s->file) != PNG_HEADER)
        return PNG_CART_NOT_PNG;
    // A non-zero status is a refusal; PNG_CART_LOADED is the 0 that lets reading go on.
    if (PngCartStatus status = png_header_status(bytes.data(), PNG_HEADER, load))
        return status;
    bytes.resize((size_t)length);
    size_t rest = (size_t)length - PNG_HEADER;
    if (std::fread(bytes.data() + PNG_HEADER, 1, rest, s->file) != rest)
        return PNG_CART_NOT_PNG;
    *data = bytes.data();
    *size = bytes.size();
    return PNG_CART_LOADED;
}

// Destroys any partly built cart, records the status and returns null, so each failure is a single
// return.
VoletaCart *fail(PngCartLoad *load, PngCartStatus status, VoletaCart *cart = nullptr)
{
    kesh_destroy_voleta_cart(cart);
    load->status = status;
    return nullptr;
}

// Decodes a PNG cart held in memory whose header was checked: the hidden
// bytes when hidden is given and, when picture is given, the picture as a
// new 0xAARRGGBB bitmap. The status.
PngCartStatus decode_png_cart(const uint8_t *in, size_t n, uint8_t *hidden, KeshBitmap **picture,
                              bool label_only)
{
    unsigned w = 0, h = 0;
    unsigned char *rgba = nullptr;
    // The decoded size is checked again here, since decoding reads the whole file and not just the
    // header.
    unsigned e = lodepng_decode32(&rgba, &w, &h, in, n);
    if (e || !rgba || w != PNG_CART_WIDTH || h != PNG_CART_HEIGHT) {
        std::free(rgba);
        return PNG_CART_NOT_PNG;
    }
    const uint8_t *p = rgba;
    // Hidden byte i comes from pixel i in row order. Bits 0-1 come from blue, 2-3 from green, 4-5
    // from red and 6-7 from alpha. For example, RGBA low bits 2, 1, 0, 3 give 0xE4.
    for (int i = 0; hidden && i < PNG_CART_DATA_SIZE; i++, p += 4)
        hidden[i] = (uint8_t)((p[2] & 3) | (p[1] & 3) << 2 | (p[0] & 3) << 4 | (p[3] & 3) << 6);
    if (picture) {
        *picture = kesh_create_bitmap(PNG_CART_WIDTH, PNG_CART_HEIGHT, 32);
        if (*picture) {
            // With label_only, the label area alone: all that a reader
            // looks at.
            int x0 = label_only ? PNG_CART_LABEL_X : 0, y0 = label_only ? PNG_CART_LABEL_Y : 0;
            int x1 = label_only ? x0 + 128 : PNG_CART_WIDTH;
            int y1 = label_only ? y0 + 128 : PNG_CART_HEIGHT;
            for (int y = y0; y < y1; y++) {
                uint32_t *out = (uint32_t *)(*picture)->rows[y];
                p = rgba + ((size_t)y * PNG_CART_WIDTH + x0) * 4;
                for (int x = x0; x < x1; x++, p += 4)
                    out[x] = (uint32_t)p[3] << 24 | (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
            }
        }
    }
    std::free(rgba);
    return PNG_CART_LOADED;
}

// Reads a PNG cart from a stream; its picture too when asked.
VoletaCart *read_png_cart(KeshStream *s, KeshBitmap **picture, PngCartLoad *load)
{
    *load = PngCartLoad{PNG_CART_LOADED, 0, 0, 0};
    if (!s)
        return fail(load, PNG_CART_NO_FILE);
    std::vector<uint8_t> bytes;
    const uint8_t *in = nullptr;
    size_t n = 0;
    if (PngCartStatus status = read_png_bytes(s, bytes, &in, &n, load))
        return fail(load, status);
    std::vector<uint8_t> hidden(PNG_CART_DATA_SIZE);
    // The picture is decoded as the label area only, because read_png_cart's picture feeds just
    // make_png_cart_label.
    if (PngCartStatus status = decode_png_cart(in, n, hidden.data(), picture, true))
        return fail(load, status);
    VoletaCart *cart = load_voleta_cart_png_data(hidden.data(), load);
    // When the hidden bytes give no cart, the picture is dropped too, so the caller gets both or
    // neither.
    if (!cart && picture) {
        kesh_destroy_bitmap(*picture);
        *picture = nullptr;
    }
    return cart;
}

} // namespace

// This character goes into trailer byte 4.
char get_platform_char()
{
#ifdef VOLETA_RPI
    return 'r';
#else
    return 'l';
#endif
}

// Draws a line only when it starts with "--", dropping one following space and stopping at a
// newline or 31 characters. For example, "-- my game\nx" draws "my game".
void draw_cart_comment(KeshBitmap *picture, const char *line, int y)
{
    if (!line || line[0] != '-' || line[1] != '-')
        return;
    line += 2;
    if (*line == ' ')
        line++;
    char text[COMMENT_MAX + 1];
    int n = 0;
    while (n < COMMENT_MAX && line[n] && line[n] != '\n') {
        text[n] = line[n];
        n++;
    }
    text[n] = 0;
    kesh_draw_text_ex(picture, text, font_pod, COMMENT_X, y, KESH_TEXT_COLOUR, COMMENT_COLOUR);
}

KeshBitmap *draw_png_cart_picture(VoletaCart *cart)
{
    KeshBitmap *picture = kesh_create_bitmap(PNG_CART_WIDTH, PNG_CART_HEIGHT, 32);
    if (!picture)
        return nullptr;
    // The template from the GUI pod is optional. Without it, the label and text are drawn straight
    // onto the new bitmap.
    KeshBitmap *cart_template =
        pcart.gui_pod
            ? (KeshBitmap *)cpod_get_item(pcart.gui_pod, PNG_CART_TEMPLATE_ITEM, KESH_ITEM_BITMAP)
            : nullptr;
    if (cart_template)
        kesh_blit(cart_template, picture, 0, 0, 0, 0, PNG_CART_WIDTH, PNG_CART_HEIGHT);
    if (cart->label)
        kesh_blit(cart->label, picture, 0, 0, PNG_CART_LABEL_X, PNG_CART_LABEL_Y, 128, 128);
    const char *code = cart->code ? cart->code : "";
    draw_cart_comment(picture, code, COMMENT_Y0);
    // The second comment line starts after the code's first newline. Code with a single line draws
    // only the comment at y 167.
    const char *second = std::strchr(code, '\n');
    if (second)
        draw_cart_comment(picture, second + 1, COMMENT_Y1);
    kesh_draw_text_ex(picture, "voleta cartridge", font_pod, COMMENT_X, TITLE_Y, KESH_TEXT_COLOUR,
                      TITLE_COLOUR);
    return picture;
}

KeshBitmap *make_png_cart_label(KeshBitmap *picture)
{
    // A label is made only from a 32-bit 160x205 picture. Its 128x128 square is converted to 8
    // bits through the console palette.
    if (!picture || picture->bits != 32 || picture->width != PNG_CART_WIDTH ||
        picture->height != PNG_CART_HEIGHT)
        return nullptr;
    KeshBitmap *area = kesh_create_bitmap(128, 128, 32);
    KeshBitmap *label = kesh_create_bitmap(128, 128, 8);
    if (area && label) {
        kesh_blit(picture, area, PNG_CART_LABEL_X, PNG_CART_LABEL_Y, 0, 0, 128, 128);
        voleta_convert_bitmap(area, label, kesh_palette);
    } else {
        kesh_destroy_bitmap(label);
        label = nullptr;
    }
    kesh_destroy_bitmap(area);
    return label;
}

// Returns 2 for a null cart or a failed image build (code too long or flattening refused), and 1
// when the picture cannot be drawn. On 0, *out holds a new bitmap for the caller.
int make_png_cart_bitmap(VoletaCart *cart, int flatten, char platform, KeshBitmap **out)
{
    *out = nullptr;
    if (!cart)
        return 2;
    std::vector<uint8_t> data(PNG_CART_DATA_SIZE);
    // data starts zeroed, so any bytes past the digest carry zero bits.
    if (save_voleta_cart_32k_ex(cart, data.data(), flatten)) {
        voleta_print_col("could not compress code\n", 8);
        return 2;
    }
    const uint8_t trailer[6] = {VOLETA_CART_VERSION, 0, 2, 6, (uint8_t)platform, 1};
    std::memcpy(&data[TRAILER], trailer, sizeof trailer);
    // The digest covers only the 32 KiB image, not the trailer bytes written just before it.
    image_digest(data.data(), &data[DIGEST]);
    KeshBitmap *picture = draw_png_cart_picture(cart);
    if (!picture)
        return 1;
    // Byte k of the pixels (blue, green, red, alpha of each pixel in turn)
    // carries bits 2(k mod 4) and 2(k mod 4) + 1 of data byte k / 4.
    uint8_t *p = picture->pixels;
    // Each pixel byte keeps its top six bits and takes two data bits. For example, k = 5 is pixel
    // 1's green byte and carries bits 2-3 of data byte 1.
    for (int k = 0; k < PNG_CART_DATA_SIZE * 4; k++)
        p[k] = (uint8_t)((p[k] & ~3) | ((data[k >> 2] >> (2 * (k & 3))) & 3));
    *out = picture;
    return 0;
}

int save_voleta_cart_png_ex(VoletaCart *cart, const char *path, int flatten)
{
    KeshBitmap *picture = nullptr;
    if (int status = make_png_cart_bitmap(cart, flatten, get_platform_char(), &picture))
        return status;
    // Any failure from kesh_save_png is reported as 1.
    int failed = kesh_save_png(path, picture);
    kesh_destroy_bitmap(picture);
    return failed ? 1 : 0;
}

int save_voleta_cart_png(VoletaCart *cart, const char *path)
{
    return save_voleta_cart_png_ex(cart, path, 0);
}

int save_voleta_cart_png_flattened(VoletaCart *cart, const char *path)
{
    return save_voleta_cart_png_ex(cart, path, 1);
}

VoletaCart *load_voleta_cart_png_data(const uint8_t *data, PngCartLoad *load)
{
    PngCartLoad unused{};
    if (!load)
        load = &unused;
    load->status = PNG_CART_LOADED;
    load->version = 0;
    VoletaCart *cart = kesh_create_voleta_cart();
    if (!cart)
        return fail(load, PNG_CART_NOT_PNG);
    // The format version is trailer byte 0.
    cart->version = data[TRAILER];
    if (cart->version > VOLETA_CART_VERSION) {
        // A newer version is refused unless the config accepts future carts. Its number goes into
        // load so the caller can show it.
        if (!cconfig.accept_future) {
            char line[64];
            std::snprintf(line, sizeof line, "future version: %d", cart->version);
            voleta_print(line);
            load->version = cart->version;
            return fail(load, PNG_CART_FUTURE, cart);
        }
        show_message("loading future cart version", 1500);
    }
    // The record is filled before the digest is checked, and it is destroyed if the check fails.
    load_voleta_cart_32k(cart, data);
    uint8_t digest[DIGEST_SIZE];
    image_digest(data, digest);
    // The check runs only when some stored digest byte is non-zero.
    bool stored = false;
    for (int i = 0; i < DIGEST_SIZE; i++)
        stored = stored || data[DIGEST + i];
    if (stored && std::memcmp(digest, data + DIGEST, DIGEST_SIZE) != 0) {
        voleta_print("cartridge data is corrupted");
        return fail(load, PNG_CART_CORRUPTED, cart);
    }
    return cart;
}

VoletaCart *load_voleta_cart_png_from_file(KeshStream *s, PngCartLoad *load)
{
    PngCartLoad unused{};
    // No picture is requested, so nothing is decoded beyond the hidden bytes.
    return read_png_cart(s, nullptr, load ? load : &unused);
}

KeshBitmap *load_png_cart_picture(const char *path)
{
    KeshStream *s = kesh_fopen(path, "rb");
    KeshBitmap *picture = nullptr;
    std::vector<uint8_t> bytes;
    const uint8_t *in = nullptr;
    size_t n = 0;
    PngCartLoad load{};
    // The full picture is decoded, not just the label. It stays null when the file cannot be
    // opened, is not a PNG, or is not 160x205.
    if (s && read_png_bytes(s, bytes, &in, &n, &load) == PNG_CART_LOADED)
        decode_png_cart(in, n, nullptr, &picture, false);
    kesh_fclose(s);
    return picture;
}

VoletaCart *load_voleta_cart_png(const char *path, PngCartLoad *load)
{
    PngCartLoad unused{};
    KeshStream *s = kesh_fopen(path, "rb");
    KeshBitmap *picture = nullptr;
    // The label area is decoded alongside the cart, turned into the cart's 8-bit label, then
    // freed.
    VoletaCart *cart = read_png_cart(s, &picture, load ? load : &unused);
    kesh_fclose(s);
    if (cart)
        cart->label = make_png_cart_label(picture);
    kesh_destroy_bitmap(picture);
    return cart;
}
