// Presentation on the dummy driver: the page through the palette into the
// window, by the renderer and by hand on the software path, read back from
// the window.
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/kesh.h"
#include "framework/mem.h"
#include "framework/platform/mouse0.h"
#include "framework/platform/video.h"
#include "framework/platform/video_sdl.h"
#include "tests/platform/framework_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A palette whose entries all differ: i -> (i, 255 - i, 7i).
KeshPalette test_palette(int shift = 0)
{
    KeshPalette p;
    for (int i = 0; i < 256; i++) {
        // The shift rotates the whole palette. A shift of 1 makes every index show its neighbour's
        // colour, so a changed palette is visible at any pixel.
        int v = (i + shift) & 255;
        p.rgb[i][0] = (uint8_t)v;
        p.rgb[i][1] = (uint8_t)(255 - v);
        // 7v wraps modulo 256 in the cast, but the red channel alone already keeps the entries
        // distinct.
        p.rgb[i][2] = (uint8_t)(v * 7);
    }
    return p;
}

uint32_t opaque(const KeshPalette &p, int i)
{
    // Packs the entry as ARGB8888 with alpha 255, the format the renderer is read back in, so it
    // compares directly with rendered().
    return 0xFF000000u | p.rgb[i][0] << 16 | p.rgb[i][1] << 8 | p.rgb[i][2];
}

// The window as the renderer holds it after the present.
std::vector<uint32_t> rendered(int *w, int *h)
{
    SDL_GetRendererOutputSize(sdl_renderer, w, h);
    std::vector<uint32_t> pixels((size_t)*w * *h);
    // The pitch is w * 4 because each ARGB8888 pixel takes four bytes and the buffer has no
    // padding.
    SDL_RenderReadPixels(sdl_renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), *w * 4);
    return pixels;
}

// The window's own pixels as digits of the page's indices ('.' for black),
// one line per row, found through the palette.
std::string surface_grid(const KeshPalette &p)
{
    SDL_Surface *s = SDL_GetWindowSurface(sdl_window);
    std::string grid;
    for (int y = 0; y < s->h; y++) {
        // Rows are stepped by the surface's pitch, which can exceed w * 4.
        const uint32_t *row = (const uint32_t *)((const uint8_t *)s->pixels + y * s->pitch);
        for (int x = 0; x < s->w; x++) {
            char c = '?';
            // Alpha is masked off on both sides. Only the first 16 indices are looked up, and
            // anything else stays '?'.
            if ((row[x] & 0xFFFFFF) == 0)
                c = '.';
            for (int i = 0; i < 16; i++)
                if ((row[x] & 0xFFFFFF) == (opaque(p, i) & 0xFFFFFF))
                    c = "0123456789abcdef"[i];
            grid += c;
        }
        grid += '\n';
    }
    return grid;
}

TEST(Present, EveryIndexThroughThePaletteOnTheRenderer)
{
    PlatformSwitches desktop;
    FrameworkRun run({"-windowed", "1"});
    // A 16 x 16 page has exactly 256 pixels, so each index appears once.
    run.open_page(16, 16);
    for (int i = 0; i < 256; i++)
        kesh_back_page->pixels[i] = (uint8_t)i;
    SDL_SetWindowSize(sdl_window, 100, 60);
    KeshPalette p = test_palette();
    kesh_set_palette(&p);
    kesh_blit_back_page();

    // Whole multiples: 3 x 16 = 48, centred.
    int r[4];
    get_dest_rect(&r[0], &r[1], &r[2], &r[3]);
    // The scale is min(100/16, 60/16) = 3, giving 48. The offsets are (100-48)/2 = 26 and
    // (60-48)/2 = 6.
    ASSERT_EQ(std::vector<int>(r, r + 4), (std::vector<int>{26, 6, 48, 48}));
    int w, h;
    std::vector<uint32_t> pixels = rendered(&w, &h);
    ASSERT_EQ(w, 100);
    ASSERT_EQ(h, 60);
    int wrong = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            bool inside = x >= 26 && x < 74 && y >= 6 && y < 54;
            uint32_t expect =
                inside ? opaque(p, kesh_back_page->pixels[(y - 6) / 3 * 16 + (x - 26) / 3])
                       : 0xFF000000u;
            // Counting the mismatches keeps a failure to one number instead of up to 6000
            // messages.
            wrong += pixels[(size_t)y * w + x] != expect;
        }
    EXPECT_EQ(wrong, 0);

    // A steady present allocates nothing.
    int64_t mallocs = kesh_total_mallocs;
    for (int i = 0; i < 5; i++)
        kesh_blit_back_page();
    EXPECT_EQ(kesh_total_mallocs, mallocs);

    // A palette change shows in the next frame with no other call.
    KeshPalette q = test_palette(1);
    kesh_set_palette(&q);
    kesh_blit_back_page();
    // Window (26, 6) is page pixel 0, and opaque(q, 0) differs from opaque(p, 0).
    EXPECT_EQ(rendered(&w, &h)[(size_t)6 * w + 26], opaque(q, 0));

    // Only whole pages are presented.
    kesh_set_palette(&p);
    // p is set again but this call must not present it, so the corner still shows q's colour.
    kesh_blit_to_video_plat(kesh_back_page, kesh_screen, 0, 1, 0, 0, 16, 16, 0);
    EXPECT_EQ(rendered(&w, &h)[(size_t)6 * w + 26], opaque(q, 0));

    // Another page size makes another texture.
    kesh_destroy_bitmap(kesh_back_page);
    // A 32 x 8 page at 8 bits replaces the 16 x 16 one, and the next present must size the texture
    // to it.
    kesh_back_page = kesh_create_bitmap(32, 8, 8);
    kesh_blit_back_page();
    EXPECT_EQ(sdl_texture_w, 32);
    EXPECT_EQ(sdl_texture_h, 8);
}

