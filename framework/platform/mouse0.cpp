// The mouse in back-page pixels, the locked pointer and the framework's
// cursor.
#include "framework/platform/mouse0.h"

#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/kesh.h"
#include "framework/platform/keys0.h"
#include "framework/platform/sdl2.h"
#include "framework/platform/video.h"
#include "framework/platform/video_sdl.h"

int virtual_mx, virtual_my;
int use_warped_mxy, warped_mx, warped_my, pre_warp_mx, pre_warp_my;
KeshBitmap *kesh_mouse_bmp;
KeshBitmap *kesh_current_mouse_bmp;
// 16, 16 is the middle of the 33 x 33 crosshair, whose pixels run from 0 to 32.
int kesh_mouse_focus_x = 16, kesh_mouse_focus_y = 16;
int mouse_visible = 1;

void kesh_mouse_init()
{
    kesh_create_mouse_bmp();
    kesh_current_mouse_bmp = kesh_mouse_bmp;
    kesh_mouse_focus_x = 16;
    kesh_mouse_focus_y = 16;
}

// A white-edged cross with a grey core, a hollow square round the centre
// crossed by thin white lines, and an empty 5 x 5 centre.
void kesh_create_mouse_bmp()
{
    // Without a screen nothing is made and any crosshair already there is kept.
    if (!kesh_screen)
        return;
    // The current cursor is cleared first so that kesh_draw_mouse_cursor never draws a destroyed
    // bitmap. A cursor set through kesh_set_mouse_bmp is left as it is.
    if (kesh_current_mouse_bmp == kesh_mouse_bmp)
        kesh_current_mouse_bmp = nullptr;
    kesh_destroy_bitmap(kesh_mouse_bmp);
    KeshBitmap *b = kesh_mouse_bmp = kesh_create_bitmap(33, 33, 32);
    if (!b)
        return;
    // The rectangles are painted in order, and later ones overwrite earlier ones. Colour 0 empties
    // the square from 11 to 21, the white lines are then drawn across it, and the last rectangle
    // clears 14 to 18, which is five pixels each way.
    const struct {
        int x0, y0, x1, y1;
        uint32_t colour;
    } rects[] = {
        {15, 8, 17, 24, 0xFFFFFFFF}, {8, 15, 24, 17, 0xFFFFFFFF}, {16, 9, 16, 23, 0xFFA0A0A0},
        {9, 16, 23, 16, 0xFFA0A0A0}, {11, 11, 21, 21, 0},         {16, 11, 16, 21, 0xFFFFFFFF},
        {11, 16, 21, 16, 0xFFFFFFFF}, {14, 14, 18, 18, 0},
    };
    for (const auto &r : rects)
        kesh_rectfill(b, r.x0, r.y0, r.x1, r.y1, r.colour);
}

void kesh_destroy_mouse_bmp()
{
    if (kesh_current_mouse_bmp == kesh_mouse_bmp)
        kesh_current_mouse_bmp = nullptr;
    kesh_destroy_bitmap(kesh_mouse_bmp);
    kesh_mouse_bmp = nullptr;
}

void kesh_window_to_page(int *x, int *y, int rx, int ry, int rw, int rh, int page_w, int page_h)
{
    // Example: with the rectangle at x 100, 800 wide, and a page 320 wide, window x 500 becomes
    // (500 - 100) * 320 / 800 = 160.
    if (rw <= 0 || rh <= 0)
        return;
    *x = (*x - rx) * page_w / rw;
    *y = (*y - ry) * page_h / rh;
}

