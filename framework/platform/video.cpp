// The host window and the presentation of the back page: the page and the
// window made for it (remade on every switch between windowed and
// fullscreen), where in the window the page goes, and each frame's present
// through the renderer or by hand into the window's own pixels.
#include "framework/platform/video.h"

#include "framework/blit.h"
#include "framework/disk.h"
#include "framework/kesh.h"
#include "framework/platform/keys0.h"
#include "framework/platform/mouse0.h"
#include "framework/platform/sdl2.h"
#include "framework/platform/sdl_loader.h"
#include "framework/platform/shown.h"
#include "framework/platform/video_sdl.h"
#include "framework/text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Entry i is (i, i, i): index 0 black, 255 white.
KeshPalette grey_ramp()
{
    KeshPalette p;
    for (int i = 0; i < 256; i++)
        p.rgb[i][0] = p.rgb[i][1] = p.rgb[i][2] = (uint8_t)i;
    return p;
}

// The palette kesh_palette points to before kesh_video_init and again after kesh_video_exit, so
// palette reads never meet a null pointer.
KeshPalette first_palette = grey_ramp();

}  // namespace

KeshBitmap kesh_screen_actual;
KeshBitmap *kesh_screen = &kesh_screen_actual;
KeshBitmap *kesh_back_page;
KeshPalette *kesh_palette = &first_palette;
KeshPalette *kesh_black_palette;
KeshBitmap *bmp32;
uint32_t emucol[256];
KeshBitmap *fps_bmp;
KeshBitmap *window_icon_bmp;

// 1 for fullscreen, 0 for windowed; kesh_set_screen_plat makes a fullscreen window only when it is
// 1.
int kesh_screen_mode = 1;
int desktop_w, desktop_h;

SDL_Window *sdl_window;
SDL_Renderer *sdl_renderer;
SDL_Texture *sdl_texture;
int sdl_texture_w, sdl_texture_h;
SDL_Texture *fps_texture;
SDL_Window *sdl_window_display;

