// Forum text codes: the writers' texts worked by hand, writer then reader
// equal, the readers' checks of texts that do not back their headers, and
// the file conversions with their write failures.
#include "cart/forum_code.h"
#include "console/mem.h"
#include "framework/gfx.h"
#include "record/cart.h"
#include "tests/cart/cart_fixture.h"
#include "tests/support/child.h"
#include "tests/support/console_state.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

std::string text_of_sfxes(VoletaCart *cart, int count)
{
    // The writer fills a 64 KiB buffer, and the string is taken up to its first zero byte.
    std::vector<char> buffer(1 << 16);
    convert_sfxes_to_bbs_code(cart, count, buffer.data(), 0);
    return buffer.data();
}

std::string text_of_patterns(VoletaCart *cart, int count)
{
    std::vector<char> buffer(1 << 16);
    convert_patterns_to_bbs_code(cart, count, buffer.data(), 0);
    return buffer.data();
}

std::string text_of_bitmap(KeshBitmap *b)
{
    // The buffer is filled with 'x', so an empty result can only mean the writer itself put a zero
    // at the start.
    std::vector<char> buffer(2 * 255 * 255 + 64, 'x');
    convert_bmp_to_bbs_code(b, buffer.data(), 0);
    return buffer.data();
}

// The 136 digits of sfx n as console memory shows it.
std::string sfx_digits(VoletaCart *cart, int n)
{
    std::string out;
    char two[3];
    for (int i = 0; i < 68; i++) {
        // Each sfx takes 68 bytes of console memory starting at 0x3200. For example, sfx 5 starts
        // at 0x3200 + 340 = 0x3354. Each byte becomes two hex digits, giving the 136.
        std::snprintf(two, sizeof two, "%02x", voleta_peek(nullptr, cart, 0x3200 + 68 * n + i));
        out += two;
    }
    return out;
}

// The two sides are compared by their memory images, so an sfx can be checked against one with a
// different index.
bool same_sfx(VoletaCart *a, int i, VoletaCart *b, int j)
{
    return sfx_digits(a, i) == sfx_digits(b, j);
}

class ForumCode : public ConsoleTest {};

TEST_F(ForumCode, SoundTextsWorkedByHand)
{
    VoletaCart *cart = fixture_cart();
    // sfx 5 alone, renumbered to 0 as the editor's copy does.
    VoletaCart *clip = kesh_create_voleta_cart();
    clip->sfx[0] = cart->sfx[5];
    // The header is two hex bytes: 01 sfx and 00 pattern groups. Each sfx record is then its
    // two-digit index, here 00, followed by its 136 digits.
    EXPECT_EQ(text_of_sfxes(clip, 1), "[sfx]0100" "00" + sfx_digits(cart, 5) + "[/sfx]");

    // Every channel off: no sound effect, P pattern groups.
    VoletaCart *song = kesh_create_voleta_cart();
    for (int c = 0; c < 4; c++)
        song->music[0][c] = song->music[1][c] = 0x41 + c;
    song->pattern_flags[1] = 0x13;  // only the low four bits are written
    // Header 0002 means no sfx records and two groups. Each group is the four channel bytes 41 42
    // 43 44 followed by one flags digit: 0 for pattern 0, and 3 from 0x13 for pattern 1.
    EXPECT_EQ(text_of_patterns(song, 2), "[sfx]0002" "414243440" "414243443" "[/sfx]");

    // sfx 12 uses instrument 3: 3 comes first; 0x41 is written, not listed.
    song->music[0][0] = 12;
    song->sfx[12].notes[4][NOTE_CUSTOM] = 0x80;
    song->sfx[12].notes[4][NOTE_WAVEFORM] = 3;
    // Header 0201 means two sfx records and one group. The note with NOTE_CUSTOM set uses waveform
    // 3 as an instrument, so sfx 3 is listed before sfx 12 (0c), which uses it. The group then
    // starts with 0c.
    EXPECT_EQ(text_of_patterns(song, 1), "[sfx]0201" "03" + sfx_digits(song, 3) + "0c" +
                                             sfx_digits(song, 12) + "0c4243440" "[/sfx]");
    kesh_destroy_voleta_cart(song);
    kesh_destroy_voleta_cart(clip);
    kesh_destroy_voleta_cart(cart);
}

