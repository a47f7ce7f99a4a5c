// The text cart: the canonical fixture both ways, the reader's rules for
// each section and version, its failures, and the stream-kind rules.
#include "cart/text.h"
#include "console/state.h"
#include "framework/mem.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// These are the two lines the writer puts before any section. An empty cart writes exactly this
// text, and tests prefix it to inputs that need a version 42 header.
const std::string header = "voleta cartridge // https://voleta.example\nversion 42\n";
const std::string canonical_path = std::string(CART_FIXTURES) + "/canonical.vt";

// Each TEST_P runs once with a memory stream and once with a file stream, so every rule below must
// hold for both kinds.
enum Kind { MEMORY, FILE_STREAM };

class TextCart : public ::testing::TestWithParam<Kind> {
protected:
    // accept_future is global and HeaderAndVersion sets it to 1, so it is reset before each test
    // to keep version 43 refused in the others.
    void SetUp() override { cconfig.accept_future = 0; }
    // Destroys every cart that read returned, so tests never destroy those carts themselves.
    void TearDown() override
    {
        for (VoletaCart *c : carts)
            kesh_destroy_voleta_cart(c);
    }

    // Reads text as a cart from a stream of the test's kind; what the
    // reader found goes into last.
    VoletaCart *read(const std::string &text, int header_optional = 0)
    {
        KeshStream *s;
        if (GetParam() == MEMORY) {
            s = kesh_fopen_memory((void *)text.data(), (int)text.size());
        } else {
            // A file-stream read writes its text to the same cart.vt each time, replacing the
            // previous one.
            std::string path = tmp / "cart.vt";
            write_file(path, text);
            s = kesh_fopen(path.c_str(), "rb");
        }
        // last gets the status and the version, and a failed read's status stays there until the
        // next read.
        VoletaCart *cart = kesh_load_voleta_cart_from_file(s, header_optional, &last);
        kesh_fclose(s);
        if (cart)
            carts.push_back(cart);
        return cart;
    }

    TempFolder tmp;
    std::vector<VoletaCart *> carts;
    TextCartLoad last{};
};

INSTANTIATE_TEST_SUITE_P(Streams, TextCart, ::testing::Values(MEMORY, FILE_STREAM),
                         [](const auto &info) { return info.param == MEMORY ? "memory" : "file"; });

// Writes the cart into a growable memory buffer and copies its bytes out before closing the
// stream; no_header 1 leaves out the two header lines.
std::string written(VoletaCart *cart, int no_header = 0)
{
    KeshStream *s = kesh_create_buffer(0);
    EXPECT_EQ(kesh_save_voleta_cart_to_file(cart, s, no_header), 0);
    std::string text((const char *)s->data, (size_t)s->size);
    kesh_fclose(s);
    return text;
}

// A run of one digit, for example 125 zeros that fill a 128-pixel label row after three given
// pixels.
std::string hex_row(int digits, char c)
{
    return std::string((size_t)digits, c);
}

