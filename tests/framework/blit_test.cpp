// Blits, scaled copies and presentation onto the host screen record.
#include "framework/blit.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/kesh.h"
#include "framework/mem.h"
#include "framework/platform/video.h"
#include "tests/support/grid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The fields follow the order of kesh_clip's out-parameters: source corner, target corner, then
// width and height. The defaulted == lets a whole clipped rectangle be checked in one EXPECT_EQ.
struct Rect {
    int sx, sy, dx, dy, w, h;
    bool operator==(const Rect &) const = default;
};

// Prints every field, so a failed comparison shows the whole rectangle as clipped.
std::ostream &operator<<(std::ostream &o, const Rect &r)
{
    return o << r.sx << "," << r.sy << " -> " << r.dx << "," << r.dy << " " << r.w << "x" << r.h;
}

struct ClipCase {
    const char *name;
    Rect in, out;
};

// A 4 x 4 source onto a 6 x 6 target clipped to 1..4 both ways.
TEST(Blit, ClipBoundsTheSourceBySizeAndTheTargetByClip)
{
    // Each case is traced against the 4 x 4 source and the 1..4 clip. For "target left", dx -1
    // with width 4 loses the two columns left of the clip. The target starts at 1, the source
    // moves from 0 to 2, and the width drops to 2. For "source left", sx -1 moves the target from
    // 2 to 3 and narrows the width from 3 to 2.
    const ClipCase cases[] = {
        {"inside", {0, 0, 2, 2, 2, 2}, {0, 0, 2, 2, 2, 2}},
        {"source left", {-1, 0, 2, 2, 3, 2}, {0, 0, 3, 2, 2, 2}},
        {"source top", {0, -2, 2, 2, 2, 3}, {0, 0, 2, 4, 2, 1}},
        {"source right", {3, 0, 1, 1, 3, 1}, {3, 0, 1, 1, 1, 1}},
        {"source bottom", {0, 2, 1, 1, 1, 5}, {0, 2, 1, 1, 1, 2}},
        {"target left", {0, 0, -1, 1, 4, 1}, {2, 0, 1, 1, 2, 1}},
        {"target top", {0, 0, 1, 0, 1, 4}, {0, 1, 1, 1, 1, 3}},
        {"target right", {0, 0, 3, 1, 4, 1}, {0, 0, 3, 1, 2, 1}},
        {"target bottom", {0, 0, 1, 4, 1, 4}, {0, 0, 1, 4, 1, 1}},
        {"source column past the end", {4, 0, 1, 1, 2, 2}, {4, 0, 1, 1, 2, 0}},
        {"target column past the clip", {0, 0, 5, 1, 2, 2}, {0, 0, 5, 1, 2, 0}},
        {"far left of the clip", {0, 0, INT32_MIN, 1, INT32_MAX, 1}, {0, 0, 1, 1, 0, 1}},
    };
    KeshBitmap *src = kesh_create_bitmap(4, 4, 8);
    KeshBitmap *dst = kesh_create_bitmap(6, 6, 8);
    kesh_set_clip(dst, 1, 1, 5, 5);
    for (const ClipCase &c : cases) {
        Rect r = c.in;
        kesh_clip(src, dst, &r.sx, &r.sy, &r.dx, &r.dy, &r.w, &r.h);
        // An empty result is accepted through either size being zero or negative. Its corner
        // fields are left unchecked because they are not pinned down once nothing is copied.
        if (c.out.w <= 0 || c.out.h <= 0)
            EXPECT_TRUE(r.w <= 0 || r.h <= 0) << c.name << ": " << r;
        else
            EXPECT_EQ(r, c.out) << c.name;
    }
    kesh_destroy_bitmap(src);
    kesh_destroy_bitmap(dst);
}

// Each pixel's value depends on both x and y, so a copy shifted by a row or a column would not
// match. The high byte only has room to show at 32 bits.
KeshBitmap *pattern(int w, int h, int bits)
{
    KeshBitmap *b = kesh_create_bitmap(w, h, bits);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            kesh_putpixel(b, x, y, (uint32_t)(x * 3 + y * 7 + 1) | 0x01000000u);
    return b;
}

