// The host window and the presentation of the back page.
//
// No window yet: kesh_set_screen records the page it was asked for.
#include "framework/platform/video.h"

namespace {

int page_width, page_height, page_bits;

}  // namespace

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

void update_sdl_window_title(const char *title)
{
    (void)title;
}

void kesh_blit_back_page()
{
}

void kesh_register_frame_start_for_fps()
{
}

void kesh_register_frame_end_for_fps()
{
}
