// The exporter's parts: the argument parser, the icon and its shadow, the
// macOS icon file, the icon inside the Windows player, Info.plist and the
// framework folder.
#include "cart/export.h"
#include "cart/export_icon.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "console/state.h"
#include "framework/kesh.h"
#include "framework/mem.h"
#include "framework/pod_file.h"
#include "record/cart.h"
#include "tests/cart/export/export_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

// ---- arguments ----

struct ParseCase {
    const char *name;
    std::string text;
    // False when the text must be refused: the parser then returns null and prints "bad argument".
    bool ok;
    std::vector<std::string> names;
    std::map<char, int> options;  // every other option -1
    // Expected texts of -p and -e; empty when that option is not given.
    std::string p_text, e_text;
};

// The names n1 to nN in order; numbered_names joins them with a space after each.
std::vector<std::string> numbered_list(int n)
{
    std::vector<std::string> out;
    for (int i = 1; i <= n; i++)
        out.push_back(std::string(1, 'n').append(std::to_string(i)));
    return out;
}

std::string numbered_names(int n)
{
    std::string text;
    for (const std::string &name : numbered_list(n))
        text.append(name).append(" ");
    return text;
}

// The cases fix the parser's rules: at most 31 names are kept; a long option keeps its first
// letter; -f, -j, -l, -t and -w are flags set to 1 that take no value, so "x" after -w is a name;
// any other letter takes the next word as its number, even one starting with a dash; a non-numeric
// value gives 0, a too-large one 2147483647, and a missing one leaves -1.
TEST(ExtractParameters, NamesOptionsAndTexts)
{
    // The -e text keeps at most 127 characters and a name at most 1023.
    const std::string long_e(200, 'e');
    const std::string long_name(1100, 'n');
    const ParseCase cases[] = {
        {"sprite icon", "game -i 1 -s 2 -c 0", true, {"game"}, {{'i', 1}, {'s', 2}, {'c', 0}}, "", ""},
        {"size without value", "game -s", true, {"game"}, {}, "", ""},
        {"digit option", "game -1", false, {}, {}, "", ""},
        {"31 names", numbered_names(31), true, numbered_list(31), {}, "", ""},
        {"32nd name ignored", numbered_names(32), true, numbered_list(31), {}, "", ""},
        {"runs of separators", " a,,b  c , d,", true, {"a", "b", "c", "d"}, {}, "", ""},
        {"dash alone", "game -", false, {}, {}, "", ""},
        {"capital option", "game -A 3", false, {}, {}, "", ""},
        {"long option takes its first letter", "-abc 5 game", true, {"game"}, {{'a', 5}}, "", ""},
        {"flags", "game -f -j -l -t -w x", true, {"game", "x"},
         {{'f', 1}, {'j', 1}, {'l', 1}, {'t', 1}, {'w', 1}}, "", ""},
        {"value starting with a dash", "game -i -3", true, {"game"}, {{'i', -3}}, "", ""},
        {"non-numeric value", "game -i x", true, {"game"}, {{'i', 0}}, "", ""},
        {"p and e texts", "game -p 12abc -e readme.txt", true, {"game"}, {{'p', 12}, {'e', 0}},
         "12abc", "readme.txt"},
        {"e cut at 127", "game -e " + long_e, true, {"game"}, {{'e', 0}}, "", long_e.substr(0, 127)},
        {"name cut at 1023", long_name, true, {long_name.substr(0, 1023)}, {}, "", ""},
        {"huge value clamped", "g -s 99999999999", true, {"g"}, {{'s', 2147483647}}, "", ""},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh recorder per case, so the printed lines of one case do not reach the next.
        PrintedLines printed;
        ParamList *p = extract_parameters(c.text.c_str());
        if (!c.ok) {
            EXPECT_EQ(p, nullptr);
            // A refused text prints exactly one line.
            EXPECT_EQ(printed.texts(), std::vector<std::string>{"bad argument"});
            continue;
        }
        // Every accepted text gives the address of the single global param_list0, so each call
        // reuses the same list.
        ASSERT_EQ(p, &param_list0);
        EXPECT_TRUE(printed.lines.empty());
        std::vector<std::string> names(p->names, p->names + p->name_count);
        EXPECT_EQ(names, c.names);
        // All 256 letters are checked, so a letter set by mistake fails as well as a missing one.
        for (int letter = 0; letter < 256; letter++) {
            auto it = c.options.find((char)letter);
            EXPECT_EQ(p->options[letter], it == c.options.end() ? -1 : it->second) << (char)letter;
        }
        // -p keeps its whole word even where the number stops early: "12abc" gives option 12 and
        // text "12abc".
        EXPECT_EQ(std::string(p->p_text), c.p_text);
        EXPECT_EQ(std::string(p->e_text), c.e_text);
    }
}

