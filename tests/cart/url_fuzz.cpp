// libFuzzer target of the sharing address's readers. The first byte of an
// input picks the reader: value % 5 gives 0 base64_decode_block in the
// standard and 1 in the address alphabet (capacity 0-7 with bit 7 set,
// else one that holds the whole text), 2 load_data_from_url with the rest
// as the code value, 3 as the sprite value, 4 both, split at the byte the
// second byte names. Round trips abort on any difference: the rest encoded
// and decoded again in both alphabets; a sheet the sprite reader made,
// written as an address and read back.
#include "cart/base64.h"
#include "cart/code_tabs.h"
#include "cart/url.h"
#include "console/state.h"
#include "record/cart.h"
#include "record/disk.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void decode(const uint8_t *data, size_t size, Base64Alphabet alphabet, int small)
{
    int capacity = small ? small & 7 : int(size);
    // Exactly sized, so that the sanitizers see any write outside it.
    std::vector<uint8_t> out(capacity);
    Base64DecodeState state;
    base64_init_decodestate(&state);
    int n = base64_decode_block((const char *)data, int(size), out.data(), capacity, &state, alphabet);
    if (n < 0 || n > capacity)
        std::abort();
}

void round_trip(const uint8_t *data, size_t size)
{
    for (Base64Alphabet alphabet : {BASE64_STANDARD, BASE64_ADDRESS}) {
        std::vector<char> text(4 * (size + 2) / 3 + 4);
        Base64EncodeState es;
        base64_init_encodestate(&es);
        // In two pieces, so that the state carries a group across calls.
        int half = int(size / 2);
        int n = base64_encode_block(data, half, text.data(), &es, alphabet);
        n += base64_encode_block(data + half, int(size) - half, text.data() + n, &es, alphabet);
        n += base64_encode_blockend(text.data() + n, &es, alphabet);
        std::vector<uint8_t> back(size + 1);
        Base64DecodeState ds;
        base64_init_decodestate(&ds);
        int m = base64_decode_block(text.data(), n, back.data(), int(back.size()), &ds, alphabet);
        if (size_t(m) != size || std::memcmp(back.data(), data, size) != 0)
            std::abort();
    }
}

void fresh_working_cart()
{
    kesh_destroy_voleta_cart(pitem[0].cart);
    pitem[0].cart = kesh_create_voleta_cart();
    if (!pitem[0].cart)
        std::abort();
}

void load(const std::string &code, const std::string &gfx)
{
    fresh_working_cart();
    load_data_from_url(code.c_str(), gfx.c_str());
    if (gfx.empty())
        return;
    // The sheet, as an address of a cart without code, reads back equal.
    VoletaCart *copy = kesh_create_voleta_cart();
    std::memcpy(copy->sprite_sheet->pixels, pitem[0].cart->sprite_sheet->pixels, 128 * 128);
    std::string url;
    if (build_cart_url(copy, &url) != 0)
        std::abort();
    size_t g = url.find("&g=");
    fresh_working_cart();
    load_data_from_url("", g == std::string::npos ? "" : url.c_str() + g + 3);
    if (std::memcmp(copy->sprite_sheet->pixels, pitem[0].cart->sprite_sheet->pixels, 128 * 128))
        std::abort();
    kesh_destroy_voleta_cart(copy);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 0x10000)
        return 0;
    static bool tabs = create_code_tabs(1) == 0;
    if (!tabs)
        std::abort();
    int pick = data[0] % 5;
    // Values end at their first zero byte, as option values do.
    std::string rest((const char *)data + 2, size - 2);
    rest = rest.c_str();
    switch (pick) {
    case 0:
    case 1:
        decode(data + 1, size - 1, pick ? BASE64_ADDRESS : BASE64_STANDARD, data[0] & 0x80);
        round_trip(data + 1, size - 1);
        break;
    case 2: load(rest, ""); break;
    case 3: load("", rest); break;
    default: {
        size_t at = std::min<size_t>(data[1], rest.size());
        load(rest.substr(0, at), rest.substr(at));
        break;
    }
    }
    return 0;
}