TEST_F(ForumCode, SoundTextsReadBackEqual)
{
    VoletaCart *cart = fixture_cart();
    VoletaCart *back = convert_bbs_code_to_song(text_of_sfxes(cart, 64).c_str());
    ASSERT_NE(back, nullptr);
    for (int n = 0; n < 64; n++)
        EXPECT_TRUE(same_sfx(cart, n, back, n)) << n;
    // The reader stores how many sfx and how many pattern groups it read in two sprite_flags
    // slots.
    EXPECT_EQ(back->sprite_flags[CLIP_SFX_COUNT], 64);
    EXPECT_EQ(back->sprite_flags[CLIP_PATTERN_COUNT], 0);
    kesh_destroy_voleta_cart(back);

    // Patterns with their sound effects and custom instruments.
    for (int p = 0; p < 3; p++)
        for (int c = 0; c < 4; c++)
            cart->music[p][c] = (p * 4 + c) * 5 % 64;
    // 0x44 is not below 64, so it names no sfx and none is listed for it.
    cart->music[2][3] = 0x44;
    // The "junk " in front checks that the reader looks for the tag anywhere in the text, not only
    // at its start.
    back = convert_bbs_code_to_song(("junk " + text_of_patterns(cart, 3)).c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->sprite_flags[CLIP_SFX_COUNT], 64);
    EXPECT_EQ(back->sprite_flags[CLIP_PATTERN_COUNT], 3);
    for (int p = 0; p < 3; p++) {
        for (int c = 0; c < 4; c++) {
            EXPECT_EQ(back->music[p][c], cart->music[p][c]);
            int s = cart->music[p][c];
            // Only channel bytes below 64 name an sfx. Custom notes add their waveform's sfx as an
            // instrument, which must come back equal too.
            if (s < 64) {
                EXPECT_TRUE(same_sfx(cart, s, back, s)) << s;
                for (int k = 0; k < 32; k++)
                    if (cart->sfx[s].notes[k][NOTE_CUSTOM]) {
                        int inst = cart->sfx[s].notes[k][NOTE_WAVEFORM];
                        EXPECT_TRUE(same_sfx(cart, inst, back, inst)) << inst;
                    }
            }
        }
        // Only the low four bits of a pattern's flags survive the text.
        EXPECT_EQ(back->pattern_flags[p], cart->pattern_flags[p] & 15);
    }
    kesh_destroy_voleta_cart(back);
    kesh_destroy_voleta_cart(cart);
}

TEST_F(ForumCode, SoundReaderChecksItsText)
{
    // A record is the index 00 followed by 136 digits of 'A'. It is the shortest full sfx, and the
    // "digit missing" case cuts it to 137 characters.
    std::string sfx0 = "00" + std::string(136, 'A');  // upper case is read
    std::string group = "414243440";
    struct Case {
        const char *name;
        std::string text;
        bool read;
        int sfx_count, pattern_count;
    } cases[] = {
        {"no tag", "0100" + sfx0, false, 0, 0},
        {"short header", "[sfx]01", false, 0, 0},
        {"non-hex header", "[sfx]0g00", false, 0, 0},
        {"one sfx", "[sfx]0100" + sfx0 + "[/sfx]", true, 1, 0},
        {"a digit missing in the sfx", "[sfx]0100" + sfx0.substr(0, 137), false, 0, 0},
        {"a non-hex number", "[sfx]0100zz" + std::string(136, '0'), false, 0, 0},
        {"a pattern's flags digit missing", "[sfx]0001" + group.substr(0, 8), false, 0, 0},
        {"a channel digit missing", "[sfx]0001" + group.substr(0, 3), false, 0, 0},
        {"a pattern", "[sfx]0001" + group, true, 64, 1},
        {"N above 64 (the text backs it)", "[sfx]4100" + [&] {
             std::string s;
             for (int i = 0; i < 0x41; i++)
                 s += sfx0;
             return s;
         }(), true, 64, 0},
        {"P above 64", "[sfx]0042" + [&] {
             std::string s;
             for (int i = 0; i < 0x42; i++)
                 s += group;
             return s;
         }(), true, 64, 64},
        {"text shorter than the tag", "[sf", false, 0, 0},
    };
    for (const Case &c : cases) {
        VoletaCart *cart = convert_bbs_code_to_song(c.text.c_str());
        EXPECT_EQ(cart != nullptr, c.read) << c.name;
        if (!cart)
            continue;
        EXPECT_EQ(cart->sprite_flags[CLIP_SFX_COUNT], c.sfx_count) << c.name;
        EXPECT_EQ(cart->sprite_flags[CLIP_PATTERN_COUNT], c.pattern_count) << c.name;
        kesh_destroy_voleta_cart(cart);
    }
    // A null text gives no cart.
    EXPECT_EQ(convert_bbs_code_to_song(nullptr), nullptr);
}