// ---- icon ----

// A sampled icon pixel: the colour it shows (0 for transparent).
struct Sample {
    int x, y;
    int colour;  // -1: transparent (the pixel is 0)
};

struct IconCase {
    const char *args;
    // When set, the cart gets a 128x128 8-bit label before the icon is made.
    bool label;
    std::vector<Sample> samples;
};

// A transparent sample expects the pixel to be 0; any other expects the opaque palette colour.
uint32_t expected_pixel(int colour)
{
    return colour < 0 ? 0u : opaque_colour(colour);
}

// Worked through the first case: with -i 1 -s 2, icon pixel (64, 15) is 56 and 7 pixels into the
// block, which at 7 icon pixels per sheet pixel is offset (8, 1) from sprite 1's corner (8, 0).
// That is sheet pixel (16, 1) in sprite 2, so colour 3. For sprites, colour 0 shows as transparent
// even without -c.
TEST(ExportIcon, SpriteBlocksAndLabels)
{
    // Sprite k shows colour 1 + k % 15 with a transparent top-left corner.
    const IconCase cases[] = {
        // 16x16 block at (8, 0), border 8: each sheet pixel 7 icon pixels.
        {"g -i 1 -s 2", false,
         {{7, 7, -1}, {8, 8, -1}, {15, 8, 2}, {64, 15, 3}, {70, 70, -1}, {71, 71, 4},
          {119, 119, 4}, {120, 120, -1}, {0, 64, -1}}},
        // One sprite, border 8: 14 pixels each.
        {"g -i 0", false, {{8, 8, -1}, {21, 21, -1}, {22, 8, 1}, {119, 119, 1}, {120, 64, -1}}},
        // Size 3, border 4: 5 pixels each.
        {"g -i 17 -s 3", false,
         {{3, 3, -1}, {4, 4, -1}, {9, 4, 3}, {44, 44, -1}, {123, 123, 7}, {124, 124, -1}}},
        // Size 4 fills the icon.
        {"g -i 0 -s 4", false, {{0, 0, -1}, {4, 0, 1}, {32, 32, -1}, {36, 32, 3}, {127, 127, 7}}},
        // Size 5, border 4: 3 pixels each.
        {"g -i 0 -s 5", false, {{3, 3, -1}, {4, 4, -1}, {7, 4, 1}, {123, 123, 9}, {124, 4, -1}}},
        {"g -i 0 -s 8", false, {{8, 8, -1}, {10, 8, 1}, {119, 119, 15}, {120, 120, -1}}},
        {"g -i 0 -s 16", false, {{8, 8, -1}, {10, 8, 1}, {119, 119, 1}, {7, 119, -1}}},
        // Colour 2 (sprite 1) transparent.
        {"g -i 1 -s 2 -c 2", false, {{15, 8, -1}, {64, 15, 3}, {71, 71, 4}}},
        // The label: nothing transparent without -c.
        {"g", true, {{0, 0, 0}, {8, 0, 1}, {127, 127, 14}}},
        {"g -c 1", true, {{0, 0, 0}, {8, 0, -1}, {0, 8, -1}, {16, 0, 2}}},
        // -s 0 leaves the sprites for the label.
        {"g -i 1 -s 0", true, {{0, 0, 0}, {8, 0, 1}}},
        // Past the sheet's right and bottom edges reads colour 0.
        {"g -i 255 -s 2", false, {{8, 8, -1}, {15, 8, 1}, {64, 15, -1}, {15, 64, -1}}},
        // Left of the sheet: all colour 0.
        {"g -i -3", false, {{8, 8, -1}, {60, 60, -1}, {119, 119, -1}}},
    };
    for (const IconCase &c : cases) {
        SCOPED_TRACE(c.args);
        VoletaCart *cart = sheet_cart();
        if (c.label) {
            cart->label = kesh_create_bitmap(128, 128, 8);
            // Label colours run in diagonal bands of 8x8 blocks: (127, 127) gets (15 + 15) % 16 =
            // 14, the colour its sample expects.
            for (int y = 0; y < 128; y++)
                for (int x = 0; x < 128; x++)
                    cart->label->rows[y][x] = (uint8_t)((x / 8 + y / 8) % 16);
        }
        KeshBitmap *icon = blank_icon();
        ((uint32_t *)icon->rows[5])[5] = 0x12345678;  // cleared first
        // Every argument text here parses; the assertion stops the case before a null list is
        // used.
        ParamList *p = extract_parameters(c.args);
        ASSERT_NE(p, nullptr);
        make_export_icon(p, cart, &test_palette(), icon);
        for (const Sample &s : c.samples)
            EXPECT_EQ(((uint32_t *)icon->rows[s.y])[s.x], expected_pixel(s.colour))
                << s.x << "," << s.y;
        // Every pixel is opaque or wholly 0.
        int mixed = 0;
        // A pixel's alpha is its top byte; a pixel counts as mixed when it is neither 0 nor at
        // alpha 0xFF.
        for (int i = 0; i < 128 * 128; i++) {
            uint32_t v = ((uint32_t *)icon->pixels)[i];
            mixed += v != 0 && v >> 24 != 0xFF;
        }
        EXPECT_EQ(mixed, 0);
        kesh_destroy_bitmap(icon);
        kesh_destroy_voleta_cart(cart);
    }
}