void kesh_get_mouse(int *x, int *y, int *buttons)
{
    if (!kesh_back_page) {
        if (x)
            *x = 0;
        if (y)
            *y = 0;
        if (buttons)
            *buttons = 0;
        return;
    }
    int mx = 0, my = 0;
    uint32_t host = kesh_host.pointer_state(&mx, &my);
    // While the pointer is locked the host pointer is pinned at the window centre, so the virtual
    // position stands in for it.
    if (kesh_state.mouse_lock) {
        mx = virtual_mx;
        my = virtual_my;
    }
    bool warped = false;
    if (use_warped_mxy) {
        // The warp holds until the pointer has left its old place both ways.
        if (mx == pre_warp_mx || my == pre_warp_my) {
            mx = warped_mx;
            my = warped_my;
            warped = true;
        } else {
            use_warped_mxy = 0;
        }
    }
    int w = 0, h = 0;
    kesh_host_window_size(&w, &h);
    // A window of no size returns here, before any output is written.
    if (w == 0 || h == 0)
        return;

    int b = host & SDL_BUTTON_LMASK ? 1 : 0;
    // Left with the rmb_key held reads as right: b becomes 2, not 3.
    if (b && cconfig.rmb_key && kesh_get_key_state(cconfig.rmb_key))
        b = 2;
    if (host & SDL_BUTTON_MMASK)
        b |= 4;
    if (host & SDL_BUTTON_RMASK)
        b |= 2;
    if (kesh_state.extra_lmb_key && kesh_get_key_state(kesh_state.extra_lmb_key))
        b |= 1;
    if (kesh_state.extra_rmb_key && kesh_get_key_state(kesh_state.extra_rmb_key))
        b |= 2;

    // A warped position is already in page pixels, so it skips the mapping.
    if (!warped) {
        int r[4];
        get_dest_rect(&r[0], &r[1], &r[2], &r[3]);
        kesh_window_to_page(&mx, &my, r[0], r[1], r[2], r[3], kesh_back_page->width,
                            kesh_back_page->height);
    }
    if (x)
        *x = mx;
    if (y)
        *y = my;
    if (buttons)
        *buttons = b;
}

void kesh_get_mouse_deltas(int *dx, int *dy)
{
    int x = 0, y = 0;
    kesh_get_mouse(&x, &y, nullptr);
    if (dx)
        *dx = x - kesh_last_mouse_x;
    if (dy)
        *dy = y - kesh_last_mouse_y;
}

void kesh_set_mouse(int x, int y)
{
    // Only the host position at the time of the call is recorded; the host pointer itself is not
    // moved.
    kesh_host.pointer_state(&pre_warp_mx, &pre_warp_my);
    warped_mx = x;
    warped_my = y;
    use_warped_mxy = 1;
}

void kesh_lock_mouse_cursor(int flag)
{
    int w = 0, h = 0;
    kesh_host_window_size(&w, &h);
    if (flag && !kesh_state.mouse_lock) {
        // Locking saves where the pointer was as the virtual position. Unlocking puts the host
        // pointer back there, in window pixels.
        kesh_host.pointer_state(&virtual_mx, &virtual_my);
        if (w > 1 && h > 1)
            kesh_host.warp_pointer(w / 2, h / 2);
    } else if (!flag && kesh_state.mouse_lock) {
        kesh_host.warp_pointer(virtual_mx, virtual_my);
    }
    kesh_state.mouse_lock = flag;
}

void kesh_set_mouse_bmp(KeshBitmap *bmp)
{
    kesh_current_mouse_bmp = bmp;
}

void kesh_draw_mouse_cursor(KeshBitmap *target)
{
    KeshBitmap *c = kesh_current_mouse_bmp;
    if (!mouse_visible || !c)
        return;
    int x = 0, y = 0;
    kesh_get_mouse(&x, &y, nullptr);
    // The sprite is offset by the hot spot so that the hot spot lands on the mouse. With the mouse
    // at 100, 50 and the focus at 16, 16, the sprite's corner goes to 84, 34.
    kesh_draw_sprite(c, target, 0, 0, x - kesh_mouse_focus_x, y - kesh_mouse_focus_y, c->width,
                     c->height);
}

void kesh_set_mouse_focus(int x, int y)
{
    kesh_mouse_focus_x = x;
    kesh_mouse_focus_y = y;
}

void kesh_hide_mouse()
{
    mouse_visible = 0;
}

void kesh_show_mouse()
{
    mouse_visible = 1;
}