TEST_P(TextCart, CanonicalFixtureReadsAndWritesBackByteForByte)
{
    std::string text = read_file(canonical_path);
    ASSERT_FALSE(text.empty());
    VoletaCart *cart = read(text);
    ASSERT_NE(cart, nullptr);
    EXPECT_EQ(last.status, TEXT_CART_NO_ERROR);
    EXPECT_EQ(cart->version, 42);
    // Glyphs become bytes, capitals stay, the trailing empty line stays.
    EXPECT_EQ(std::string(cart->code),
              "-- canonical fixture\nPrint(\"\x87 Voleta \x80\")\nx = 1\n\nfunction _draw()\n"
              "\tcls()\n ?\"\x90\" -- Capitals Kept\nend\n");
    EXPECT_EQ(cart->sprite_sheet->rows[127][1], 4);  // (7 + 127 * 3) % 16
    EXPECT_EQ(cart->sprite_sheet->rows[40][1], 0);
    ASSERT_NE(cart->label, nullptr);
    EXPECT_EQ(cart->label->rows[0][1], 128 + 1);   // 'h'
    EXPECT_EQ(cart->label->rows[1][1], 2);
    EXPECT_EQ(cart->sprite_flags[3], 111);
    // (1 + 31 * 5) & 0xFF is 156.
    EXPECT_EQ(cart->map->rows[31][1], (1 + 31 * 5) & 0xFF);
    EXPECT_EQ(cart->sfx[0].filter_bits, 0x0A);
    EXPECT_EQ(cart->sfx[1].editor_mode, 1);
    EXPECT_EQ(cart->sfx[1].loop_end, 0x18);
    EXPECT_EQ(cart->sfx[1].notes[4][NOTE_CUSTOM], 0x80);
    EXPECT_EQ(cart->sfx[1].notes[4][NOTE_WAVEFORM], 4);
    EXPECT_EQ(cart->sfx[3].filter_bits, 0x20);
    EXPECT_EQ(cart->pattern_flags[3], 0x0C);
    EXPECT_EQ(cart->music[4][2], 0x7F);
    EXPECT_EQ(cart->music[5][0], 0x41);
    EXPECT_EQ(cart->change_mask[0], 0);
    EXPECT_EQ(cart->change_mask[100], 0x0F);
    EXPECT_EQ(cart->change_mask[2143], 0xFE);
    ASSERT_EQ(cart->meta_count, 2);
    // A meta section keeps its header line, a NUL where its line end was, and its body: 18 + 1 +
    // 19 = 38 bytes.
    EXPECT_EQ(std::string((const char *)cart->meta[1]->data, (size_t)cart->meta[1]->size),
              std::string("__meta:second:data\0{\"a\":1}\n\nlast line\n", 38));
    EXPECT_EQ(written(cart), text);

    std::string path = tmp / "out.vt";
    ASSERT_EQ(kesh_save_voleta_cart(cart, path.c_str()), 0);
    EXPECT_EQ(read_file(path), text);
}

// One line end after the last code line is dropped, so code written with its closing line end
// reads back the same. CR LF and a lone CR each end a line, and ##end_vt ends the read, so
// whatever follows it is lost.
TEST_P(TextCart, CodeKeepsItsLastLineEndAndReadsTheSameWithoutOne)
{
    const struct {
        const char *text;
        const char *code;
    } cases[] = {
        {"__lua__\nprint(1)\n", "print(1)"},
        {"__lua__\nprint(1)", "print(1)"},
        {"__lua__\nprint(1)\r\n", "print(1)"},
        {"__lua__\nprint(1)\n\n", "print(1)\n"},       // the code ended in "\n"
        {"__lua__\nprint(1)\n\n__gfx__\n", "print(1)\n"},
        {"__lua__\na\r\rb\n", "a\n\nb"},
        {"__lua__\n\n", ""},                             // one empty line: empty code
        {"__lua__\n\n\n", "\n"},
        {"__lua__\nkept\n##end_vt\nlost\n", "kept"},
    };
    for (const auto &c : cases) {
        VoletaCart *cart = read(header + c.text);
        ASSERT_NE(cart, nullptr) << c.text;
        EXPECT_EQ(std::string(cart->code), c.code) << c.text;
        if (std::strstr(c.text, "##end_vt"))
            continue;
        // Written back, it reads the same.
        VoletaCart *again = read(written(cart));
        EXPECT_EQ(std::string(again->code), c.code) << c.text;
    }
}

// A new cart writes only the header, and code adds a __lua__ section ending in one line end.
// no_header 1 drops the header, and a null cart with a null stream returns 1.
TEST(TextCartWriter, NewRecordAndCodeOnlyCart)
{
    VoletaCart *cart = kesh_create_voleta_cart();
    EXPECT_EQ(written(cart), header);
    std::strcpy(cart->code, "x=1");
    EXPECT_EQ(written(cart), header + "__lua__\nx=1\n");
    EXPECT_EQ(written(cart, 1), "__lua__\nx=1\n");
    EXPECT_EQ(kesh_save_voleta_cart_to_file(nullptr, nullptr, 0), 1);
    kesh_destroy_voleta_cart(cart);
}