// Sizes above 16 behave as 16: the two icons must match byte for byte.
TEST(ExportIcon, HugeSizeIsSixteenSprites)
{
    VoletaCart *cart = sheet_cart();
    KeshBitmap *a = blank_icon(), *b = blank_icon();
    make_export_icon(extract_parameters("g -i 0 -s 100000"), cart, &test_palette(), a);
    make_export_icon(extract_parameters("g -i 0 -s 16"), cart, &test_palette(), b);
    // 128 x 128 pixels of 4 bytes: the whole icon.
    EXPECT_EQ(std::memcmp(a->pixels, b->pixels, 128 * 128 * 4), 0);
    kesh_destroy_bitmap(a);
    kesh_destroy_bitmap(b);
    kesh_destroy_voleta_cart(cart);
}

// ---- shadow ----

uint32_t &pixel(KeshBitmap *b, int x, int y)
{
    // Returns a reference into the bitmap's row as 32-bit pixels, so the tests both read and set
    // pixels through it.
    return ((uint32_t *)b->rows[y])[x];
}

// generate_shadow must leave opaque pixels as they were and give every other pixel pure black at
// an alpha of at most 80.
TEST(ExportShadow, FallsDownRightSoftAndBlack)
{
    struct Shape {
        const char *name;
        std::vector<std::pair<int, int>> opaque;
    };
    // A 20x20 opaque square with one clear pixel at (50, 50) inside, so a pixel surrounded by
    // opaque ones is covered too.
    std::vector<std::pair<int, int>> square;
    for (int y = 40; y < 60; y++)
        for (int x = 40; x < 60; x++)
            if (!(x == 50 && y == 50))
                square.emplace_back(x, y);
    const Shape shapes[] = {
        {"one pixel", {{20, 20}}},
        {"corner pixel", {{0, 0}}},
        {"square with a hole", square},
    };
    for (const Shape &s : shapes) {
        SCOPED_TRACE(s.name);
        KeshBitmap *icon = blank_icon();
        // A distinct colour per pixel, so any change to an opaque pixel shows: (20, 20) gets
        // 0xFF001414.
        for (auto [x, y] : s.opaque)
            pixel(icon, x, y) = 0xFF000000u | (uint32_t)(x * 256 + y);
        generate_shadow(icon);
        for (auto [x, y] : s.opaque)
            EXPECT_EQ(pixel(icon, x, y), 0xFF000000u | (uint32_t)(x * 256 + y));
        uint32_t darkest = 0;
        for (int y = 0; y < 128; y++)
            for (int x = 0; x < 128; x++) {
                uint32_t v = pixel(icon, x, y);
                // Opaque pixels are skipped; the rest must be shadow: black, with alpha at most
                // 80.
                if (v >> 24 == 0xFF)
                    continue;
                EXPECT_LE(v >> 24, 80u);
                EXPECT_EQ(v & 0xFFFFFF, 0u);
                darkest = std::max(darkest, v >> 24);
            }
        // Some shadow must appear for every shape, even the pixel at the corner (0, 0).
        EXPECT_GT(darkest, 0u);
        // Nothing beyond the reach of the samples.
        EXPECT_EQ(pixel(icon, 127, 127), 0u);
        kesh_destroy_bitmap(icon);
    }
    // An isolated pixel: the darkest shadow is centred two pixels down and
    // right (its four neighbours weigh the same as the centre).
    KeshBitmap *icon = blank_icon();
    pixel(icon, 20, 20) = 0xFFFFFFFF;
    generate_shadow(icon);
    uint32_t darkest = 0;
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++)
            if (pixel(icon, x, y) >> 24 != 0xFF)
                darkest = std::max(darkest, pixel(icon, x, y) >> 24);
    EXPECT_EQ(pixel(icon, 22, 22) >> 24, darkest);
    for (auto [x, y] : {std::pair{21, 22}, {23, 22}, {22, 21}, {22, 23}})
        EXPECT_EQ(pixel(icon, x, y) >> 24, darkest);
    // The diagonal neighbour and the pixel left of the source are lighter than the peak.
    EXPECT_LT(pixel(icon, 21, 21) >> 24, darkest);
    EXPECT_LT(pixel(icon, 19, 20) >> 24, darkest);
    EXPECT_EQ(pixel(icon, 16, 16), 0u);  // up and left: outside the samples
    // Eight pixels down and right is beyond the samples as well.
    EXPECT_EQ(pixel(icon, 28, 28), 0u);
    EXPECT_EQ(pixel(icon, 60, 20), 0u);
    kesh_destroy_bitmap(icon);
}