TEST(Blit, SameDepthCopiesTheClippedRectangle)
{
    for (int bits : {8, 32}) {
        KeshBitmap *src = pattern(128, 128, bits);
        KeshBitmap *dst = kesh_create_bitmap(128, 128, bits);
        // The target corner at -10,-10 is clipped, so target x,y gets source x+10,y+10 for x and y
        // below 118. The last ten rows and columns keep the 0 that the new bitmap started with.
        kesh_blit(src, dst, 0, 0, -10, -10, 128, 128);
        for (int y = 0; y < 128; y++) {
            for (int x = 0; x < 128; x++) {
                uint32_t expected = x < 118 && y < 118 ? kesh_getpixel(src, x + 10, y + 10) : 0;
                ASSERT_EQ(kesh_getpixel(dst, x, y), expected) << bits << ": " << x << "," << y;
            }
        }
        // Whole rows, from the top or not.
        kesh_blit(src, dst, 0, 0, 0, 0, 128, 128);
        // With the full rectangle from the origin, the target's pixel buffer must match the source
        // byte for byte. The size is 128 x 128 pixels at bits/8 bytes each.
        EXPECT_EQ(std::memcmp(dst->pixels, src->pixels, 128 * 128 * (size_t)bits / 8), 0);
        kesh_clear_bitmap(dst);
        // Source rows 100..127 are the 28 rows left below sy 100. They land on target rows 3..30,
        // so row 31 keeps the cleared 0 although the height asked for 128.
        kesh_blit(src, dst, 0, 100, 0, 3, 128, 128);
        EXPECT_EQ(kesh_getpixel(dst, 5, 3), kesh_getpixel(src, 5, 100));
        EXPECT_EQ(kesh_getpixel(dst, 127, 30), kesh_getpixel(src, 127, 127));
        EXPECT_EQ(kesh_getpixel(dst, 0, 31), 0u);
        // A source column at the source's width changes nothing.
        kesh_clear_bitmap(dst);
        // A source column equal to the width clips to zero width, so nothing is written.
        kesh_blit(src, dst, 128, 0, 0, 0, 10, 10);
        EXPECT_EQ(kesh_getpixel(dst, 0, 0), 0u);
        kesh_destroy_bitmap(src);
        kesh_destroy_bitmap(dst);
    }
}

TEST(Blit, DepthsMeetOnlyUpwardThroughThePalette)
{
    KeshBitmap *src8 = bitmap_of("0c");
    KeshBitmap *dst32 = kesh_create_bitmap(2, 1, 32);
    kesh_blit(src8, dst32, 0, 0, 0, 0, 2, 1);
    const uint32_t *p = (const uint32_t *)dst32->pixels;
    EXPECT_EQ(p[0], 0xFF000000u);  // index 0 is opaque here
    EXPECT_EQ(p[1], 0xFF0C0C0Cu);  // the grey ramp
    // 32-bit onto 8-bit: nothing.
    KeshBitmap *dst8 = bitmap_of("55");
    // A 32-bit source onto an 8-bit target is refused outright, so the target keeps its 5s.
    kesh_blit(dst32, dst8, 0, 0, 0, 0, 2, 1);
    EXPECT_EQ(grid_of(dst8), "55");
    kesh_destroy_bitmap(src8);
    kesh_destroy_bitmap(dst8);
    kesh_destroy_bitmap(dst32);
}

struct StretchCase {
    const char *name;
    const char *source, *target;
    int dx, dy, tw, th, flags;
    const char *result;
};

TEST(Blit, StretchSamplesTheSourceAtSixteenSixteenSteps)
{
    // In "non-integer with overhangs", target columns 0..3 hold source columns 0, 1, 2, 2, and the
    // column at -1 is clipped away. In "halved", the samples land on source columns and rows 1 and
    // 3, which gives 6, 8, e and 1.
    const StretchCase cases[] = {
        {"2x2 doubled", "12\n34", "....\n....\n....\n....", 0, 0, 4, 4, 0,
         "1122\n1122\n3344\n3344"},
        // Steps 3/5 across and 2/3 down; the left overhang skips a sample.
        {"non-integer with overhangs", "123\n456", ".....\n.....\n.....\n.....", -1, 1, 5, 3, 0,
         ".....\n1233.\n1233.\n4566."},
        {"bottom and right overhangs", "12\n34", "...\n...", 1, 1, 4, 4, 0, "...\n.11"},
        {"halved", "1234\n5678\n9abc\ndef1", "...\n...\n...", 0, 0, 2, 2, 0, "68.\ne1.\n..."},
        {"transparent skips index 0", "1.", "9999", 0, 0, 4, 1, 1, "1199"},
        // Each target row keeps its own pixels where the sample is 0.
        {"transparent rows over different rows", "1.", "9999\n8888", 0, 0, 4, 2, 1, "1199\n1188"},
        {"same size opaque is a blit", "1.\n.2", "999\n999", 1, 0, 2, 2, 0, "91.\n9.2"},
        {"same size transparent, clipped at the left", "1.\n.2", "999\n999", -1, 0, 2, 2, 1,
         "999\n299"},
        {"negative size", "12", "..", 0, 0, -2, 1, 0, ".."},
    };
    for (const StretchCase &c : cases) {
        SCOPED_TRACE(c.name);
        KeshBitmap *src = bitmap_of(c.source);
        KeshBitmap *dst = bitmap_of(c.target);
        // The last argument is the flag: 1 skips source index 0 (or blends at 32 bits), and 0
        // copies every sample as it is.
        kesh_stretch_blit(src, dst, c.dx, c.dy, c.tw, c.th, c.flags);
        EXPECT_EQ(grid_of(dst), c.result);
        kesh_destroy_bitmap(src);
        kesh_destroy_bitmap(dst);
    }
}