TEST_P(TextCart, CodeLengthLimit)
{
    // 65536 characters load and save; one more is refused.
    std::string line(65534, 'a');
    // 65534 'a', a line end and 'b' make 65534 + 1 + 1 = 65536 characters once the last line end
    // is dropped. "bc" makes 65537, and 131068 'a' are also too long.
    VoletaCart *cart = read(header + "__lua__\n" + line + "\nb\n");
    ASSERT_NE(cart, nullptr);
    EXPECT_EQ(std::strlen(cart->code), 65536u);
    EXPECT_EQ(cart->code[65535], 'b');
    EXPECT_NE(read(written(cart)), nullptr);
    EXPECT_EQ(read(header + "__lua__\n" + line + "\nbc\n"), nullptr);
    EXPECT_EQ(last.status, TEXT_CART_CODE_TOO_LONG);
    EXPECT_EQ(read(header + "__lua__\n" + line + line + "\n"), nullptr);
    EXPECT_EQ(last.status, TEXT_CART_CODE_TOO_LONG);
    // The next read clears the error.
    EXPECT_NE(read(header), nullptr);
    EXPECT_EQ(last.status, TEXT_CART_NO_ERROR);
}

// Each case gives the input, whether the header is optional, whether a cart loads, the status and
// the version. A missing or miscased version line leaves version 0, and an absent optional header
// gives 42. A negative overflow saturates to INT32_MIN, while a version above 42, including a
// positive overflow, fails with status 1.
TEST_P(TextCart, HeaderAndVersion)
{
    const struct {
        std::string text;
        int optional;
        bool loads;
        int error;
        int version;
    } cases[] = {
        {"", 0, false, 0, 0},
        {"", 1, false, 0, 0},
        {"hello\n", 0, false, 3, 0},
        {"voleta cartridge", 0, true, 0, 0},                  // no version line
        {"xx voleta cartridge // elsewhere\nversion 7\n", 0, true, 0, 7},
        {"a very voleta cartridge\nversion 7\n", 0, false, 3, 0},  // first 'v' is not it
        {"voleta cartridge\nversion 43\n", 0, false, 1, 0},
        {"voleta cartridge\nversion 99999999999\n", 0, false, 1, 0},
        {"voleta cartridge\nversion -99999999999\n", 0, true, 0, INT32_MIN},
        {"voleta cartridge\nversion  12junk\n", 0, true, 0, 12},
        {"voleta cartridge\nVersion 12\n", 0, true, 0, 0},
        {"__lua__\nx=1\n", 1, true, 0, 42},                    // optional header absent
        {"voleta cartridge\nversion 5\n", 1, true, 0, 5},
    };
    for (const auto &c : cases) {
        // Filled with 9, so any field the reader left alone would fail the checks below.
        last = TextCartLoad{TextCartStatus(9), 9};  // the reader sets every field
        VoletaCart *cart = read(c.text, c.optional);
        EXPECT_EQ(cart != nullptr, c.loads) << c.text;
        EXPECT_EQ(last.status, c.error) << c.text;
        // Only a newer version reports its number; every other outcome leaves last.version at 0.
        if (c.error != TEXT_CART_FUTURE) {
            EXPECT_EQ(last.version, 0) << c.text;
        }
        if (cart) {
            EXPECT_EQ(cart->version, c.version) << c.text;
        }
    }
    // A newer version is named.
    EXPECT_EQ(read("voleta cartridge\nversion 43\n"), nullptr);
    EXPECT_EQ(last.version, 43);
    VoletaCart *optional = read("__lua__\nx=1\n", 1);
    EXPECT_EQ(std::string(optional->code), "x=1");
    // With accept_future set the newer version loads; SetUp clears the flag again before the next
    // test.
    cconfig.accept_future = 1;
    EXPECT_NE(read("voleta cartridge\nversion 43\n"), nullptr);
}