namespace {

// The windowed geometry remembered when the window went fullscreen; a
// width of 0 means none.
int last_win_x = SDL_WINDOWPOS_UNDEFINED, last_win_y = SDL_WINDOWPOS_UNDEFINED;
int last_win_w, last_win_h;
int last_fullscreen;  // the current window is a fullscreen one
int video_inited;
const char *current_filter;  // the scale quality last chosen, or null
// The time, in kesh_host milliseconds, at which the current frame started.
int frame_start_t;
int smoothed_fps = 60 << 16;  // 16.16 frames per second

// Textures go before the renderer and the renderer before the window; the zeroed texture size
// makes present_renderer remake the page texture for the next window.
void destroy_window()
{
    if (sdl_texture)
        SDL_DestroyTexture(sdl_texture);
    if (fps_texture)
        SDL_DestroyTexture(fps_texture);
    if (sdl_renderer)
        SDL_DestroyRenderer(sdl_renderer);
    if (sdl_window)
        SDL_DestroyWindow(sdl_window);
    sdl_texture = nullptr;
    fps_texture = nullptr;
    sdl_renderer = nullptr;
    sdl_window = nullptr;
    sdl_texture_w = sdl_texture_h = 0;
}

// Chooses the renderer's filter; the page texture follows at once (the
// hint alone reaches only textures made later).
void set_filter(bool nearest)
{
    // current_filter holds only one of these two literals or null; setting it to null makes the
    // next call apply the filter again.
    const char *filter = nearest ? "nearest" : "linear";
    if (filter == current_filter)
        return;
    current_filter = filter;
    // With SDL not loaded the choice is still recorded, so it is not repeated on later calls.
    if (!kesh_sdl_loaded())
        return;  // headless: no renderer will ever read it
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, filter);
    if (sdl_texture)
        SDL_SetTextureScaleMode(sdl_texture, nearest ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
}

// ARGB8888 is the word layout calculate_emucol writes; a failed texture leaves its size at 0, so
// present_renderer tries again on the next frame.
void make_page_texture(int w, int h)
{
    if (sdl_texture)
        SDL_DestroyTexture(sdl_texture);
    sdl_texture = SDL_CreateTexture(sdl_renderer, SDL_PIXELFORMAT_ARGB8888,
                                    SDL_TEXTUREACCESS_STREAMING, w, h);
    sdl_texture_w = sdl_texture ? w : 0;
    sdl_texture_h = sdl_texture ? h : 0;
    // The first letter tells "nearest" from "linear"; with no filter chosen yet the renderer's
    // default stands.
    if (sdl_texture && current_filter)
        SDL_SetTextureScaleMode(sdl_texture, current_filter[0] == 'n' ? SDL_ScaleModeNearest
                                                                      : SDL_ScaleModeLinear);
}

// The icon is applied again to every window made, as windows are remade on each mode switch; the
// masks read the bitmap as ARGB words.
void apply_icon()
{
    KeshBitmap *b = window_icon_bmp;
    if (!sdl_window || !b)
        return;
    SDL_Surface *icon = SDL_CreateRGBSurfaceFrom(b->pixels, b->width, b->height, 32, b->width * 4,
                                                 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
    if (!icon)
        return;
    SDL_SetWindowIcon(sdl_window, icon);
    SDL_FreeSurface(icon);
}

}  // namespace

// Without a window (headless or framebuffer) the size last recorded by kesh_set_screen.
void kesh_host_window_size(int *w, int *h)
{
    if (sdl_window) {
        SDL_GetWindowSize(sdl_window, w, h);
        return;
    }
    *w = kesh_screen_actual.width;
    *h = kesh_screen_actual.height;
}

// Runs once until kesh_video_exit; a failed palette allocation leaves kesh_palette on the static
// grey ramp.
int kesh_video_init()
{
    if (video_inited)
        return 0;
    video_inited = 1;
    if (KeshPalette *p = kesh_create_palette()) {
        *p = grey_ramp();
        kesh_palette = p;
    }
    kesh_black_palette = kesh_create_palette();
    last_win_x = last_win_y = SDL_WINDOWPOS_UNDEFINED;
    last_win_w = last_win_h = 0;
    last_fullscreen = 0;
    desktop_w = desktop_h = 0;
    SDL_DisplayMode mode;
    // The desktop size stays 0 when headless or when the query fails, which makes kesh_set_screen
    // fall back to 384 x 216 for a zero-sized request.
    if (!cconfig.headless && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        desktop_w = mode.w;
        desktop_h = mode.h;
    }
    return 0;
}

int kesh_video_exit()
{
    if (!video_inited)
        return 0;
    video_inited = 0;
    kesh_destroy_bitmap(kesh_back_page);
    kesh_back_page = nullptr;
    kesh_destroy_mouse_bmp();
    // Only a palette made by kesh_video_init is freed; the static one is never handed to
    // kesh_destroy_palette.
    if (kesh_palette != &first_palette)
        kesh_destroy_palette(kesh_palette);
    kesh_destroy_palette(kesh_black_palette);
    kesh_palette = &first_palette;  // later conversions still have a palette
    kesh_black_palette = nullptr;
    kesh_destroy_bitmap(fps_bmp);
    fps_bmp = nullptr;
    if (!cconfig.headless) {
        destroy_window();
        if (sdl_window_display)
            SDL_DestroyWindow(sdl_window_display);
        sdl_window_display = nullptr;
    }
    current_filter = nullptr;
    kesh_forget_shown();
    return 0;
}

void kesh_set_window_size(int width, int height)
{
    // From now on kesh_set_screen sizes the window from these values rather than from the page.
    kesh_state.fixed_window_size = 1;
    cconfig.window_width = width;
    cconfig.window_height = height;
}

int kesh_set_screen(int width, int height, int bits, int flags)
{
    kesh_debugf("kesh_set_screen %d %d %d %x\n", width, height, bits, flags);
    // A zero width or height asks for the desktop's size, e.g. 1920 x 1080 for a page that fills
    // the screen.
    if (width == 0 || height == 0) {
        width = desktop_w;
        height = desktop_h;
        kesh_debugf("retrieving desktop resolution: %d %d\n", width, height);
    }
    int ww, wh;
    if (kesh_state.fixed_window_size) {
        // Configured sizes under 32 pixels on a side are replaced by 640 x 540.
        if (cconfig.window_width < 32 || cconfig.window_height < 32) {
            cconfig.window_width = 640;
            cconfig.window_height = 540;
        }
        ww = cconfig.window_width;
        wh = cconfig.window_height;
        kesh_debugf(" window size: %d %d\n", ww, wh);
    } else {
        if (width == 0 || height == 0) {  // no desktop to measure
            width = 384;
            height = 216;
        }
        cconfig.window_width = ww = width;
        cconfig.window_height = wh = height;
    }
    // The first set bit wins: 0x100 goes windowed only when the configuration asks for it, 4
    // forces windowed, 8 forces fullscreen, none keeps the current mode.
    if (flags & 0x100) {
        if (cconfig.windowed)
            kesh_screen_mode = 0;
    } else if (flags & 4) {
        kesh_screen_mode = 0;
    } else if (flags & 8) {
        kesh_screen_mode = 1;
    }
    // The page is remade only when its size or depth changes; a failed allocation leaves
    // kesh_back_page null and returns 1.
    if (!kesh_back_page || kesh_back_page->width != width || kesh_back_page->height != height ||
        kesh_back_page->bits != bits) {
        kesh_destroy_bitmap(kesh_back_page);
        kesh_back_page = kesh_create_bitmap(width, height, bits);
        if (!kesh_back_page) {
            kesh_debug("no memory for the back page\n");
            return 1;
        }
    }
    // Framebuffer and headless runs make no window, but the screen's size and depth below are
    // still recorded.
    if (!cconfig.framebuffer && !cconfig.headless) {
        int r = kesh_set_screen_plat(ww, wh, width, height, bits, flags);
        if (r)
            return r;
    }
    kesh_screen_actual.width = ww;
    kesh_screen_actual.height = wh;
    kesh_screen_actual.bits = bits;
    kesh_reset_clip(kesh_screen);
    kesh_debugf(" desktop size: %d %d\n", desktop_w, desktop_h);
    kesh_debug("ok\n");
    return 0;
}

// bits and flags are not used; pw and ph size the page texture, ww and wh the window.
int kesh_set_screen_plat(int ww, int wh, int pw, int ph, int bits, int flags)
{
    (void)bits;
    (void)flags;
    kesh_system_active = 1;
    kesh_repaint_window();  // a new window, or a new size or mode
    bool software = cconfig.software_blit != 0;
    bool fullscreen = kesh_screen_mode == 1;
    // The Pi boards' own drivers show every window fullscreen, and once.
    if (kesh_platform_rpi) {
        const char *driver = SDL_GetCurrentVideoDriver();
        if (!driver || std::strcmp(driver, "x11") != 0) {
            if (sdl_window)
                return 0;
            fullscreen = true;
        }
    }
    // In software mode a fixed window size comes from the configuration, falling back here to 640
    // x 480.
    if (software && kesh_state.fixed_window_size) {
        ww = cconfig.window_width;
        wh = cconfig.window_height;
        if (ww < 32 || wh < 32) {
            ww = 640;
            wh = 480;
            kesh_debugf(" kesh_set_screen_software() window size: %d %d\n", ww, wh);
        }
    }

    // A configured position of -1 leaves the host to place the window; fullscreen windows start at
    // 0, 0.
    int x = SDL_WINDOWPOS_UNDEFINED, y = SDL_WINDOWPOS_UNDEFINED;
    if (fullscreen) {
        x = y = 0;
    } else {
        if (cconfig.window_x != -1)
            x = cconfig.window_x;
        if (cconfig.window_y != -1)
            y = cconfig.window_y;
    }
    int display = cconfig.display;
    bool on_display = display >= 0 && display < kesh_num_video_displays();
    if (on_display) {
        SDL_Rect b = {0, 0, 0, 0};
        SDL_GetDisplayBounds(display, &b);
        // The position comes from config.txt: the sum saturates.
        auto offset = [](int at, int by) {
            int64_t sum = (int64_t)(at == (int)SDL_WINDOWPOS_UNDEFINED ? 0 : at) + by;
            return (int)std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX);
        };
        x = offset(x, b.x);
        y = offset(y, b.y);
        kesh_debugf("adding display boundary offset: %d %d (%d %d)\n", b.x, b.y, b.w, b.h);
    }

