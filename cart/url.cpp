// Building and reading the sharing address.
#include "cart/url.h"

#include <cstring>
#include <vector>

#include "cart/base64.h"
#include "cart/code_tabs.h"
#include "cart/compress.h"
#include "cart/image.h"
#include "cart/text.h"
#include "console/console_print.h"
#include "console/map.h"
#include "console/state.h"
#include "framework/platform/p_common.h"
#include "record/disk.h"

namespace {

// Turns a cart into a sharing address and reads one back into the working cart. build_cart_url
// flattens the cart into its 32k image and encodes the compressed code area after "?c=". That
// area's length is left by the image writer in last_save_voleta_cart_32k_ex_comp_len. It then
// appends run-length sprite pixels after "&g=", and save_cart_to_url adds the clipboard step and
// console messages. load_data_from_url reverses both parts into pitem[0].cart.
constexpr int SHEET_PIXELS = 128 * 128;
// Longer runs are split, because the longest run is 4 plus 63, the largest value of one digit.
constexpr int MAX_RUN = 67;
// Room for the code value: the image's code area holds at most 0x3D00
// bytes, and a value longer than this buffer is cut.
constexpr int URL_CODE_BUFFER = 0x4000;

// The site of the text-cart header: everything from its "https://".
std::string site_address()
{
    const char *site = std::strstr(VOLETA_CART_HEADER, "https://");
    return site ? site : "https://";
}

void append_value(std::string *out, int value)
{
    out->push_back(base64_encode_value(value, BASE64_ADDRESS));
}

// Sprite runs of the sheet's pixels up to and including the last one with
// non-zero low bits; nothing when there is none.
void append_sprite_runs(std::string *out, const KeshBitmap *sheet)
{
    // Only the low four bits of each pixel are sent.
    const uint8_t *pixels = sheet->pixels;
    int last = -1;
    for (int i = SHEET_PIXELS - 1; i >= 0; i--)
        if (pixels[i] & 15) {
            last = i;
            break;
        }
    if (last < 0)
        return;
    *out += "&g=";
    int i = 0;
    while (i <= last) {
        int c = pixels[i] & 15;
        int n = 1;
        while (i + n <= last && (pixels[i + n] & 15) == c && n < MAX_RUN)
            n++;
        // Runs of 1 to 3 take one digit: colour plus 16 per extra pixel, giving 0-47. Longer runs
        // are colour plus 48, then the length minus 4. Example: two pixels of colour 3 give 19;
        // ten of colour 5 give 53 then 6.
        if (n <= 3) {
            append_value(out, c + 16 * (n - 1));
        } else {
            append_value(out, c + 48);
            append_value(out, n - 4);
        }
        i += n;
    }
}

} // namespace

int build_cart_url(VoletaCart *cart, std::string *out)
{
    out->clear();
    std::vector<uint8_t> image(CART_IMAGE_SIZE);
    if (!cart || save_voleta_cart_32k_flattened(cart, image.data()) != 0)
        return 1;
    *out = site_address() + "/?c=";
    // Read right after the image is saved, since that call sets it; it is then clamped to
    // 0..CART_IMAGE_CODE_SIZE.
    int length = last_save_voleta_cart_32k_ex_comp_len;
    if (length < 0)
        length = 0;
    if (length > CART_IMAGE_CODE_SIZE)
        length = CART_IMAGE_CODE_SIZE;
    // Base64 needs 4 characters per 3 bytes, rounded up: for 100 bytes, 4*102/3 = 136, plus 4
    // spare for the block end.
    std::vector<char> text(4 * (length + 2) / 3 + 4);
    Base64EncodeState state;
    base64_init_encodestate(&state);
    int n = base64_encode_block(image.data() + CART_IMAGE_CODE, length, text.data(), &state,
                                BASE64_ADDRESS);
    n += base64_encode_blockend(text.data() + n, &state, BASE64_ADDRESS);
    out->append(text.data(), n);
    append_sprite_runs(out, cart->sprite_sheet);
    return 0;
}

void save_cart_to_url(VoletaCart *cart)
{
    std::string url;
    if (build_cart_url(cart, &url) != 0) {
        voleta_print_col("could not compress code\n", 8);
        return;
    }
    int length = int(url.size());
    if (length < CART_URL_MAX_LENGTH) {
        if (kesh_set_clipboard_text(url.c_str()) == 0)
            voleta_print("copied url to clipboard");
        else
            voleta_print_col("** failed: no clipboard", 9);
    } else {
        voleta_print_col("** failed: url is too long", 9);
    }
    // The length is reported whether or not the address was copied.
    voleta_print_2("%d / 2040 chars", length, 0);
}

void load_data_from_url(const char *code_text, const char *sprite_text)
{
    VoletaCart *cart = pitem[0].cart;
    if (!cart)
        return;
    if (code_text && code_text[0]) {
        std::vector<uint8_t> bytes(URL_CODE_BUFFER, 0);
        Base64DecodeState state;
        base64_init_decodestate(&state);
        int n = base64_decode_block(code_text, int(std::strlen(code_text)), bytes.data(),
                                    URL_CODE_BUFFER, &state, BASE64_ADDRESS);
        // Clearing first and expanding at most CART_CODE_SIZE - 1 bytes leaves a zero after the
        // code.
        std::memset(cart->code, 0, CART_CODE_SIZE);
        decompress_mini(bytes.data(), n, cart->code, CART_CODE_SIZE - 1);
        split_code_to_tabs();
    }
    if (sprite_text && sprite_text[0] && cart->sprite_sheet) {
        uint8_t *pixels = cart->sprite_sheet->pixels;
        int pixel = 0;
        for (const char *p = sprite_text; *p && pixel < SHEET_PIXELS; p++) {
            int v = base64_decode_value(uint8_t(*p), BASE64_ADDRESS);
            // Bits 4-5 hold the run length minus one. A 3 there marks a long run whose length
            // minus 4 is the next digit; the colour is always the low four bits. Writing stops at
            // 16384 pixels, and pixels past the decoded runs keep their old values.
            int n = ((v >> 4) & 3) + 1;
            if (n == 4 && p[1])
                n = base64_decode_value(uint8_t(*++p), BASE64_ADDRESS) + 4;
            for (; n > 0 && pixel < SHEET_PIXELS; n--)
                pixels[pixel++] = uint8_t(v & 15);
        }
        // The map shares rows with the sprite sheet, so it is refreshed from the new pixels.
        sync_shared_gfx_to_map(cart);
    }
}