// ---- ICNS ----

uint32_t be32(const std::string &b, size_t at)
{
    // Reads a big-endian 32-bit value; each byte is taken unsigned before shifting, so a byte
    // above 0x7F does not sign-extend.
    return (uint32_t)(uint8_t)b[at] << 24 | (uint32_t)(uint8_t)b[at + 1] << 16 |
           (uint32_t)(uint8_t)b[at + 2] << 8 | (uint8_t)b[at + 3];
}

// Alpha 0x80 for most pixels, full at (5, 3) and zero at (0, 0), so each kind of alpha shows in
// the mask.
TEST(ExportIcns, HeaderPlanesAndMask)
{
    TempFolder tmp;
    KeshBitmap *icon = blank_icon();
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++)
            pixel(icon, x, y) = 0x80AABBCC;
    pixel(icon, 5, 3) = 0xFF112233;
    pixel(icon, 0, 0) = 0x00445566;
    // save_icns gives 0 on success and 1 when the file cannot be written.
    ASSERT_EQ(save_icns(icon, (tmp / "a.icns").c_str()), 0);
    std::string b = read_file(tmp / "a.icns");
    // The length for a 128x128 icon: an 8-byte file header, the 49548-byte it32 chunk and the
    // 16392-byte t8mk chunk, 8 + 49548 + 16392 = 65948.
    ASSERT_EQ(b.size(), 65948u);
    EXPECT_EQ(b.substr(0, 4), "icns");
    EXPECT_EQ(be32(b, 4), 65948u);
    EXPECT_EQ(b.substr(8, 4), "it32");
    // 8 bytes of chunk header, 4 zero bytes and three planes of 16512 bytes: 8 + 4 + 3 x 16512 =
    // 49548.
    EXPECT_EQ(be32(b, 12), 49548u);
    EXPECT_EQ(be32(b, 16), 0u);
    EXPECT_EQ(b.substr(49556, 4), "t8mk");
    // 8 bytes of chunk header and one alpha byte per pixel: 8 + 128 x 128 = 16392.
    EXPECT_EQ(be32(b, 49560), 16392u);
    // Each row of a colour plane takes 129 bytes, a 0x7F control byte and then 128 values; the red
    // plane comes first, then green, then blue.
    const size_t plane = 128 * 129;
    for (int p = 0; p < 3; p++)
        for (int row = 0; row < 128; row++)
            ASSERT_EQ((uint8_t)b[20 + p * plane + row * 129], 0x7F) << p << " " << row;
    // Pixel (5, 3) in the red plane: data starts at 20, row 3 starts 3 x 129 later, 1 skips its
    // control byte, and 5 is x.
    size_t at = 20 + 3 * 129 + 1 + 5;
    EXPECT_EQ((uint8_t)b[at], 0x11);
    EXPECT_EQ((uint8_t)b[at + plane], 0x22);
    EXPECT_EQ((uint8_t)b[at + 2 * plane], 0x33);
    // A wholly transparent pixel keeps its colour in the planes: (0, 0) still has red 0x44.
    EXPECT_EQ((uint8_t)b[20 + 1], 0x44);
    // Mask data starts after the t8mk chunk's 8-byte header, at 49556 + 8 = 49564, with 128 bytes
    // per row and no control bytes.
    EXPECT_EQ((uint8_t)b[49564 + 3 * 128 + 5], 0xFF);
    EXPECT_EQ((uint8_t)b[49564 + 0], 0x00);
    EXPECT_EQ((uint8_t)b[49564 + 1], 0xFF);  // alpha 0x80
    // Any icon gives the same length; a folder that does not exist fails.
    EXPECT_EQ(save_icns(icon, (tmp / "none/a.icns").c_str()), 1);
    kesh_destroy_bitmap(icon);
}