    if (!fullscreen) {
        // Once set, the geometry saved on entering fullscreen overrides the configuration for
        // every later windowed window.
        if (last_win_w > 0) {
            x = last_win_x;
            y = last_win_y;
            ww = last_win_w;
            if (last_win_h > 0)
                wh = last_win_h;
        }
        destroy_window();
    } else {
        if (on_display) {
            SDL_DisplayMode mode;
            if (SDL_GetCurrentDisplayMode(display, &mode) == 0) {
                desktop_w = mode.w;
                desktop_h = mode.h;
            }
            kesh_debugf("fullscreen; updated desktop of display %d to %d %d\n", display,
                        desktop_w, desktop_h);
        }
        kesh_debugf("setting fullscreen window size to %d %d\n", desktop_w, desktop_h);
        ww = desktop_w;
        wh = desktop_h;
        // The windowed geometry is saved only when leaving a windowed window, so
        // fullscreen-to-fullscreen remakes keep the earlier one.
        if (sdl_window && !last_fullscreen) {  // the way back
            SDL_GetWindowPosition(sdl_window, &last_win_x, &last_win_y);
            SDL_GetWindowSize(sdl_window, &last_win_w, &last_win_h);
        }
        destroy_window();
    }

    // fullscreen_method 2 changes the display mode, other non-zero values use desktop fullscreen,
    // and 0 makes a maximized borderless window that grabs input.
    Uint32 props;
    if (!fullscreen)
        props = SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE |
                (cconfig.frameless ? SDL_WINDOW_BORDERLESS : 0);
    else if (cconfig.fullscreen_method == 2)
        props = SDL_WINDOW_SHOWN | SDL_WINDOW_FULLSCREEN;
    else if (cconfig.fullscreen_method != 0)
        props = SDL_WINDOW_SHOWN | SDL_WINDOW_FULLSCREEN_DESKTOP;
    else
        props = SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_MAXIMIZED |
                SDL_WINDOW_INPUT_GRABBED;
    const char *title = kesh_state.current_title ? kesh_state.current_title : "";
    sdl_window = SDL_CreateWindow(title, x, y, ww, wh, props);
    if (!sdl_window)
        kesh_fatal_error("Unable to create window");
    last_fullscreen = fullscreen;

