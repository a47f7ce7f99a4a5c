// The picture the window shows: a frame is presented only when what it
// would show differs from the last one presented, or the window owes a
// repaint.
#include "framework/gfx.h"
#include "framework/platform/shown.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

struct Picture {
    KeshBitmap *page;
    KeshPalette palette{};
    KeshShownExtras extras{{0, 0, 128, 128}, -1};
};

TEST(Shown, OnlyAChangedPictureOrAnOwedRepaintIsPresented)
{
    const struct {
        const char *name;
        int bits;
        std::function<void(Picture &)> change;
        bool presented;
    } cases[] = {
        {"the same picture", 8, [](Picture &) {}, false},
        {"one pixel", 8, [](Picture &p) { kesh_putpixel(p.page, 127, 127, 5); }, true},
        {"a palette entry of an 8-bit page", 8, [](Picture &p) { p.palette.rgb[200][1] = 9; }, true},
        {"the palette under a 32-bit page", 32, [](Picture &p) { p.palette.rgb[0][0] = 9; }, false},
        {"a 32-bit pixel", 32, [](Picture &p) { kesh_putpixel(p.page, 0, 64, 0xFF00FF); }, true},
        {"the place in the window", 8, [](Picture &p) { p.extras.dest[2] = 256; }, true},
        {"the fps counter", 8, [](Picture &p) { p.extras.fps = 60; }, true},
        {"an owed repaint", 8, [](Picture &) { kesh_repaint_window(); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        kesh_forget_shown();
        Picture p{kesh_create_bitmap(128, 128, c.bits)};
        ASSERT_NE(p.page, nullptr);
        // The first frame of a window is always presented, and once.
        EXPECT_TRUE(kesh_picture_changed(p.page, &p.palette, p.extras));
        EXPECT_FALSE(kesh_picture_changed(p.page, &p.palette, p.extras));
        c.change(p);
        EXPECT_EQ(kesh_picture_changed(p.page, &p.palette, p.extras), c.presented);
        EXPECT_FALSE(kesh_picture_changed(p.page, &p.palette, p.extras));
        kesh_destroy_bitmap(p.page);
    }
    // A page of another size is another picture.
    kesh_forget_shown();
    KeshPalette palette{};
    KeshShownExtras extras{{0, 0, 128, 128}, -1};
    KeshBitmap *a = kesh_create_bitmap(128, 128, 8), *b = kesh_create_bitmap(64, 256, 8);
    EXPECT_TRUE(kesh_picture_changed(a, &palette, extras));
    EXPECT_TRUE(kesh_picture_changed(b, &palette, extras));
    kesh_destroy_bitmap(a);
    kesh_destroy_bitmap(b);
    kesh_forget_shown();
}

}  // namespace
