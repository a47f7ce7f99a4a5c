// The host window and the presentation of the back page.
//
// No window yet: kesh_set_screen records the page it was asked for, the
// screen record keeps its size of 0 x 0 and the present step has nothing to
// show the page in, beyond handing it to present_func.
#include "framework/platform/video.h"

#include "framework/blit.h"
#include "framework/disk.h"
#include "framework/kesh.h"

#include <cstring>

namespace {

int page_width, page_height, page_bits;

KeshPalette grey_ramp()
{
    KeshPalette p;
    for (int i = 0; i < 256; i++)
        p.rgb[i][0] = p.rgb[i][1] = p.rgb[i][2] = (uint8_t)i;
    return p;
}

KeshPalette first_palette = grey_ramp();

}  // namespace

KeshBitmap kesh_screen_actual;
KeshBitmap *kesh_screen = &kesh_screen_actual;
KeshBitmap *kesh_back_page;
KeshPalette *kesh_palette = &first_palette;

int kesh_video_init()
{
    return 0;
}

int kesh_video_exit()
{
    return 0;
}

int kesh_set_screen(int width, int height, int bits, int flags)
{
    (void)flags;
    page_width = width;
    page_height = height;
    page_bits = bits;
    return 0;
}

int kesh_get_windowed()
{
    return cconfig.windowed;
}

void update_sdl_window_title(const char *title)
{
    (void)title;
}

int kesh_get_pixel_perfect_plat()
{
    if (!kesh_back_page)
        return 0;
    return cconfig.pixel_perfect >= 0 ? cconfig.pixel_perfect : 0;
}

void kesh_blit_back_page()
{
    if (kesh_back_page)
        kesh_blit(kesh_back_page, kesh_screen, 0, 0, 0, 0, kesh_screen->width,
                  kesh_screen->height);
}

// present_func replaces the whole step; without a window there is nothing
// else to do yet.
void kesh_blit_to_video_plat(KeshBitmap *src, KeshBitmap *screen, int sx, int sy, int dx, int dy,
                             int w, int h, int flags)
{
    (void)screen, (void)sx, (void)sy, (void)dx, (void)dy, (void)w, (void)h, (void)flags;
    if (kesh_state.present_func)
        kesh_state.present_func(src);
}

void kesh_set_palette(const KeshPalette *palette)
{
    if (palette && palette != kesh_palette)
        std::memcpy(kesh_palette, palette, sizeof *kesh_palette);
}

void kesh_register_frame_start_for_fps()
{
}

void kesh_register_frame_end_for_fps()
{
}