    if (!software) {
        // The renderer waits for vertical sync; on failure software_blit is set in the
        // configuration, so later windows skip the renderer too.
        sdl_renderer = SDL_CreateRenderer(sdl_window, -1, SDL_RENDERER_PRESENTVSYNC);
        if (!sdl_renderer) {
            kesh_debug(" could not create sdl_renderer! dropping down to software_blit\n");
            cconfig.software_blit = 1;
            software = true;
        }
    }
    apply_icon();
    // Software mode needs no textures: presents write the window's own surface.
    if (software)
        return 0;

    bool nearest = kesh_get_pixel_perfect() == 1;
    kesh_debugf("  setting filter to %s (screen_mode %d  back page width: %d)\n",
                nearest ? "nearest" : "linear", kesh_screen_mode, pw);
    // Clearing the remembered filter makes set_filter apply the hint and texture scale mode to
    // this new renderer even when the choice has not changed.
    current_filter = nullptr;
    set_filter(nearest);
    // The new window shows black until the first frame is presented.
    SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl_renderer);
    SDL_RenderPresent(sdl_renderer);
    make_page_texture(pw, ph);
    // A 128 x 8 texture matching fps_bmp; fps_bmp itself is kept across windows and freed in
    // kesh_video_exit.
    fps_texture = SDL_CreateTexture(sdl_renderer, SDL_PIXELFORMAT_ARGB8888,
                                    SDL_TEXTUREACCESS_STREAMING, 128, 8);
    if (!fps_bmp)
        fps_bmp = kesh_create_bitmap(128, 8, 32);
    kesh_log_renderer(sdl_renderer);
    if (sdl_window_display && fullscreen)
        SDL_SetWindowGrab(sdl_window, SDL_TRUE);
    return 0;
}

void kesh_toggle_fullscreen()
{
    // Passes the current mode as the windowed flag: from fullscreen (1) the flag 1 gives windowed,
    // from windowed (0) the flag 0 gives fullscreen.
    kesh_set_windowed(kesh_screen_mode);
}

void kesh_set_windowed(int flag)
{
    if (cconfig.headless || cconfig.framebuffer)
        return;
    kesh_screen_mode = !flag;
    int pw = kesh_back_page ? kesh_back_page->width : 0;
    int ph = kesh_back_page ? kesh_back_page->height : 0;
    // Flags of 0 leave the new kesh_screen_mode as set above; the page keeps its size.
    kesh_set_screen_plat(cconfig.window_width, cconfig.window_height, pw, ph,
                         kesh_screen_actual.bits, 0);
}