// Rows are done top first, each sampling the source as it then is: the
// second row samples source row 0 after the first row overwrote it, so it
// is not a copy of the row above.
TEST(Blit, StretchWithinOneBitmapSamplesEveryRow)
{
    KeshBitmap *b = bitmap_of("1234\n5678\n9abc\ndef1");
    // Target rows 0..3 sample source rows 0, 0, 1, 1, and columns 1 and 3. Row 0 becomes 2434. Row
    // 1 then samples that new row 0 and takes 44. Row 1 is now 4478, so rows 2 and 3 both take 48.
    kesh_stretch_blit(b, b, 0, 0, 2, 8, 0);
    EXPECT_EQ(grid_of(b), "2434\n4478\n48bc\n48f1");
    kesh_destroy_bitmap(b);
}

TEST(Blit, StretchOfThirtyTwoBitsBlendsWhenTransparent)
{
    KeshBitmap *src = kesh_create_bitmap(2, 1, 32);
    uint32_t *s = (uint32_t *)src->pixels;
    s[0] = 0x80FF0000;  // half red
    s[1] = 0x00FFFFFF;  // invisible
    KeshBitmap *dst = kesh_create_bitmap(4, 1, 32);
    uint32_t *d = (uint32_t *)dst->pixels;
    for (int i = 0; i < 4; i++)
        d[i] = 0x12000000;
    // With the flag, the half-opaque red mixes into the target's red, giving 0x80. The target's
    // own top byte 0x12 is kept. The invisible pixel leaves the target as it was.
    kesh_stretch_blit(src, dst, 0, 0, 4, 1, 1);
    EXPECT_EQ(d[0], 0x12800000u);
    EXPECT_EQ(d[1], 0x12800000u);
    EXPECT_EQ(d[2], 0x12000000u);
    // Without the flag, each source pixel overwrites the target whole, alpha byte included.
    kesh_stretch_blit(src, dst, 0, 0, 4, 1, 0);
    EXPECT_EQ(d[0], 0x80FF0000u);
    EXPECT_EQ(d[3], 0x00FFFFFFu);
    kesh_destroy_bitmap(src);
    kesh_destroy_bitmap(dst);
}

// Presentation: the screen record is sized like a window, the platform's
// present step is watched through present_func.
class Present : public ::testing::Test {
protected:
    // The screen record and the whole config are saved here and put back in TearDown. This keeps
    // each test's window size and scale settings from reaching later tests.
    void SetUp() override
    {
        saved_screen = kesh_screen_actual;
        saved_config = cconfig;
        kesh_config_default();
        cconfig.pixel_perfect = 0;  // the platform reports no pixel-perfect scaling
        presented.clear();
        // The lambda captures nothing, so it can convert to the plain function pointer
        // present_func holds. That is why the list of presented pages is a static member.
        kesh_state.present_func = [](KeshBitmap *page) { presented.push_back(page); };
    }
    void TearDown() override
    {
        kesh_state.present_func = nullptr;
        // Both the back page and the prescaled copy the present path builds are freed. They are
        // also nulled, so the next test starts without a cached copy.
        kesh_destroy_bitmap(kesh_back_page);
        kesh_back_page = nullptr;
        kesh_destroy_bitmap(fattened_back_page);
        fattened_back_page = nullptr;
        kesh_screen_actual = saved_screen;
        cconfig = saved_config;
    }
    // Resetting the clip makes blits onto kesh_screen clip to the new window size.
    static void window(int w, int h)
    {
        kesh_screen_actual.width = w;
        kesh_screen_actual.height = h;
        kesh_screen_actual.bits = 8;
        kesh_reset_clip(kesh_screen);
    }
    KeshBitmap saved_screen;
    KeshConfig saved_config;
    static std::vector<KeshBitmap *> presented;
};

std::vector<KeshBitmap *> Present::presented;

struct ScaleCase {
    const char *name;
    int window_w, window_h;
    bool page;
    int preblit, software, framebuffer, pixel_perfect;
    int scale;
};