TEST(Present, SoftwarePathScalesByHand)
{
    PlatformSwitches desktop;
    struct Case {
        const char *name;
        int window_w, window_h;
        std::vector<int> draw_rect;  // empty: none
        const char *grid;
    };
    // The page is "0123" over "4567".
    const Case cases[] = {
        {"whole multiples, rows reused", 10, 5, {},
         ".00112233.\n"
         ".00112233.\n"
         ".44556677.\n"
         ".44556677.\n"
         "..........\n"},
        {"a large draw rectangle is clipped and the page squeezed in", 6, 3, {0, 0, 4096, 4096},
         "001123\n"
         "001123\n"
         "445567\n"},
        {"clipped at the window's edges", 6, 3, {4, 1, 4096, 4096},
         "......\n"
         "....02\n"
         "....46\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts its own run with its own window.
        FrameworkRun run({"-windowed", "1", "-software_blit", "1"});
        run.open_page(4, 2);
        const char page[] = {0, 1, 2, 3, 4, 5, 6, 7};
        std::memcpy(kesh_back_page->pixels, page, 8);
        // An empty draw_rect leaves the configured rectangle untouched.
        for (size_t i = 0; i < c.draw_rect.size(); i++)
            cconfig.draw_rect[i] = c.draw_rect[i];
        SDL_SetWindowSize(sdl_window, c.window_w, c.window_h);
        KeshPalette p = test_palette();
        kesh_set_palette(&p);
        // With -software_blit there is no renderer, so the grid is read from the window surface
        // instead.
        ASSERT_EQ(sdl_renderer, nullptr);
        kesh_blit_back_page();
        EXPECT_EQ(surface_grid(p), c.grid);
    }
}

TEST(Present, FramebufferModeConvertsWithoutAWindow)
{
    FrameworkRun run({"-framebuffer"});
    run.open_page(4, 2);
    // Pixel 5 of a 4 x 2 page is row 1, column 1.
    kesh_back_page->pixels[5] = 9;
    kesh_blit_back_page();
    EXPECT_EQ(sdl_window, nullptr);
    ASSERT_NE(bmp32, nullptr);
    EXPECT_EQ(((uint32_t *)bmp32->pixels)[5], 0xFF090909u);  // the grey ramp
}

TEST(Present, FramesPerSecond)
{
    FakeHost host;
    struct Case {
        int ms, fps;
    };
    // These cases agree with 1000 / ms: 16 ms gives 62. Zero ms still reports 1000, and 1500 ms
    // reports 1 rather than 0.
    const Case cases[] = {{0, 1000}, {16, 62}, {1000, 1}, {1500, 1}};
    for (const Case &c : cases) {
        // The fake host's clock sets both the start and end times, so the measured length is
        // exactly c.ms.
        host.time = 5000;
        kesh_register_frame_start_for_fps();
        host.time = 5000 + c.ms;
        kesh_register_frame_end_for_fps();
        EXPECT_EQ(kesh_get_fps(), c.fps) << c.ms << " ms";
    }
}

TEST(Present, Crosshair)
{
    PlatformSwitches desktop;
    FrameworkRun run;
    ASSERT_NE(kesh_mouse_bmp, nullptr);
    EXPECT_EQ(kesh_current_mouse_bmp, kesh_mouse_bmp);
    struct Case {
        int x, y;
        uint32_t colour;
    };
    // Per these points, the centre (16, 16) and the diagonals are 0, and the arms are white. (16,
    // 9) and (23, 16) are grey, while (16, 25), (7, 16) and (0, 0) lie outside and are 0.
    const Case cases[] = {
        {16, 16, 0},          {14, 14, 0},          {16, 12, 0xFFFFFFFF}, {12, 16, 0xFFFFFFFF},
        {12, 12, 0},          {16, 9, 0xFFA0A0A0},  {23, 16, 0xFFA0A0A0}, {15, 9, 0xFFFFFFFF},
        {17, 24, 0xFFFFFFFF}, {8, 15, 0xFFFFFFFF},  {16, 25, 0},          {7, 16, 0},
        {0, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kesh_getpixel(kesh_mouse_bmp, c.x, c.y), c.colour) << c.x << "," << c.y;
}

}  // namespace