int kesh_get_windowed()
{
    return kesh_screen_mode == 0;
}

int kesh_get_desktop_width()
{
    return desktop_w;
}

int kesh_get_desktop_height()
{
    return desktop_h;
}

int kesh_get_window_width()
{
    // In fullscreen the desktop's size, otherwise the size recorded by kesh_set_screen.
    return kesh_screen_mode ? desktop_w : kesh_screen_actual.width;
}

int kesh_get_window_height()
{
    return kesh_screen_mode ? desktop_h : kesh_screen_actual.height;
}

int kesh_flip_screen()
{
    // 1 when headless; no flip happens here.
    return cconfig.headless;
}

void kesh_flip_screen_plat()
{
}

void update_sdl_window_title(const char *title)
{
    if (sdl_window && title)
        SDL_SetWindowTitle(sdl_window, title);
}

void kesh_set_window_icon(KeshBitmap *bitmap)
{
    if (!bitmap || bitmap->bits != 32)
        return;
    // Kept by pointer and applied again to each new window, so the bitmap must outlive its use as
    // the icon.
    window_icon_bmp = bitmap;
    apply_icon();
}

// ---- where the page goes ----

int kesh_pixel_perfect_rule(int setting, int W, int H, int w, int h, int windowed)
{
    // A non-negative setting is the answer; pages 720 or more wide are never pixel perfect, and a
    // window that holds the page whole always is.
    if (setting >= 0)
        return setting;
    if (w >= 720 || W <= 0 || H <= 0 || w <= 0 || h <= 0)
        return 0;
    if (windowed && W >= w && H >= h)
        return 1;
    // Whole multiples must still fill nine tenths of the limiting side.
    if (W * 256 / H < w * 256 / h)
        return w * (W / w) >= 9 * W / 10;
    return h * (H / h) >= 9 * H / 10;
}

int kesh_get_pixel_perfect_plat()
{
    if (!kesh_back_page)
        return 0;
    int W = 0, H = 0;
    kesh_host_window_size(&W, &H);
    return kesh_pixel_perfect_rule(cconfig.pixel_perfect, W, H, kesh_back_page->width,
                                   kesh_back_page->height, kesh_screen_mode == 0);
}

void kesh_dest_rect_rule(const int draw_rect[4], int W, int H, int w, int h, int pixel_perfect,
                         int keep_aspect, int out[4])
{
    // A draw_rect with positive size is used unchanged, whatever the window.
    if (draw_rect[2] > 0 && draw_rect[3] > 0) {
        std::memcpy(out, draw_rect, 4 * sizeof(int));
        return;
    }
    out[0] = out[1] = out[2] = out[3] = 0;
    if (W <= 0 || H <= 0)
        return;
    // The largest whole multiple that fits both sides, centred: 320 x 200 in 1280 x 720 gives m =
    // 3, 960 x 600 at 160, 60. A page larger than the window keeps m = 1 and gets a negative
    // offset.
    if (pixel_perfect) {
        int m = 1;
        if (w > 0 && h > 0 && w <= W && h <= H)
            m = W / w < H / h ? W / w : H / h;
        out[2] = m * w;
        out[3] = m * h;
        out[0] = (W - out[2]) / 2;
        out[1] = (H - out[3]) / 2;
    } else if (keep_aspect && w > 0 && h > 0) {
        // Letterbox by the limiting side: 320 x 200 (1.6) in 1280 x 720 (1.78) fills the height,
        // 1152 wide at x 64.
        if ((double)w / h > (double)W / H) {
            out[2] = W;
            out[3] = h * W / w;
            out[1] = (H - out[3]) / 2;
        } else {
            out[3] = H;
            out[2] = w * H / h;
            out[0] = (W - out[2]) / 2;
        }
    } else {
        out[2] = W;
        out[3] = H;
    }
}

