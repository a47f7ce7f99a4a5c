// Palette sources: the reader, and the player's own palette against the
// rules it was made by.
#include "framework/gfx.h"
#include "framework/palette_source.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

TEST(PaletteSource, Reader)
{
    // Each case gives the file text, the code the reader must return and the line it must report.
    // Success is 0 for both.
    struct Case {
        const char *name;
        const char *text;
        int result, line;
    };
    // The first case sets index 3 to 0A 0B 0C, that is 10, 11, 12, which is why the check below
    // expects 10 + k at entry 3 only.
    const Case cases[] = {
        {"comments, blank lines, names and CR LF", "  // a comment\r\n\r\n3 0A0b0C name with spaces\r\n",
         0, 0},
        {"a short colour", "0 000000\n1 12345 short\n", KESH_PALETTE_BAD_LINE, 2},
        {"no colour", "\n\n4\n", KESH_PALETTE_BAD_LINE, 3},
        {"an index past 255", "256 ffffff\n", KESH_PALETTE_BAD_LINE, 1},
        {"not hex", "5 gggggg\n", KESH_PALETTE_BAD_LINE, 1},
        {"an index twice", "// c\n7 ffffff\n7 000000\n", KESH_PALETTE_TWICE, 3},
    };
    TempFolder tmp;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write_file(tmp / "p.txt", c.text));
        KeshPalette p;
        // Filling with 0x55 means a zero in any other entry proves the reader cleared the whole
        // palette and did not just leave it as it was.
        std::memset(&p, 0x55, sizeof p);
        // Starting at -1 shows that the reader writes the line number on success too, as 0.
        int line = -1;
        EXPECT_EQ(kesh_read_palette_source((tmp / "p.txt").c_str(), &p, &line), c.result);
        EXPECT_EQ(line, c.line);
        if (c.result == 0) {
            for (int i = 0; i < 256; i++)
                for (int k = 0; k < 3; k++)
                    EXPECT_EQ(p.rgb[i][k], i == 3 ? 10 + k : 0) << i;
        }
    }
    KeshPalette p;
    int line = -1;
    EXPECT_EQ(kesh_read_palette_source((tmp / "none.txt").c_str(), &p, &line),
              KESH_PALETTE_UNREADABLE);
    EXPECT_EQ(line, 0);
}

// SetUp reads the palette at PALETTE_SOURCE again for each test. A non-zero result fails the test
// and reports the offending line.
class PlayerPalette : public ::testing::Test {
protected:
    KeshPalette p;

    void SetUp() override
    {
        int line = 0;
        ASSERT_EQ(kesh_read_palette_source(PALETTE_SOURCE, &p, &line), 0) << "line " << line;
    }
    int channel(int i, int k) const { return p.rgb[i][k]; }
    // The weights add up to 1000, so white (255,255,255) gives 255000 and black 0. The sum is an
    // integer, so the comparisons are exact.
    int brightness(int i) const { return 299 * channel(i, 0) + 587 * channel(i, 1) + 114 * channel(i, 2); }
    // Hue in degrees from the sextant of the largest channel. For a grey, d is 0 and the division
    // gives no meaningful angle.
    double hue(int i) const
    {
        double r = channel(i, 0), g = channel(i, 1), b = channel(i, 2);
        double hi = std::max({r, g, b}), lo = std::min({r, g, b}), d = hi - lo;
        // fmod keeps the red sextant in (-6, 6), and a negative result is wrapped below. For
        // example r=255, g=0, b=51 gives -0.2, then -12 + 360 = 348 degrees.
        double h = hi == r ? std::fmod((g - b) / d, 6.0) : hi == g ? (b - r) / d + 2 : (r - g) / d + 4;
        return h < 0 ? h * 60 + 360 : h * 60;
    }
    double luminance(int i) const
    {
        double sum = 0;
        const double weight[3] = {0.2126, 0.7152, 0.0722};
        for (int k = 0; k < 3; k++) {
            double c = channel(i, k) / 255.0;
            // Turns each 0..255 channel into linear light with the sRGB curve, then weights the
            // channels 0.2126, 0.7152 and 0.0722.
            sum += weight[k] * (c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        return sum;
    }
};

// The 32 indices these tests treat as the console colours: 0..15 and 128..143.
const int console[32] = {0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,
                         11,  12,  13,  14,  15,  128, 129, 130, 131, 132, 133,
                         134, 135, 136, 137, 138, 139, 140, 141, 142, 143};

TEST_F(PlayerPalette, BlackWhiteAndNothingElse)
{
    for (int i = 0; i < 256; i++) {
        bool listed = std::find(console, console + 32, i) != console + 32;
        // Entry 255 must be pure white, and entry 0 plus every unlisted entry must be black.
        // Listed entries other than 0 are not checked here.
        if (i == 255) {
            EXPECT_EQ(brightness(i), 255000) << "the fonts' ink is white";
        } else if (!listed || i == 0) {
            EXPECT_EQ(brightness(i), 0) << i;
        }
    }
}

TEST_F(PlayerPalette, BrightnessFollowsTheDarknessRanks)
{
    // Ordered from darkest to brightest. Each neighbour must be strictly brighter, so two equal
    // entries fail.
    const int order[16] = {0, 1, 5, 2, 4, 3, 13, 8, 12, 11, 14, 6, 9, 10, 15, 7};
    for (int k = 1; k < 16; k++)
        EXPECT_LT(brightness(order[k - 1]), brightness(order[k]))
            << order[k - 1] << " before " << order[k];
}

TEST_F(PlayerPalette, SecondaryPartnersAreDarkerShades)
{
    // The reset secondary palette pairs colour i with the high nibble of
    // its entry.
    const int reset[16] = {0x00, 0x01, 0x12, 0x13, 0x24, 0x15, 0xD6, 0x67,
                           0x48, 0x49, 0x9A, 0x3B, 0xDC, 0x5D, 0x8E, 0xEF};
    // reset[i] >> 4 is the partner of i. Entry 6 holds 0xD6, so colour 13 must be darker than
    // colour 6. The loop starts at 1 because colour 0 pairs with itself.
    for (int i = 1; i < 16; i++)
        EXPECT_LT(brightness(reset[i] >> 4), brightness(i)) << i;
    // Where a pair can share a hue it does (2 and 3 share their partner
    // with 5, 6 and 7 are greys).
    const int same_hue[] = {4, 5, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int i : same_hue) {
        // The smaller of d and 360 - d is the distance around the hue circle, so 350 and 10
        // degrees are 20 apart.
        double d = std::fabs(hue(i) - hue(reset[i] >> 4));
        EXPECT_LE(std::min(d, 360 - d), 30.0) << i << " and " << (reset[i] >> 4);
    }
}

TEST_F(PlayerPalette, TheThirtyTwoColoursAreApart)
{
    for (int a = 0; a < 32; a++)
        for (int b = a + 1; b < 32; b++) {
            // d becomes the largest channel difference of the pair. Each of the 496 pairs must
            // differ by at least 24 in some channel.
            int d = 0;
            for (int k = 0; k < 3; k++)
                d = std::max(d, std::abs(channel(console[a], k) - channel(console[b], k)));
            EXPECT_GE(d, 24) << console[a] << " and " << console[b];
        }
}

TEST_F(PlayerPalette, MessageColoursReadOnBlack)
{
    // Contrast against black is (L + 0.05) / (0 + 0.05), so the 4.5 bar needs a luminance of at
    // least 0.175.
    for (int i : {6, 7, 8, 9, 10})
        EXPECT_GE((luminance(i) + 0.05) / 0.05, 4.5) << i;
}

}  // namespace