// In versions 2 and 3 a zero music channel reads as 0x41, the value of an untouched pattern, while
// the current version keeps 0. Version 2 music lines have no pattern-flag column, and its __gff__
// gives one digit per flag, where the current version takes two, so "0123" gives 0x01 and 0x23.
TEST_P(TextCart, FlagsMusicAndLabelByVersion)
{
    std::string v2 = "voleta cartridge\nversion 2\n";
    std::string v3 = "voleta cartridge\nversion 3\n";
    VoletaCart *old = read(v2 + "__gff__\n0123\n__music__\n00000000\n01020304\n");
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->sprite_flags[1], 1);
    EXPECT_EQ(old->sprite_flags[3], 3);
    EXPECT_EQ(old->music[0][0], 0x41);
    EXPECT_EQ(old->music[0][3], 0x41);
    EXPECT_EQ(old->music[1][1], 2);
    VoletaCart *three = read(v3 + "__music__\n00 00000000\n");
    EXPECT_EQ(three->music[0][2], 0x41);
    EXPECT_EQ(three->pattern_flags[0], 0);
    VoletaCart *now = read(header + "__gff__\n0123\n__music__\n05 00000000\n");
    EXPECT_EQ(now->sprite_flags[0], 0x01);
    EXPECT_EQ(now->sprite_flags[1], 0x23);
    EXPECT_EQ(now->music[0][0], 0);
    EXPECT_EQ(now->pattern_flags[0], 5);
    // Upper-case hex reads as 0 in gfx, but sfx and music take it.
    VoletaCart *upper = read(header + "__gfx__\nA1B\n__music__\n0A 0B0C0D0E\n__sfx__\n0A1F0000FFF77\n");
    EXPECT_EQ(upper->sprite_sheet->rows[0][0], 0);
    EXPECT_EQ(upper->sprite_sheet->rows[0][1], 1);
    EXPECT_EQ(upper->pattern_flags[0], 10);
    EXPECT_EQ(upper->music[0][3], 14);
    // The sfx line's first byte "0A" gives filter bits 0x0A, "1F" the speed, and "0000" the loop.
    // Note "FFF77" gives pitch 0xFF & 63 = 63, and its digit F = 8 + 7 gives waveform 7 plus the
    // custom bit 0x80.
    EXPECT_EQ(upper->sfx[0].filter_bits, 0x0A);
    EXPECT_EQ(upper->sfx[0].speed, 0x1F);
    EXPECT_EQ(upper->sfx[0].notes[0][NOTE_PITCH], 0xFF & 63);
    EXPECT_EQ(upper->sfx[0].notes[0][NOTE_WAVEFORM], 7);
    EXPECT_EQ(upper->sfx[0].notes[0][NOTE_CUSTOM], 0x80);
    // A label digit 'h' is pixel 129 and is written back as 'h'.
    VoletaCart *label = read(header + "__label__\nh0V\n");
    ASSERT_NE(label->label, nullptr);
    EXPECT_EQ(label->label->rows[0][0], 129);
    EXPECT_EQ(label->label->rows[0][2], 128 + 15);
    std::string out = written(label);
    // Label digits g to v stand for 128 to 143. 'V' reads like 'v', is written back lowercase, and
    // the row is padded to 128 digits.
    EXPECT_NE(out.find("__label__\nh0v" + hex_row(125, '0') + "\n"), std::string::npos);
}