void get_dest_rect(int *x, int *y, int *w, int *h)
{
    int W = 0, H = 0;
    kesh_host_window_size(&W, &H);
    int pp = 0;
    // The pixel-perfect rule is asked, and the filter set, only when no draw_rect applies and the
    // window size is known, so the filter follows window resizes on each present.
    if (!(cconfig.draw_rect[2] > 0 && cconfig.draw_rect[3] > 0) && W > 0 && H > 0) {
        pp = kesh_get_pixel_perfect();
        set_filter(pp == 1);
    }
    int pw = kesh_back_page ? kesh_back_page->width : 0;
    int ph = kesh_back_page ? kesh_back_page->height : 0;
    int r[4];
    kesh_dest_rect_rule(cconfig.draw_rect, W, H, pw, ph, pp, cconfig.keep_aspect, r);
    *x = r[0];
    *y = r[1];
    *w = r[2];
    *h = r[3];
}

// ---- presentation ----

void calculate_emucol(uint32_t *table, int divisor)
{
    // divisor scales each channel down (1 keeps full colour); alpha is always opaque, so (255,
    // 128, 0) becomes 0xFFFF8000.
    for (int i = 0; i < 256; i++) {
        const uint8_t *c = kesh_palette->rgb[i];
        table[i] = 0xFF000000u | (uint32_t)(c[0] / divisor) << 16 |
                   (uint32_t)(c[1] / divisor) << 8 | (uint32_t)(c[2] / divisor);
    }
}

// One table lookup per pixel; the indices are read eight at a time, so
// that the loop's loads are the table's and not the page's.
void blit_from_8_to_32(KeshBitmap *src, uint8_t *target, int x, int y, int w, int h, int pitch)
{
    // The table is rebuilt from kesh_palette on each call, so a palette change shows on the next
    // present.
    calculate_emucol(emucol, 1);
    for (int i = 0; i < h; i++) {
        const uint8_t *in = src->rows[y + i] + x;
        uint32_t *out = (uint32_t *)(target + (size_t)i * pitch);
        int j = 0;
        for (; j + 8 <= w; j += 8) {
            uint64_t v;
            std::memcpy(&v, in + j, 8);
            for (int k = 0; k < 8; k++)
                out[j + k] = emucol[(v >> (8 * k)) & 255];
        }
        // The rest of a row not covered by groups of eight: a width of 13 takes one group and five
        // single pixels.
        for (; j < w; j++)
            out[j] = emucol[in[j]];
    }
}

namespace {

// The fps counter's text in the small framework font at (1, 1): "%03d" in
// white over a black outline, or "%03d fps" in the font's own colours.
// False when there is no font to draw with.
bool draw_fps_text(KeshBitmap *target, int with_outline)
{
    // Without kesh_font1 nothing is drawn and the caller skips uploading the counter.
    if (!kesh_font1)
        return false;
    char text[16];
    if (with_outline) {
        // Zero-padded to three digits, so 60 fps reads "060".
        std::snprintf(text, sizeof text, "%03d", kesh_get_fps());
        kesh_draw_text_phat(target, text, kesh_font1, 1, 1, 0, 0, 0xFFFFFF);
    } else {
        std::snprintf(text, sizeof text, "%03d fps", kesh_get_fps());
        kesh_draw_text(target, text, kesh_font1, 1, 1);
    }
    return true;
}

// The page scaled by hand into the window's own pixels: nearest neighbour
// in 16.16 steps, each row that samples the row before copied whole.
void present_software(KeshBitmap *show)
{
    // The counter is drawn into show itself, in page pixels, before scaling.
    if (cconfig.show_fps)
        draw_fps_text(show, 1);
    SDL_Surface *surface = SDL_GetWindowSurface(sdl_window);
    if (!surface)
        return;
    SDL_LockSurface(surface);
    // Only 32-bit window pixels take our words.
    if (surface->pixels && surface->format->BytesPerPixel == 4) {
        int r[4];
        get_dest_rect(&r[0], &r[1], &r[2], &r[3]);
        int sw = surface->w, sh = surface->h, pitch = surface->pitch;
        uint8_t *pixels = (uint8_t *)surface->pixels;
        // The whole surface is cleared each present, so the borders around the page are black.
        std::memset(pixels, 0, (size_t)pitch * sh);
        // The origin is clamped into the surface (a negative pixel-perfect offset becomes 0) and
        // the size cut to what fits.
        int x0 = r[0] < 0 ? 0 : r[0] > sw - 1 ? sw - 1 : r[0];
        int y0 = r[1] < 0 ? 0 : r[1] > sh - 1 ? sh - 1 : r[1];
        int w = r[2] < sw - x0 ? r[2] : sw - x0;
        int h = r[3] < sh - y0 ? r[3] : sh - y0;
        if (w > 0 && h > 0) {
            // Source pixels per output pixel in 16.16: a 320-wide page into 960 gives 21845, so
            // each page pixel covers three output pixels.
            uint32_t step = (uint32_t)(((int64_t)show->width << 16) / w);
            int last_row = -1;
            for (int i = 0; i < h; i++) {
                uint32_t *out = (uint32_t *)(pixels + (size_t)(y0 + i) * pitch) + x0;
                // Page row for output row i: 200 rows into 600 give each page row three times, the
                // repeats copied from the output row above; the first row never copies as last_row
                // starts at -1.
                int row = (int)((int64_t)i * show->height / h);
                if (row == last_row) {
                    std::memcpy(out, (uint8_t *)out - pitch, (size_t)w * 4);
                    continue;
                }
                last_row = row;
                const uint32_t *in = (const uint32_t *)show->rows[row];
                uint32_t at = 0;
                for (int j = 0; j < w; j++, at += step)
                    out[j] = in[at >> 16];
            }
        }
    }
    SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(sdl_window);
    // Counted only when the surface existed to be drawn.
    kesh_presents++;
}

// Clears the renderer's buffer to black and copies the page texture into
// its place in the window; returns that place.
SDL_Rect render_page()
{
    // The clear makes the bars around the page black.
    SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl_renderer);
    SDL_Rect r;
    get_dest_rect(&r.x, &r.y, &r.w, &r.h);
    if (r.w > 0 && r.h > 0 && sdl_texture)
        SDL_RenderCopy(sdl_renderer, sdl_texture, nullptr, &r);
    return r;
}

