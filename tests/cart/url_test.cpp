// The base64 coder in both alphabets and the sharing address: building it
// from a cart, the clipboard messages, and reading its values back into the
// working cart.
#include "cart/base64.h"
#include "cart/code_tabs.h"
#include "cart/image.h"
#include "cart/state.h"
#include "cart/url.h"
#include "console/state.h"
#include "framework/ctext.h"
#include "framework/mem.h"
#include "framework/platform/p_common.h"
#include "record/disk.h"
#include "tests/cart/cart_fixture.h"
#include "tests/support/console_state.h"
#include "tests/support/printed.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// These short aliases keep the expectations below on one line.
constexpr Base64Alphabet STANDARD = BASE64_STANDARD, ADDRESS = BASE64_ADDRESS;

// Encodes the bytes in one block and then flushes the last one or two bytes with '=' padding. For
// example, {0xFB, 0xFF} splits into the 6-bit values 62, 63 and 60, which the address alphabet
// writes as "_-8=".
std::string encode(const std::vector<uint8_t> &bytes, Base64Alphabet alphabet)
{
    // The 4·n/3 + 8 characters cover the output, padding included, for any n.
    std::vector<char> out(4 * bytes.size() / 3 + 8);
    Base64EncodeState s;
    base64_init_encodestate(&s);
    int n = base64_encode_block(bytes.data(), int(bytes.size()), out.data(), &s, alphabet);
    n += base64_encode_blockend(out.data() + n, &s, alphabet);
    return std::string(out.data(), n);
}

// The output is resized to the count base64_decode_block returns, so only bytes actually written
// are compared. The default capacity of 65536 is far above any text used here.
std::vector<uint8_t> decode(const std::string &text, Base64Alphabet alphabet,
                            int capacity = 1 << 16)
{
    std::vector<uint8_t> out(capacity);
    Base64DecodeState s;
    base64_init_decodestate(&s);
    int n = base64_decode_block(text.data(), int(text.size()), out.data(), capacity, &s, alphabet);
    out.resize(n);
    return out;
}

// The two alphabets differ only for 62 and 63: '_' and '-' in the address alphabet, '+' and '/' in
// the standard one. 64 encodes to the '=' padding. Decoding returns -1 for characters outside the
// named alphabet, bytes above 127 included.
TEST(Base64, BothAlphabets)
{
    EXPECT_EQ(encode({0xFB, 0xFF}, ADDRESS), "_-8=");
    EXPECT_EQ(encode({0xFB, 0xFF}, STANDARD), "+/8=");
    EXPECT_EQ(encode({'M', 'a', 'n'}, STANDARD), "TWFu");
    EXPECT_EQ(encode({'M'}, STANDARD), "TQ==");
    EXPECT_EQ(encode({}, STANDARD), "");
    EXPECT_EQ(base64_encode_value(62, ADDRESS), '_');
    EXPECT_EQ(base64_encode_value(63, ADDRESS), '-');
    EXPECT_EQ(base64_encode_value(64, ADDRESS), '=');
    EXPECT_EQ(base64_decode_value('+', ADDRESS), -1);
    EXPECT_EQ(base64_decode_value(0xC3, ADDRESS), -1);
    EXPECT_EQ(base64_decode_value('/', STANDARD), 63);
    EXPECT_EQ(base64_decode_value('-', STANDARD), -1);
}