TEST_F(ForumCode, PicturesBothWays)
{
    // Text before the tag is skipped. Width 02 and height 02 come next, then one hex digit per
    // pixel, row by row: 1, f (15), 0, a (10).
    KeshBitmap *b = convert_bbs_code_to_bmp("see [gfx]02021f0a[/gfx]");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->width, 2);
    EXPECT_EQ(b->height, 2);
    EXPECT_EQ(b->rows[0][0], 1);
    EXPECT_EQ(b->rows[0][1], 15);
    EXPECT_EQ(b->rows[1][0], 0);
    EXPECT_EQ(b->rows[1][1], 10);
    EXPECT_EQ(text_of_bitmap(b), "[gfx]02021f0a[/gfx]");
    kesh_destroy_bitmap(b);

    std::mt19937 rng(5);
    // 255 is the largest size two header digits can hold, so 255x255 is the largest picture. The
    // next block shows 256 refused.
    for (auto [w, h] : {std::pair{1, 1}, {255, 3}, {255, 255}}) {
        KeshBitmap *picture = kesh_create_bitmap(w, h, 8);
        for (int i = 0; i < w * h; i++)
            picture->pixels[i] = uint8_t(rng());  // high bits are not written
        KeshBitmap *back = convert_bbs_code_to_bmp(text_of_bitmap(picture).c_str());
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(back->width, w);
        ASSERT_EQ(back->height, h);
        for (int i = 0; i < w * h; i++)
            ASSERT_EQ(back->pixels[i], picture->pixels[i] & 15) << w << "x" << h << " " << i;
        kesh_destroy_bitmap(back);
        kesh_destroy_bitmap(picture);
    }

    // A 256-wide picture is refused: the empty text, nothing on the clipboard.
    KeshBitmap *wide = kesh_create_bitmap(256, 1, 8);
    EXPECT_EQ(text_of_bitmap(wide), "");
    kesh_destroy_bitmap(wide);
}

TEST_F(ForumCode, PictureReaderChecksItsText)
{
    struct Case {
        const char *name;
        const char *text;
        int w, h;             // 0: none
        const char *pixels;   // row by row
    } cases[] = {
        {"no tag", "0202", 0, 0, ""},
        {"short header", "[gfx]020", 0, 0, ""},
        {"non-hex header", "[gfx]02x2", 0, 0, ""},
        {"zero width", "[gfx]0002", 0, 0, ""},
        {"zero height", "[gfx]0200", 0, 0, ""},
        {"too many digits", "[gfx]0101ab", 1, 1, "\x0a"},
        {"non-hex pixel", "[gfx]0201zF", 2, 1, "\x00\x0f"},
        {"few digits", "[gfx]02027", 2, 2, "\x07\x00\x00\x00"},
        {"stops at [", "[gfx]02011[2", 2, 1, "\x01\x00"},
    };
    // As the table shows, zero sizes are refused. Extra digits are ignored. A non-hex pixel reads
    // as 0 while "F" reads as 15. Missing pixels are 0. A '[' ends the pixel digits.
    for (const Case &c : cases) {
        KeshBitmap *b = convert_bbs_code_to_bmp(c.text);
        if (!c.w) {
            EXPECT_EQ(b, nullptr) << c.name;
            kesh_destroy_bitmap(b);
            continue;
        }
        ASSERT_NE(b, nullptr) << c.name;
        EXPECT_EQ(std::string((char *)b->pixels, c.w * c.h), std::string(c.pixels, c.w * c.h))
            << c.name;
        kesh_destroy_bitmap(b);
    }
}