// An 8-bit page is converted straight into the texture's memory: the same
// pixels as through bmp32 and an upload, with one copy of the frame less.
void present_renderer(KeshBitmap *page)
{
    // The texture follows the page's size; if it cannot be made the upload and copy are skipped
    // and only the black clear is shown.
    if (page->width != sdl_texture_w || page->height != sdl_texture_h)
        make_page_texture(page->width, page->height);
    if (sdl_texture && page->bits == 8) {
        void *pixels;
        int pitch;
        if (SDL_LockTexture(sdl_texture, nullptr, &pixels, &pitch) == 0) {
            // The lock's pitch is used because texture rows may be longer than width x 4 bytes.
            blit_from_8_to_32(page, (uint8_t *)pixels, 0, 0, page->width, page->height, pitch);
            SDL_UnlockTexture(sdl_texture);
        }
    } else if (sdl_texture) {
        // A 32-bit page is uploaded with rows of width x 4 bytes.
        SDL_UpdateTexture(sdl_texture, nullptr, page->pixels, page->width * 4);
    }
    SDL_Rect r = render_page();
    // The counter shows over a page of at least 128 x 8 in the window.
    if (sdl_texture && r.w >= 128 && r.h >= 8 && cconfig.show_fps && fps_bmp && fps_texture) {
        kesh_clear_bitmap(fps_bmp);
        if (draw_fps_text(fps_bmp, 0)) {
            SDL_UpdateTexture(fps_texture, nullptr, fps_bmp->pixels, 128 * 4);
            SDL_Rect at = {0, 0, 128, 8};
            // The counter is drawn unscaled at the window's top-left, over the page.
            SDL_RenderCopy(sdl_renderer, fps_texture, nullptr, &at);
        }
    }
    SDL_RenderPresent(sdl_renderer);
    kesh_presents++;
}

// False when the window already shows what presenting page would show.
bool picture_changed(const KeshBitmap *page)
{
    KeshShownExtras extras;
    // The destination and counter value are compared too, so a resize, a move or a counter change
    // forces a present with unchanged pixels.
    get_dest_rect(&extras.dest[0], &extras.dest[1], &extras.dest[2], &extras.dest[3]);
    // -1 when off, so switching the counter off also counts as a change.
    extras.fps = cconfig.show_fps ? kesh_get_fps() : -1;
    return kesh_picture_changed(page, kesh_palette, extras);
}

}  // namespace