// Every cut from 0 to size must give the same text as one whole encode, so the state must carry a
// partial group of one or two bytes into the next call. The fixed seed makes the sizes and bytes
// repeatable.
TEST(Base64, BlocksSplitAnywhereDecodeBackInBothModes)
{
    // The seed is fixed, so every run uses the same bytes.
    std::mt19937 rng(7);
    for (int size : {0, 1, 2, 3, 4, 5, 31, 100}) {
        std::vector<uint8_t> bytes(size);
        for (uint8_t &b : bytes)
            b = uint8_t(rng());
        for (Base64Alphabet mode : {STANDARD, ADDRESS}) {
            std::string whole = encode(bytes, mode);
            for (int cut = 0; cut <= size; cut++) {
                std::vector<char> out(4 * size / 3 + 8);
                Base64EncodeState s;
                base64_init_encodestate(&s);
                int n = base64_encode_block(bytes.data(), cut, out.data(), &s, mode);
                n += base64_encode_block(bytes.data() + cut, size - cut, out.data() + n, &s, mode);
                n += base64_encode_blockend(out.data() + n, &s, mode);
                ASSERT_EQ(std::string(out.data(), n), whole) << size << " cut at " << cut;
            }
            EXPECT_EQ(decode(whole, mode), bytes) << size << " mode " << mode;
        }
    }
}

// Characters outside the alphabet, such as spaces, CR, LF and the byte 0xC3, are skipped, and only
// whole bytes are returned. "TWE" carries 18 bits, which is 2 bytes, and "T" carries 6 bits, which
// is none.
TEST(Base64, DecodingSkipsOtherCharactersAndCountsWholeBytes)
{
    std::vector<uint8_t> man = {'M', 'a', 'n'};
    EXPECT_EQ(decode("T W\r\nF\xc3u==", STANDARD), man);
    EXPECT_EQ(decode("TWE", STANDARD), (std::vector<uint8_t>{'M', 'a'}));
    EXPECT_EQ(decode("T", STANDARD).size(), 0u);
    // One text in the address, standard and address alphabets: each call
    // reads in the alphabet it names, whatever the call before used.
    EXPECT_EQ(decode("_-8=", ADDRESS), (std::vector<uint8_t>{0xFB, 0xFF}));
    // In the standard alphabet, '_' and '-' are skipped. That leaves "8=", which is 6 bits and so
    // no byte.
    EXPECT_EQ(decode("_-8=", STANDARD).size(), 0u);
    EXPECT_EQ(decode("_-8=", ADDRESS), (std::vector<uint8_t>{0xFB, 0xFF}));
}

TEST(Base64, DecodingWritesNothingPastTheCapacity)
{
    // Exactly sized outputs: the sanitizer build sees any write past them.
    for (int capacity = 0; capacity <= 2; capacity++) {
        // With capacity 0, 1 or 2, the call returns exactly the first capacity bytes of "Man" and
        // no more.
        std::vector<uint8_t> got = decode("TWFuTWFu", STANDARD, capacity);
        EXPECT_EQ(got, std::vector<uint8_t>(std::begin("Man"), std::begin("Man") + capacity));
    }
}

// Every built address starts with this prefix, and the code value follows it directly.
const std::string site = "https://voleta.example/?c=";

class SharingAddress : public ConsoleTest {
protected:
    void SetUp() override
    {
        ConsoleTest::SetUp();
        ASSERT_EQ(create_code_tabs(1), 0);
        pstate.headless_run = 1;  // console lines go to standard output
        // Each test starts from a new empty working cart, so nothing loaded by an earlier test is
        // read back.
        kesh_destroy_voleta_cart(pitem[0].cart);
        pitem[0].cart = kesh_create_voleta_cart();
    }
    void TearDown() override
    {
        destroy_code_tabs();
        ConsoleTest::TearDown();
    }

    static std::string url_of(VoletaCart *cart)
    {
        std::string url;
        // build_cart_url returns 0 on success. A failed build fails the calling test here.
        EXPECT_EQ(build_cart_url(cart, &url), 0);
        return url;
    }
    // The sprite part of a cart's address ("" without one).
    static std::string sprite_part(VoletaCart *cart)
    {
        std::string url = url_of(cart);
        // The sprite value is the last part of the address, after "&g=". There is none when the
        // sheet has no pixel to encode.
        size_t g = url.find("&g=");
        return g == std::string::npos ? "" : url.substr(g + 3);
    }
    // This is the working cart's sheet, the one load_data_from_url writes into.
    static uint8_t *sheet() { return pitem[0].cart->sprite_sheet->pixels; }
};