TEST_F(ForumCode, FilesThroughHex)
{
    TempFolder tmp;
    std::mt19937 rng(9);
    // The round trip gives back at most the first 1 MiB, so 1 MiB + 1 loses its last byte. Size 0
    // gives just the empty tags.
    for (int size : {0, 1, 1 << 20, (1 << 20) + 1}) {
        std::string bytes(size, 0);
        for (char &b : bytes)
            b = char(rng());
        ASSERT_TRUE(write_file(tmp / "in.bin", bytes));
        ASSERT_EQ(convert_binary_file_to_hex((tmp / "in.bin").c_str(), (tmp / "in.txt").c_str()), 0);
        std::string text = read_file(tmp / "in.txt");
        if (size == 0) {
            EXPECT_EQ(text, "[cart][/cart]");
        }
        ASSERT_EQ(convert_hex_to_binary_file(text.c_str(), (tmp / "out.bin").c_str()), 0);
        EXPECT_EQ(read_file(tmp / "out.bin"), bytes.substr(0, 1 << 20)) << size;
    }
    // A source that cannot be opened returns 1.
    EXPECT_EQ(convert_binary_file_to_hex((tmp / "missing").c_str(), (tmp / "x.txt").c_str()), 1);
    // The reader of the text: tags not checked, odd and non-hex digits.
    EXPECT_EQ(forum_hex_to_bytes("[cart]0aFFz1[/cart]"), std::string("\x0a\xff\x01", 3));
    EXPECT_EQ(forum_hex_to_bytes("[cart]abc"), "\xab");
    EXPECT_EQ(forum_hex_to_bytes("[ca"), "");
    EXPECT_EQ(forum_hex_to_bytes(""), "");
}

TEST_F(ForumCode, FileWriteFailuresKeepTheOldTarget)
{
    TempFolder tmp;
    ASSERT_TRUE(write_file(tmp / "in.bin", std::string(100000, 'x')));
    ASSERT_TRUE(write_file(tmp / "old.txt", "old"));
    fs::create_directory(tmp / "locked");
    ASSERT_TRUE(write_file(tmp / "locked/old.txt", "old"));
    chmod((tmp / "locked").c_str(), 0555);
    // The unprivileged child still reads the source.
    chmod(tmp.path().c_str(), 0755);
    chmod((tmp / "in.bin").c_str(), 0644);
    std::string hex = "[cart]" + std::string(200000, 'a') + "[/cart]";
    struct Case {
        const char *name;
        std::string target;
        ChildLimits limits;
    } cases[] = {
        {"a folder that can not be written", tmp / "locked/old.txt", {true, 0}},
        {"a small file-size limit", tmp / "old.txt", {false, 4096}},
    };
    for (const Case &c : cases) {
        int status = run_in_child(
            [&] {
                int a = convert_binary_file_to_hex((tmp / "in.bin").c_str(), c.target.c_str());
                int b = convert_hex_to_binary_file(hex.c_str(), c.target.c_str());
                // Both converters must report the write failure, with 2 from file-to-hex and 1
                // from hex-to-file, for the child to exit 0.
                return a == 2 && b == 1 ? 0 : 1;
            },
            c.limits);
        EXPECT_EQ(status, 0) << c.name;
        // The target still holds "old" after both failed writes, so neither converter damaged it.
        EXPECT_EQ(read_file(c.target), "old") << c.name;
    }
    chmod((tmp / "locked").c_str(), 0755);
    for (const char *folder : {"", "locked"}) {
        int files = 0;
        for (const fs::directory_entry &e : fs::directory_iterator(tmp / folder))
            files += e.is_regular_file();
        // The top folder should hold exactly in.bin and old.txt, and locked should hold only its
        // old.txt. The folder locked is not a regular file and is not counted.
        EXPECT_EQ(files, folder[0] ? 1 : 2) << folder;  // no temporary file left
    }
}

} // namespace