// ---- Windows icon ----

const uint8_t MARKER[16] = {0xE8, 0xF1, 0xFF, 0xFF, 0xE8, 0xF1, 0xFF, 0xFF,
                            0x9C, 0x76, 0x83, 0xFF, 0x9C, 0x76, 0x83, 0xFF};

// A fake exe of size bytes, with the 16-byte marker copied at each listed offset.
struct ExeCase {
    const char *name;
    int size;
    std::vector<int> markers;
    int block;  // where the icon goes; -1 when the bytes stay
};

// The expected rule: the 65536-byte icon block starts 14632 bytes before the first marker and must
// lie wholly inside the exe. A marker at 14631 would put it at -1, and the no-room case is one
// byte short of block + 65536, so both fail; with two markers only the first counts.
TEST(ExportWindowsIcon, BlockBeforeTheFirstMarker)
{
    const ExeCase cases[] = {
        {"marker at 14632", 14632 + 65536, {14632}, 0},
        {"marker far in", 100000 - 14632 + 65536 + 50, {100000}, 100000 - 14632},
        {"two markers", 90000, {20000, 30000}, 20000 - 14632},
        {"marker at 14631", 90000, {14631}, -1},
        {"no room after the marker", 20000 - 14632 + 65535, {20000}, -1},
        {"no marker", 90000, {}, -1},
    };
    KeshBitmap *icon = blank_icon();
    // Alpha 0xA5, red x ^ y, green y, blue x, so each pixel's place can be read back from its
    // bytes.
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++)
            pixel(icon, x, y) = 0xA5000000u | (uint32_t)(x ^ y) << 16 | (uint32_t)y << 8 | (uint32_t)x;
    for (const ExeCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::string before(c.size, '\0');
        // Filler bytes that vary along the buffer, so a changed byte outside the block would show.
        for (int i = 0; i < c.size; i++)
            before[i] = (char)(i * 31 % 251);
        for (int m : c.markers)
            std::memcpy(before.data() + m, MARKER, 16);
        KeshStream *exe = kesh_create_buffer(c.size);
        cbuffer_add_data(exe, before.data(), c.size);
        FILE *log = std::tmpfile();
        // The injector's messages go to kesh_state.log_file; it is reset before the file is
        // closed, so nothing later writes to a closed file.
        kesh_state.log_file = log;
        int result = inject_windows_icon(icon, exe);
        kesh_state.log_file = nullptr;
        // Flushed and rewound so that the read starts at the first byte logged.
        std::fflush(log);
        std::rewind(log);
        char text[256] = {};
        // At most 255 bytes are read, leaving the zeroed last byte in place.
        size_t got = std::fread(text, 1, sizeof text - 1, log);
        std::fclose(log);
        std::string logged(text, got);
        std::string after((const char *)exe->data, (size_t)exe->size);
        // Injection never changes the exe's length.
        ASSERT_EQ(after.size(), before.size());
        if (c.block < 0) {
            EXPECT_EQ(result, 1);
            EXPECT_TRUE(after == before);
            EXPECT_NE(logged.find("export: couldn't find icon in exe\n"), std::string::npos) << logged;
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(logged, "");
            // Bytes before the block, and from block + 65536 on, must be unchanged.
            EXPECT_TRUE(after.compare(0, c.block, before, 0, c.block) == 0);
            size_t end = (size_t)c.block + 65536;
            EXPECT_TRUE(after.compare(end, std::string::npos, before, end, std::string::npos) == 0);
            // Bottom row first, blue, green, red, alpha.
            auto at = [&](int x, int y) {
                // Rows are stored bottom-up at 512 bytes each, 128 pixels of 4 bytes. For (3, 0),
                // the top row, the offset is block + 127 x 512 + 12, holding blue 3, green 0, red
                // 3 ^ 0 = 3 and alpha 0xA5.
                size_t o = (size_t)c.block + (size_t)(127 - y) * 512 + (size_t)x * 4;
                return std::vector<int>{(uint8_t)after[o], (uint8_t)after[o + 1],
                                        (uint8_t)after[o + 2], (uint8_t)after[o + 3]};
            };
            EXPECT_EQ(at(0, 127), (std::vector<int>{0, 127, 127, 0xA5}));
            EXPECT_EQ(at(3, 0), (std::vector<int>{3, 0, 3, 0xA5}));
            EXPECT_EQ(at(127, 64), (std::vector<int>{127, 64, 127 ^ 64, 0xA5}));
        }
        kesh_fclose(exe);
    }
    kesh_destroy_bitmap(icon);
}