TEST_F(Present, PreblitScale)
{
    // Each case combines a window size, whether a 128 x 128 back page exists, and the preblit,
    // software, framebuffer and pixel-perfect settings. The scale column is the result these
    // should give. A configured 12 is capped at 8. Software, framebuffer and pixel-perfect cases
    // all give 1.
    const ScaleCase cases[] = {
        {"wide window", 1280, 720, true, 0, 0, 0, 0, 4},
        {"300 square", 300, 300, true, 0, 0, 0, 0, 2},
        {"three times", 400, 400, true, 0, 0, 0, 0, 3},
        {"too small to scale", 200, 200, true, 0, 0, 0, 0, 1},
        {"no page", 1280, 720, false, 0, 0, 0, 0, 1},
        {"configured", 200, 200, true, 3, 0, 0, 0, 3},
        {"configured past the cap", 200, 200, true, 12, 0, 0, 0, 8},
        {"software presentation", 1280, 720, true, 3, 1, 0, 0, 1},
        {"framebuffer", 1280, 720, true, 0, 0, 1, 0, 1},
        {"pixel perfect", 1280, 720, true, 3, 0, 0, 1, 1},
    };
    for (const ScaleCase &c : cases) {
        window(c.window_w, c.window_h);
        kesh_destroy_bitmap(kesh_back_page);
        kesh_back_page = c.page ? kesh_create_bitmap(128, 128, 8) : nullptr;
        cconfig.preblit_scale = c.preblit;
        cconfig.software_blit = c.software;
        cconfig.framebuffer = c.framebuffer;
        cconfig.pixel_perfect = c.pixel_perfect;
        EXPECT_EQ(kesh_get_preblit_scale(), c.scale) << c.name;
        // Pixel-perfect is reported whenever software blit or framebuffer is on. It is also
        // reported when the setting asks for it, but only if a back page exists.
        int perfect = c.software || c.framebuffer || (c.page && c.pixel_perfect == 1);
        EXPECT_EQ(kesh_get_pixel_perfect(), perfect) << c.name;
    }
}

TEST_F(Present, BlitOntoTheScreenPresentsThePrescaledPage)
{
    window(640, 480);
    kesh_back_page = bitmap_of("12.\n..3");
    cconfig.preblit_scale = 2;
    // At scale 2, the 3 x 2 page becomes the 6 x 4 copy, and the copy is what is presented.
    kesh_blit_back_page();
    ASSERT_EQ(presented.size(), 1u);
    ASSERT_EQ(presented[0], fattened_back_page);
    EXPECT_EQ(grid_of(fattened_back_page), "1122..\n1122..\n....33\n....33");

    // A steady present allocates nothing.
    int64_t mallocs = kesh_total_mallocs;
    // These presents repeat at the same scale, so they must reuse the cached copy rather than
    // allocate a new one.
    for (int i = 0; i < 100; i++)
        kesh_blit_back_page();
    EXPECT_EQ(kesh_total_mallocs, mallocs);
    EXPECT_EQ(presented.size(), 101u);
    EXPECT_EQ(presented.back(), fattened_back_page);

    // A new scale rebuilds the copy; scale 1 presents the page itself.
    cconfig.preblit_scale = 3;
    // A new scale of 3 rebuilds the copy at 3 x 3 = 9 columns.
    kesh_blit_back_page();
    EXPECT_EQ(fattened_back_page->width, 9);
    cconfig.preblit_scale = 1;
    kesh_blit_back_page();
    EXPECT_EQ(presented.back(), kesh_back_page);
}

TEST_F(Present, SpritesOntoTheScreenPresentAndTheScreenIsNoSource)
{
    window(64, 64);
    KeshBitmap *page = bitmap_of("12\n34");
    // Drawing onto the screen record presents the source page itself, once per call.
    kesh_draw_sprite(page, kesh_screen, 0, 0, 0, 0, 2, 2);
    kesh_stretch_blit(page, kesh_screen, 0, 0, 2, 2, 1);
    EXPECT_EQ(presented, (std::vector<KeshBitmap *>{page, page}));
    // No pixels on the screen record: nothing to copy from or scale into.
    presented.clear();
    // The screen record has no pixels. Scaling onto it here, or using it as a source, must present
    // nothing and leave the page untouched.
    kesh_stretch_blit(page, kesh_screen, 0, 0, 8, 8, 0);
    kesh_blit(kesh_screen, page, 0, 0, 0, 0, 2, 2);
    kesh_stretch_blit(kesh_screen, page, 0, 0, 1, 1, 0);
    kesh_draw_sprite(kesh_screen, page, 0, 0, 0, 0, 2, 2);
    EXPECT_TRUE(presented.empty());
    EXPECT_EQ(grid_of(page), "12\n34");
    kesh_destroy_bitmap(page);
}

}  // namespace
