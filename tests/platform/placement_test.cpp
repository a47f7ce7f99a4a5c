// Where the page goes in the window, and back: the pixel-perfect rule, the
// destination rectangle and the mapping of window positions into the page.
#include "framework/platform/mouse0.h"
#include "framework/platform/video.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The rule answers 1 or 0. The cases show that setting -1 leaves the choice to the window and page
// sizes, while 0 and 1 force the answer whatever the sizes. In automatic mode the largest whole
// scale is taken over the smaller axis. A 500-wide window gives scale 3, and 384 of 500 falls
// short. A 520-wide window gives scale 4, and 512 of 520 is enough. A page 720 wide gives 0 even
// windowed and on 1080 lines.
TEST(Placement, PixelPerfectRule)
{
    struct Case {
        const char *name;
        int setting, W, H, w, h, windowed;
        int expect;
    };
    // Fields in order: name, setting, window width and height, page width and height, windowed,
    // expected answer.
    const Case cases[] = {
        {"windowed and larger than the page", -1, 580, 540, 128, 128, 1, 1},
        {"1080 lines: 8 x 128 fills nine tenths", -1, 1920, 1080, 128, 128, 0, 1},
        {"720 lines: 5 x 128 falls short", -1, 1280, 720, 128, 128, 0, 0},
        {"narrower window: the width decides, short", -1, 500, 1000, 128, 128, 0, 0},
        {"narrower window: the width decides, enough", -1, 520, 1000, 128, 128, 0, 1},
        {"windowed but smaller than the page", -1, 100, 100, 128, 128, 1, 0},
        {"a page 720 wide never", -1, 1920, 1080, 720, 128, 1, 0},
        {"no window size", -1, 0, 540, 128, 128, 1, 0},
        {"no page", -1, 580, 540, 0, 0, 1, 0},
        {"set off", 0, 580, 540, 128, 128, 1, 0},
        {"set on", 1, 300, 200, 800, 600, 0, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kesh_pixel_perfect_rule(c.setting, c.W, c.H, c.w, c.h, c.windowed), c.expect)
            << c.name;
}

// Traced for 580 x 540 with a 128 page. The scale is min(580/128, 540/128) = 4, giving 512. The
// offsets are (580-512)/2 = 34 and (540-512)/2 = 14. The 100 x 60 case shows the scale never drops
// below 1, so the offsets go negative: -14 and -34. A draw rectangle is used unchanged only when
// its width and height are nonzero.
TEST(Placement, DestinationRectangle)
{
    struct Case {
        const char *name;
        int draw_rect[4];
        int W, H, w, h, pixel_perfect, keep_aspect;
        std::vector<int> expect;
    };
    // Keep aspect without pixel perfect fits the page's ratio exactly. The 160 x 100 page in 640 x
    // 1000 becomes 640 x 400 with a y offset of (1000-400)/2 = 300.
    const Case cases[] = {
        {"whole multiples, centred", {0, 0, 0, 0}, 580, 540, 128, 128, 1, 1, {34, 14, 512, 512}},
        {"scale 8 on 1080 lines", {0, 0, 0, 0}, 1920, 1080, 128, 128, 1, 1, {448, 28, 1024, 1024}},
        {"a page larger than the window", {0, 0, 0, 0}, 100, 60, 128, 128, 1, 1,
         {-14, -34, 128, 128}},
        {"keep aspect in a wide window", {0, 0, 0, 0}, 1280, 720, 128, 128, 0, 1, {280, 0, 720, 720}},
        {"keep aspect in a tall window", {0, 0, 0, 0}, 640, 1000, 160, 100, 0, 1, {0, 300, 640, 400}},
        {"stretched over the window", {0, 0, 0, 0}, 640, 1000, 160, 100, 0, 0, {0, 0, 640, 1000}},
        {"a window of no size", {0, 0, 0, 0}, 0, 540, 128, 128, 1, 1, {0, 0, 0, 0}},
        {"the draw rectangle as it is", {0, 0, 4096, 4096}, 580, 540, 128, 128, 1, 1,
         {0, 0, 4096, 4096}},
        {"a draw rectangle of no width is no rectangle", {5, 5, 0, 100}, 580, 540, 128, 128, 1,
         1, {34, 14, 512, 512}},
    };
    for (const Case &c : cases) {
        int out[4];
        kesh_dest_rect_rule(c.draw_rect, c.W, c.H, c.w, c.h, c.pixel_perfect, c.keep_aspect, out);
        EXPECT_EQ(std::vector<int>(out, out + 4), c.expect) << c.name;
    }
}

// Page x is (x - 34) * 128 / 512. Position 31 gives -384/512, which truncates to 0. Position 30
// gives exactly -1. Position 600 gives 566/4, which truncates to 141.
TEST(Placement, WindowPositionsIntoThePage)
{
    struct Case {
        int x, y;
        int px, py;
    };
    // A 128 x 128 page shown at (34, 14, 512, 512): truncation toward zero,
    // no clamping.
    const Case cases[] = {
        {34, 14, 0, 0},   {545, 525, 127, 127}, {30, 10, -1, -1}, {31, 14, 0, 0},
        {37, 17, 0, 0},   {546, 526, 128, 128}, {600, 0, 141, -3},
    };
    for (const Case &c : cases) {
        int x = c.x, y = c.y;
        kesh_window_to_page(&x, &y, 34, 14, 512, 512, 128, 128);
        EXPECT_EQ(x, c.px) << c.x;
        EXPECT_EQ(y, c.py) << c.y;
    }
    int x = 7, y = 9;
    // A width of zero would divide by zero in the scaling, so the call must leave x and y as they
    // were.
    kesh_window_to_page(&x, &y, 0, 0, 0, 512, 128, 128);
    EXPECT_EQ(x, 7);  // an empty rectangle maps nothing
    EXPECT_EQ(y, 9);
}

// For every layout the rectangle rule gives, each page pixel's first window
// position maps back to that pixel, and the position before it to the
// pixel before: the two rules stay inverse.
TEST(Placement, TheMappingInvertsTheRectangle)
{
    struct Layout {
        int W, H, w, h, pixel_perfect, keep_aspect;
    };
    const Layout layouts[] = {
        {580, 540, 128, 128, 1, 1},  {1920, 1080, 128, 128, 1, 1}, {1280, 720, 128, 128, 0, 1},
        {640, 1000, 160, 100, 0, 1}, {333, 211, 128, 128, 0, 0},   {100, 60, 128, 128, 1, 1},
    };
    // An all-zero draw rectangle counts as none, so every layout goes through the computed
    // rectangle.
    const int none[4] = {0, 0, 0, 0};
    for (const Layout &l : layouts) {
        int r[4];
        kesh_dest_rect_rule(none, l.W, l.H, l.w, l.h, l.pixel_perfect, l.keep_aspect, r);
        for (int p : {1, 2, l.w / 2, l.w - 1}) {
            // The first window column inside page column p.
            int wx = r[0] + (p * r[2] + l.w - 1) / l.w;
            // Row r[1] is the page's first row, so y must come back as 0.
            int x = wx, y = r[1], before = wx - 1, y2 = r[1];
            kesh_window_to_page(&x, &y, r[0], r[1], r[2], r[3], l.w, l.h);
            kesh_window_to_page(&before, &y2, r[0], r[1], r[2], r[3], l.w, l.h);
            EXPECT_EQ(x, p) << l.W << "x" << l.H << " column " << p;
            EXPECT_EQ(before, p - 1) << l.W << "x" << l.H << " column " << p;
            EXPECT_EQ(y, 0);
        }
    }
}

}  // namespace