// ---- Info.plist ----

TEST(ExportPlist, GoldenTextAndEscapes)
{
    TempFolder tmp;
    // 0 on success; the text for "game" must match the golden file byte for byte.
    ASSERT_EQ(create_plist_file((tmp / "Info.plist").c_str(), "game"), 0);
    EXPECT_EQ(read_file(tmp / "Info.plist"), read_file(EXPORT_FIXTURES "/Info.plist.golden"));
    // A name holding all five XML special characters; each must be escaped both in the plain
    // string and in the identifier that carries it.
    ASSERT_EQ(create_plist_file((tmp / "Info2.plist").c_str(), "a&b<c>\"d'"), 0);
    std::string text = read_file(tmp / "Info2.plist");
    EXPECT_NE(text.find("\t<string>a&amp;b&lt;c&gt;&quot;d&apos;</string>\n"), std::string::npos);
    EXPECT_NE(text.find("\t<string>com.voleta_author.a&amp;b&lt;c&gt;&quot;d&apos;</string>\n"),
              std::string::npos);
    // No unescaped copy of the name may remain anywhere.
    EXPECT_EQ(text.find("a&b"), std::string::npos);
    // A folder that does not exist makes it return 1.
    EXPECT_EQ(create_plist_file((tmp / "none/Info.plist").c_str(), "game"), 1);
}

// ---- framework folder ----

void add_item(KeshPod *pod, const std::string &name, const std::string &bytes)
{
    // The buffer gets room for at least 4 bytes; an empty item has no data added at all.
    KeshStream *s = kesh_create_buffer(std::max<int>(4, (int)bytes.size()));
    if (!bytes.empty())
        cbuffer_add_data(s, bytes.data(), (int)bytes.size());
    // The name is cut to fit the stream's name field.
    std::snprintf(s->name, sizeof s->name, "%s", name.c_str());
    cpod_add_item(pod, KESH_ITEM_FILE, s);
}