TEST_F(SharingAddress, CodeValueIsTheImagesCodeArea)
{
    VoletaCart *cart = fixture_cart();
    std::vector<uint8_t> image(CART_IMAGE_SIZE);
    ASSERT_EQ(save_voleta_cart_32k_flattened(cart, image.data()), 0);
    // The compressed length is read right after the save, from the global the save sets, so no
    // other save may come between the two.
    int length = last_save_voleta_cart_32k_ex_comp_len;
    std::string url = url_of(cart);
    ASSERT_EQ(url.rfind(site, 0), 0u) << url;
    size_t g = url.find("&g=");
    ASSERT_NE(g, std::string::npos);  // the fixture's sheet is not blank
    std::string code = url.substr(site.size(), g - site.size());
    // The address alphabet must keep '+' and '/' out of the value.
    EXPECT_EQ(code.find_first_of("+/"), std::string::npos);
    std::vector<uint8_t> area(image.begin() + CART_IMAGE_CODE,
                              image.begin() + CART_IMAGE_CODE + length);
    EXPECT_EQ(decode(code, ADDRESS), area);
    // Read back, the code and the sheet are the cart's.
    load_data_from_url(code.c_str(), url.c_str() + g + 3);
    EXPECT_STREQ(pitem[0].cart->code, cart->code);
    EXPECT_STREQ(pcart.code_tabs[0]->text, cart->code);
    EXPECT_EQ(std::memcmp(sheet(), cart->sprite_sheet->pixels, 128 * 128), 0);
    kesh_destroy_voleta_cart(cart);
}

// Each character is one value. Its low 4 bits are the colour, and the next 2 bits are the run
// length minus one for runs of 1 to 3. The value 3 in those bits marks a run of at least 4, whose
// next character adds 0 to 63. A run of 130 zeros becomes 4+63 and 4+59. 68 pixels become a run of
// 67 plus one pixel "B". Zeros after the last coloured pixel are not written.
TEST_F(SharingAddress, SpriteRunsWorkedByHand)
{
    struct Case {
        const char *name;
        std::vector<std::pair<int, int>> runs;  // (colour, length) from pixel 0
        std::string text;
    } cases[] = {
        {"blank sheet", {}, ""},
        {"one pixel of 5", {{5, 1}}, "F"},
        {"runs of 2 and 3", {{2, 2}, {3, 3}}, "S" "j"},  // 2 + 16, 3 + 32
        {"run of 4", {{1, 4}}, "xA"},                    // 49, 0
        {"run of 67", {{1, 67}}, "x-"},                  // 49, 63
        {"run of 68", {{1, 68}}, "x-B"},
        {"zeros before the last pixel", {{0, 130}, {7, 1}}, "w-w7" "H"},  // 48,63 48,59 then 7
        {"high bits ignored", {{0x1A, 1}}, "K"},
    };
    // Each case builds a cart from pixel 0, so every pixel after the listed runs stays 0.
    for (const Case &c : cases) {
        VoletaCart *cart = kesh_create_voleta_cart();
        int at = 0;
        for (auto [colour, n] : c.runs)
            for (int i = 0; i < n; i++)
                cart->sprite_sheet->pixels[at++] = uint8_t(colour);
        EXPECT_EQ(sprite_part(cart), c.text) << c.name;
        kesh_destroy_voleta_cart(cart);
    }
}