TEST_P(TextCart, ShortAndOddLinesReadTheirZeros)
{
    // Missing fields stay 0; sscanf's own rules apply to odd text; a sign
    // or overflow stores the byte cart memory would hold.
    VoletaCart *cart = read(header +
                            "__gfx__\n1\n__map__\n1\n__sfx__\n01\n0010000003\n 1 2 3 4\n-1100000\n"
                            "__music__\n0\n07\n07 0\n__change_mask__\n0f\n");
    ASSERT_NE(cart, nullptr);
    EXPECT_EQ(cart->sprite_sheet->rows[0][0], 1);
    EXPECT_EQ(cart->sprite_sheet->rows[0][1], 0);
    // Map cells take two digits, so a lone "1" becomes 0x10.
    EXPECT_EQ(cart->map->rows[0][0], 0x10);
    EXPECT_EQ(cart->sfx[0].editor_mode, 1);
    EXPECT_EQ(cart->sfx[0].speed, 0);
    EXPECT_EQ(cart->sfx[1].speed, 0x10);
    EXPECT_EQ(cart->sfx[1].notes[0][NOTE_PITCH], 3);
    EXPECT_EQ(cart->sfx[1].notes[0][NOTE_WAVEFORM], 0);
    EXPECT_EQ(cart->sfx[2].editor_mode, 1);   // " 1" read as 1
    EXPECT_EQ(cart->sfx[2].speed, 2);         // " 2"
    EXPECT_EQ(cart->sfx[3].editor_mode, 1);   // "-1": 0xFF...
    // The first sfx byte's low bit is the editor mode and the other bits are the filter bits, so
    // 0xFF gives 1 and 0xFE.
    EXPECT_EQ(cart->sfx[3].filter_bits, 0xFE);
    EXPECT_EQ(cart->sfx[3].speed, 0x10);
    // Sfx that no line touched keep speed 16.
    for (int n = 4; n < 64; n++)
        EXPECT_EQ(cart->sfx[n].speed, 16);
    EXPECT_EQ(cart->music[0][0], 0);
    EXPECT_EQ(cart->pattern_flags[1], 7);
    EXPECT_EQ(cart->music[1][0], 0);
    EXPECT_EQ(cart->music[2][0], 0);
    EXPECT_EQ(cart->music[3][0], 0x41);       // untouched pattern
    EXPECT_EQ(cart->change_mask[0], 0x0F);
    EXPECT_EQ(cart->change_mask[1], 0);
}

TEST_P(TextCart, EmptyMusicLineTakesNoPattern)
{
    // Empty music lines are skipped, so "02 05060708" fills pattern 1 and pattern 2 keeps the
    // untouched 0x41.
    VoletaCart *cart = read(header + "__music__\n01 01020304\n\n\n02 05060708\n");
    ASSERT_NE(cart, nullptr);
    EXPECT_EQ(cart->music[1][0], 5);
    EXPECT_EQ(cart->music[2][0], 0x41);
    // Saved again and again, the patterns stay.
    std::string once = written(cart);
    EXPECT_EQ(written(read(once)), once);
}

TEST_P(TextCart, FilterBitsAloneMakeAnSfxNonDefault)
{
    // Each line has 4 + 164 = 168 digits: the first byte and the speed, then the loop and 32 notes
    // of 5 digits. The second sfx has speed 0x10, like an untouched one, so only its filter bits 2
    // set it apart, yet the writer still writes it.
    std::string sfx = "__sfx__\n" + std::string("0001") + hex_row(164, '0') + "\n" + "0210" +
                      hex_row(164, '0') + "\n";
    VoletaCart *cart = read(header + sfx);
    ASSERT_NE(cart, nullptr);
    EXPECT_EQ(cart->sfx[1].filter_bits, 2);
    EXPECT_EQ(written(cart), header + sfx);
}