// Items under "F/" must be written three times: into the framework folder itself and into
// Versions/A and Versions/Current, with the framework folder alone leaving out _CodeSignature.
// "a", with no slash, is written nowhere. The expected lines show the first path part dropped:
// "x/../../evil" is refused as "../../evil" and "x//abs" as "/abs", once per pass.
TEST(ExportFramework, ThreePassesInsideTheFolder)
{
    TempFolder tmp;
    std::string fw = tmp / "app/SDL2.framework/";
    std::filesystem::create_directories(fw);
    KeshPod *pod = kesh_create_pod(16);
    add_item(pod, "F/Resources", "");
    add_item(pod, "F/Resources/Info.plist", "plist");
    // Lengths of 1048577 and exactly 1048576 bytes, one on either side of 1 MiB, must come through
    // whole.
    add_item(pod, "F/SDL2", std::string(1048577, 'x'));
    add_item(pod, "F/Headers.h", std::string(1048576, 'h'));
    add_item(pod, "F/_CodeSignature", "");
    add_item(pod, "F/_CodeSignature/CodeResources", "sig");
    add_item(pod, "x/../../evil", "evil");
    add_item(pod, "x//abs", "abs");
    add_item(pod, "a", "one");
    KeshStream *stream = kesh_create_buffer(4096);
    ASSERT_EQ(kesh_save_pod_file(nullptr, pod, stream), 0);
    kesh_destroy_pod(pod);
    // Recording starts only here, so just the lines printed by save_osx_framework are counted.
    PrintedLines printed;
    // The result must be 6, the same as the refusal lines counted at the end: two refused items in
    // each of three passes.
    EXPECT_EQ(save_osx_framework(fw.c_str(), stream), 6);
    kesh_fclose(stream);

    std::map<std::string, std::string> tree = folder_contents(tmp.path());
    std::map<std::string, std::string> want = {
        {"app", "/"},
        {"app/SDL2.framework", "/"},
        {"app/SDL2.framework/Resources", "/"},
        {"app/SDL2.framework/Resources/Info.plist", "plist"},
        {"app/SDL2.framework/SDL2", std::string(1048577, 'x')},
        {"app/SDL2.framework/Headers.h", std::string(1048576, 'h')},
        {"app/SDL2.framework/Versions", "/"},
    };
    for (const char *v : {"A", "Current"}) {
        std::string base = std::string("app/SDL2.framework/Versions/") + v;
        want[base] = "/";
        want[base + "/Resources"] = "/";
        want[base + "/Resources/Info.plist"] = "plist";
        want[base + "/SDL2"] = std::string(1048577, 'x');
        want[base + "/Headers.h"] = std::string(1048576, 'h');
        want[base + "/_CodeSignature"] = "/";
        want[base + "/_CodeSignature/CodeResources"] = "sig";
    }
    // The tree must match exactly, so any extra file or folder, such as a copy of "a", fails.
    EXPECT_TRUE(tree == want);
    for (const auto &[path, bytes] : tree)
        if (path.find("evil") != std::string::npos || path.find("abs") != std::string::npos)
            ADD_FAILURE() << path;
    EXPECT_FALSE(std::filesystem::exists(tmp / "evil"));
    EXPECT_FALSE(std::filesystem::exists("/abs"));
    // SDL2 must be written with mode 0755 in each place checked, and Headers.h must not.
    EXPECT_EQ(file_mode(fw + "SDL2"), 0755);
    EXPECT_EQ(file_mode(fw + "Versions/Current/SDL2"), 0755);
    EXPECT_NE(file_mode(fw + "Headers.h"), 0755);
    EXPECT_NE(file_mode(fw + "Versions/A/Headers.h"), 0755);
    int refused = 0;
    for (const auto &line : printed.texts())
        refused += line == "could not write ../../evil" || line == "could not write /abs";
    EXPECT_EQ(refused, 6);
}

// A stream that is not a pod makes save_osx_framework return 1 and create nothing in the folder.
TEST(ExportFramework, NoPodWritesNothing)
{
    TempFolder tmp;
    KeshStream *s = kesh_create_buffer(16);
    cbuffer_add_data(s, "not a pod", 9);
    EXPECT_EQ(save_osx_framework((tmp.path() + "/").c_str(), s), 1);
    EXPECT_TRUE(folder_contents(tmp.path()).empty());
    kesh_fclose(s);
}

} // namespace