TEST_F(SharingAddress, RandomSheetsReadBackEqual)
{
    std::mt19937 rng(3);
    for (int trial = 0; trial < 6; trial++) {
        VoletaCart *cart = kesh_create_voleta_cart();
        // The first trial fills the whole sheet. The others stop at a random pixel, so the sheet
        // ends in zeros of varying length.
        int last = trial == 0 ? 128 * 128 : int(rng() % (128 * 128));
        int colours = 1 + trial * 3;
        for (int i = 0; i < last; i++)
            cart->sprite_sheet->pixels[i] = uint8_t(rng() % 100 < 80 && i ? cart->sprite_sheet->pixels[i - 1] : rng() % colours);
        std::string runs = sprite_part(cart);
        // The encoding ends at the last pixel whose low 4 bits are nonzero. Pixels after it are
        // not written back, so they keep the 9 filled in below.
        int end = 128 * 128 - 1;  // the last pixel the runs cover
        while (end >= 0 && !(cart->sprite_sheet->pixels[end] & 15))
            end--;
        // Filling with 9 shows exactly which pixels the load overwrote.
        std::memset(sheet(), 9, 128 * 128);
        load_data_from_url("", runs.c_str());
        for (int i = 0; i < 128 * 128; i++) {
            int expected = i <= end ? cart->sprite_sheet->pixels[i] : 9;
            // Only the low 4 bits are compared, because the encoding ignores the high bits.
            ASSERT_EQ(sheet()[i] & 15, expected & 15) << "trial " << trial << " pixel " << i;
        }
        kesh_destroy_voleta_cart(cart);
    }
}

// The expectations match an invalid character read as -1. As a first character, its low bits give
// colour 15 and the long-run mark, so with nothing after it the run is 4. As a length extension it
// adds -1, so "!!" gives 3 pixels and "!B" gives 4 + 1 = 5.
TEST_F(SharingAddress, InvalidCharactersInTheValues)
{
    struct Case {
        const char *name;
        std::string text;
        std::vector<std::pair<int, int>> runs;  // (colour, length) expected from pixel 0
    } cases[] = {
        {"one invalid character: colour 15, 4 at the end", "!", {{15, 4}}},
        {"invalid, then value 1: 5 pixels", "!B", {{15, 5}}},
        {"invalid, then invalid: 3 pixels", "!!", {{15, 3}}},
        {"a standard-only character", "+A", {{15, 4}}},
        {"valid around it", "B!AC", {{1, 1}, {15, 4}, {2, 1}}},
        {"bytes above 127", "\xc3\x80", {{15, 3}}},
    };
    for (const Case &c : cases) {
        std::memset(sheet(), 0, 128 * 128);
        load_data_from_url(nullptr, c.text.c_str());
        int at = 0;
        for (auto [colour, n] : c.runs)
            for (int i = 0; i < n; i++, at++)
                ASSERT_EQ(sheet()[at], colour) << c.name << " pixel " << at;
        EXPECT_EQ(sheet()[at], 0) << c.name;
    }
    // Runs stop at the sheet's end: 16384 / 67 long runs and more.
    std::string many;
    // At 67 pixels a run, 300 runs ask for 20100 pixels. The load must stop at pixel 16383 instead
    // of writing past the sheet.
    for (int i = 0; i < 300; i++)
        many += "9-";  // '9' is 61: colour 13, a run of 4 + 63
    load_data_from_url(nullptr, many.c_str());
    EXPECT_EQ(sheet()[16383], 13);
    // A code value of characters outside the alphabet only gives empty code.
    std::strcpy(pitem[0].cart->code, "old code");
    // Every character is skipped, so nothing is decoded and the code becomes empty instead of
    // keeping its old text.
    load_data_from_url("!!!*** ", nullptr);
    EXPECT_STREQ(pitem[0].cart->code, "");
    // None and empty values change nothing.
    std::strcpy(pitem[0].cart->code, "old code");
    sheet()[0] = 4;
    // An empty value and a null value both leave the code and the sheet untouched.
    load_data_from_url("", "");
    load_data_from_url(nullptr, nullptr);
    EXPECT_STREQ(pitem[0].cart->code, "old code");
    EXPECT_EQ(sheet()[0], 4);
}

TEST_F(SharingAddress, ALongCodeValueIsCutAtItsBuffer)
{
    // Plain text longer than the 0x4000-byte buffer: the code is its first
    // 0x4000 bytes.
    std::string text;
    // The lines "x=N\n" are added until the text reaches at least 0x4100 bytes, at least 0x100
    // more than the buffer holds.
    while (text.size() < 0x4100)
        text += "x=" + std::to_string(text.size()) + "\n";
    std::string value = encode(std::vector<uint8_t>(text.begin(), text.end()), ADDRESS);
    load_data_from_url(value.c_str(), nullptr);
    EXPECT_EQ(std::string(pitem[0].cart->code), text.substr(0, 0x4000));
}