void kesh_blit_back_page()
{
    if (kesh_back_page)
        kesh_blit(kesh_back_page, kesh_screen, 0, 0, 0, 0, kesh_screen->width,
                  kesh_screen->height);
}

void kesh_blit_to_video_plat(KeshBitmap *src, KeshBitmap *screen, int sx, int sy, int dx, int dy,
                             int w, int h, int flags)
{
    (void)screen, (void)w, (void)h, (void)flags;
    // A present_func set in kesh_state replaces every path below.
    if (kesh_state.present_func) {
        kesh_state.present_func(src);
        return;
    }
    if (sx || sy || dx || dy)  // only whole pages are shown
        return;
    // Without a window (framebuffer mode) the comparison is skipped and the page is always
    // converted.
    if ((sdl_renderer || sdl_window) && !picture_changed(src))
        return;
    if (sdl_renderer) {
        present_renderer(src);
        return;
    }
    KeshBitmap *show = src;
    if (src->bits == 8) {
        // bmp32 is kept between frames and remade only when the page's size changes; if it cannot
        // be made, the frame is dropped.
        if (!bmp32 || bmp32->width != src->width || bmp32->height != src->height) {
            kesh_destroy_bitmap(bmp32);
            bmp32 = kesh_create_bitmap(src->width, src->height, 32);
            if (!bmp32)
                return;
        }
        blit_from_8_to_32(src, bmp32->pixels, 0, 0, src->width, src->height, src->width * 4);
        show = bmp32;
    }
    if (sdl_window)  // framebuffer mode: nothing beyond the conversion
        present_software(show);
}

void kesh_set_palette(const KeshPalette *palette)
{
    // The palette is copied into the current one rather than repointed; a null palette or the
    // current one itself is ignored.
    if (palette && palette != kesh_palette)
        std::memcpy(kesh_palette, palette, sizeof *kesh_palette);
}

KeshBitmap *kesh_capture_window()
{
    if (!sdl_window)
        return nullptr;
    if (!sdl_renderer) {
        SDL_Surface *surface = SDL_GetWindowSurface(sdl_window);
        // Only a 32-bit window surface is captured; a failed conversion frees the bitmap and gives
        // null.
        if (!surface || surface->format->BytesPerPixel != 4)
            return nullptr;
        KeshBitmap *b = kesh_create_bitmap(surface->w, surface->h, 32);
        if (b && SDL_ConvertPixels(surface->w, surface->h, surface->format->format,
                                   surface->pixels, surface->pitch, SDL_PIXELFORMAT_ARGB8888,
                                   b->pixels, b->width * 4) != 0) {
            kesh_destroy_bitmap(b);
            return nullptr;
        }
        return b;
    }
    // What the renderer last showed, drawn again into its buffer (a buffer
    // that was presented need not keep its pixels).
    int w = 0, h = 0;
    // Sized from the renderer's output; null when the bitmap cannot be made.
    SDL_GetRendererOutputSize(sdl_renderer, &w, &h);
    KeshBitmap *b = kesh_create_bitmap(w, h, 32);
    if (!b)
        return nullptr;
    // The page is drawn again without the fps counter and not presented, so the capture shows the
    // page alone.
    render_page();
    if (SDL_RenderReadPixels(sdl_renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, b->pixels,
                             w * 4) != 0) {
        kesh_destroy_bitmap(b);
        return nullptr;
    }
    return b;
}

void kesh_register_frame_start_for_fps()
{
    // Read through kesh_host so that tests can drive the clock.
    frame_start_t = kesh_host.time();
}

void kesh_register_frame_start_for_fps_at(int ms)
{
    // Takes a caller's time, in the same milliseconds as kesh_host.time.
    frame_start_t = ms;
}

void kesh_register_frame_end_for_fps()
{
    int now = kesh_host.time();
    int dt = now - frame_start_t;
    frame_start_t = now;
    // Each frame's own duration sets the value: 16 ms gives 62 fps, 1000 ms or more gives 1, and a
    // zero or negative duration gives 1000.
    smoothed_fps = (dt <= 0 ? 1000 : 1000 / (dt < 1000 ? dt : 1000)) << 16;
}

int kesh_get_fps()
{
    // Whole frames per second; the fraction is always 0 as the value is set by shifting an
    // integer.
    return smoothed_fps >> 16;
}