TEST_P(TextCart, MetaSectionsKeepTheirLinesUpToTheLimit)
{
    VoletaCart *cart = read(header + "__meta:a\nx\n\ny\n__meta:b\nend");
    ASSERT_NE(cart, nullptr);
    ASSERT_EQ(cart->meta_count, 2);
    // The first section is 8 header characters, a NUL and 5 body bytes, 14 in all.
    EXPECT_EQ(std::string((const char *)cart->meta[0]->data, (size_t)cart->meta[0]->size),
              std::string("__meta:a\0x\n\ny\n", 14));
    // The last line, ended by the end of the data, has no line end.
    EXPECT_EQ(std::string((const char *)cart->meta[1]->data, (size_t)cart->meta[1]->size),
              std::string("__meta:b\0end", 12));
    EXPECT_EQ(written(cart), header + "__meta:a\nx\n\ny\n__meta:b\nend");
    // A header line is text up to its first NUL.
    VoletaCart *nul = read(header + std::string("__meta:n\0junk\nbody\n", 19));
    ASSERT_NE(nul, nullptr);
    EXPECT_EQ(std::string((const char *)nul->meta[0]->data, (size_t)nul->meta[0]->size),
              std::string("__meta:n\0body\n", 14));
    EXPECT_EQ(written(nul), header + "__meta:n\nbody\n");
    // Lines that would reach 0x40000 bytes are dropped.
    std::string line(0x10000, 'm');
    std::string text = header + "__meta:big\n";
    for (int i = 0; i < 5; i++)
        text += line + "\n";
    text += "tail\n";
    VoletaCart *big = read(text);
    ASSERT_NE(big, nullptr);
    // "__meta:big" with its NUL takes 11 bytes, and each line takes 0x10001. Three lines give
    // 0x3000E and a fourth would give 0x4000F, so the fourth and fifth are dropped while "tail\n"
    // still fits.
    EXPECT_EQ(big->meta[0]->size, 11 + 3 * 0x10001 + 5);
    EXPECT_EQ(std::string((const char *)big->meta[0]->data + big->meta[0]->size - 5, 5), "tail\n");
    // A line longer than a line buffer comes in two pieces: the first, too
    // long for the section, is dropped.
    VoletaCart *cut = read(header + "__meta:cut\n" + std::string(7 * 65536 + 6, 'c'));
    ASSERT_NE(cut, nullptr);
    // Of 7 * 65536 + 6 characters with no line end, the first piece of 7 * 65536 + 1 is dropped
    // and the last five are kept.
    EXPECT_EQ(std::string((const char *)cut->meta[0]->data, (size_t)cut->meta[0]->size),
              std::string("__meta:cut\0ccccc", 16));
}

TEST_P(TextCart, LongestGlyphLinesReadBack)
{
    // 65536 glyphs of 7 escaped bytes each make the longest line a writer
    // writes; it reads back whole.
    VoletaCart *cart = kesh_create_voleta_cart();
    std::memset(cart->code, 0x8E, 65536);
    std::string text = written(cart);
    kesh_destroy_voleta_cart(cart);
    // The count is the header, "__lua__\n" (8 bytes), 7 bytes per glyph and the closing line end.
    EXPECT_EQ(text.size(), header.size() + 8 + 7 * 65536 + 1);
    VoletaCart *back = read(text);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string(back->code), std::string(65536, '\x8E'));
}

TEST_P(TextCart, LineStartingWithByte255IsAnEmptyLine)
{
    VoletaCart *cart = read(header + "__lua__\n\xff" + "ab\n");
    ASSERT_NE(cart, nullptr);
    // 0xFF at the start of a line reads as an empty line, and "ab" then follows as the next line.
    EXPECT_EQ(std::string(cart->code), "\nab");
}

TEST_P(TextCart, ExtraRowsAreIgnored)
{
    std::string rows;
    for (int i = 0; i < 130; i++)
        rows += "1\n";
    VoletaCart *cart = read(header + "__gfx__\n" + rows + "__gff__\n01\n02\n03\n");
    ASSERT_NE(cart, nullptr);
    // Rows past 127 in __gfx__ are ignored, and the second __gff__ line starts at flag 128.
    EXPECT_EQ(cart->sprite_sheet->rows[127][0], 1);
    EXPECT_EQ(cart->sprite_flags[128], 2);
}

// By path, a missing file loads nothing, and saving into a missing folder or saving a null cart
// returns nonzero.
TEST(TextCartFiles, LoadAndSaveByPath)
{
    TempFolder tmp;
    EXPECT_EQ(kesh_load_voleta_cart((tmp / "none.vt").c_str()), nullptr);
    VoletaCart *cart = kesh_load_voleta_cart(canonical_path.c_str());
    ASSERT_NE(cart, nullptr);
    EXPECT_NE(kesh_save_voleta_cart(cart, (tmp / "none/x.vt").c_str()), 0);
    EXPECT_NE(kesh_save_voleta_cart(nullptr, (tmp / "x.vt").c_str()), 0);
    kesh_destroy_voleta_cart(cart);
}

} // namespace