TEST_F(SharingAddress, ShareMessages)
{
    // No video subsystem here, so no clipboard.
    VoletaCart *cart = kesh_create_voleta_cart();
    std::strcpy(cart->code, "print(1)");
    std::string url = url_of(cart);
    EXPECT_EQ(printed_by([&] { save_cart_to_url(cart); }),
              "** failed: no clipboard\n" + std::to_string(url.size()) + " / 2040 chars\n");

    // Code that does not fit the image.
    VoletaCart *big = kesh_create_voleta_cart();
    std::mt19937 rng(1);
    for (int i = 0; i < 60000; i++)
        big->code[i] = char('a' + rng() % 26);
    std::string none = "x";
    // The failed build returns 1 and empties the string it was given, so "x" must become "".
    EXPECT_EQ(build_cart_url(big, &none), 1);
    EXPECT_EQ(none, "");
    // The compression message is printed in place of any address and length.
    EXPECT_EQ(printed_by([&] { save_cart_to_url(big); }), "could not compress code\n\n");
    kesh_destroy_voleta_cart(big);

    // A sheet of noise makes an address far too long.
    VoletaCart *noisy = kesh_create_voleta_cart();
    // The colour changes on every pixel, so each pixel takes one character and the address far
    // exceeds 2040.
    for (int i = 0; i < 128 * 128; i++)
        noisy->sprite_sheet->pixels[i] = uint8_t(i % 7);
    std::string long_url = url_of(noisy);
    ASSERT_GE(long_url.size(), 2040u);
    EXPECT_EQ(printed_by([&] { save_cart_to_url(noisy); }),
              "** failed: url is too long\n" + std::to_string(long_url.size()) + " / 2040 chars\n");
    kesh_destroy_voleta_cart(noisy);

    // With a clipboard (dummy video), the address is copied.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    EXPECT_EQ(printed_by([&] { save_cart_to_url(cart); }),
              "copied url to clipboard\n" + std::to_string(url.size()) + " / 2040 chars\n");
    char *text = kesh_get_clipboard_text();
    EXPECT_EQ(std::string(text), url);
    // The clipboard text is returned as a buffer the caller must release with kesh_free.
    kesh_free(text);
    // The video subsystem is shut down again, so later tests still run without a clipboard.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    kesh_destroy_voleta_cart(cart);
}

// 2039 characters are copied and 2040 are refused, so the address must be shorter than 2040.
TEST_F(SharingAddress, AddressesOf2039AreCopiedAnd2040Refused)
{
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // Grow a sheet of single pixels until the address passes 2039.
    VoletaCart *cart = kesh_create_voleta_cart();
    std::string base = url_of(cart);
    bool seen_2039 = false, seen_2040 = false;
    for (int i = 0; i < 128 * 128 && !(seen_2039 && seen_2040); i++) {
        // Alternating colours 1 and 2 never merge into runs, so each pixel adds one character. The
        // address then passes through 2039 and 2040 exactly.
        cart->sprite_sheet->pixels[i] = uint8_t(1 + i % 2);  // one character per pixel
        std::string url = url_of(cart);
        // Only the two boundary lengths are checked, and the loop stops once both have been seen.
        if (url.size() != 2039 && url.size() != 2040)
            continue;
        std::string out = printed_by([&] { save_cart_to_url(cart); });
        if (url.size() == 2039) {
            seen_2039 = true;
            EXPECT_EQ(out, "copied url to clipboard\n2039 / 2040 chars\n");
        } else {
            seen_2040 = true;
            EXPECT_EQ(out, "** failed: url is too long\n2040 / 2040 chars\n");
        }
    }
    EXPECT_TRUE(seen_2039 && seen_2040);
    kesh_destroy_voleta_cart(cart);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace
