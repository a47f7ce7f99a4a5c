// libFuzzer target of the forum text readers. The first byte of an input
// picks the reader (value % 3): 0 sound texts, 1 pictures, 2 the hex bytes
// of a "[cart]" text; the rest, up to its first zero byte, is the text.
// Whatever a reader returns is written again, read back and written once
// more: the two texts must be equal, or the target aborts.
#include "cart/forum_code.h"
#include "console/state.h"
#include "framework/gfx.h"
#include "record/cart.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string sfx_text(VoletaCart *cart, bool patterns)
{
    std::vector<char> buffer(1 << 16);
    if (patterns)
        convert_patterns_to_bbs_code(cart, cart->sprite_flags[CLIP_PATTERN_COUNT], buffer.data(), 0);
    else
        convert_sfxes_to_bbs_code(cart, 64, buffer.data(), 0);
    return buffer.data();
}

void song(const std::string &text)
{
    VoletaCart *cart = convert_bbs_code_to_song(text.c_str());
    if (!cart)
        return;
    for (bool patterns : {false, true}) {
        std::string first = sfx_text(cart, patterns);
        VoletaCart *again = convert_bbs_code_to_song(first.c_str());
        if (!again || sfx_text(again, patterns) != first)
            std::abort();
        kesh_destroy_voleta_cart(again);
    }
    kesh_destroy_voleta_cart(cart);
}

std::string picture_text(KeshBitmap *b)
{
    std::vector<char> buffer(2 * 255 * 255 + 64);
    convert_bmp_to_bbs_code(b, buffer.data(), 0);
    return buffer.data();
}

void picture(const std::string &text)
{
    KeshBitmap *b = convert_bbs_code_to_bmp(text.c_str());
    if (!b)
        return;
    std::string first = picture_text(b);
    KeshBitmap *again = convert_bbs_code_to_bmp(first.c_str());
    if (!again || picture_text(again) != first)
        std::abort();
    kesh_destroy_bitmap(again);
    kesh_destroy_bitmap(b);
}

void hex(const std::string &text)
{
    std::string bytes = forum_hex_to_bytes(text.c_str());
    std::string again = "[cart]";
    const char digits[] = "0123456789abcdef";
    for (unsigned char c : bytes) {
        again.push_back(digits[c >> 4]);
        again.push_back(digits[c & 15]);
    }
    if (forum_hex_to_bytes((again + "[/cart]").c_str()) != bytes)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > 0x40000)
        return 0;
    std::string text((const char *)data + 1, size - 1);
    text = text.c_str();
    switch (data[0] % 3) {
    case 0: song(text); break;
    case 1: picture(text); break;
    default: hex(text); break;
    }
    return 0;
}
