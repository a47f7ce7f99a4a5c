// The frame draw.
#include "player/draw.h"

#include <cstring>

#include "cart/state.h"
#include "console/display.h"
#include "console/gfx_display.h"
#include "console/print.h"
#include "console/registers.h"
#include "console/state.h"
#include "editors/state.h"
#include "framework/gfx.h"
#include "framework/platform/p_common.h"
#include "framework/platform/video.h"
#include "framework/pod.h"
#include "framework/text.h"
#include "console/compose.h"
#include "player/keyconfig.h"
#include "player/pause_menu.h"
#include "player/state.h"
#include "player/tv_frame.h"
#include "player/vantry.h"
#include "runtime/run_chain.h"
#include "runtime/state.h"

// Incremented at the start of every kesh_main_draw call, including calls that return early, so
// skipped frames still count towards get_boot_fps.
int kesh_main_draws;
int kesh_main_draw_t0;

namespace {

// Further displays are composed here, so that composed_screen always holds
// display 0.
KeshBitmap *display_scratch;

// An 8-bit interface item, or null.
KeshBitmap *gui_bitmap(int item)
{
    // Null when there is no interface pod or the item is not an 8-bit bitmap; draw_gui_item then
    // draws nothing.
    if (!pcart.gui_pod)
        return nullptr;
    auto *b = (KeshBitmap *)cpod_get_item(pcart.gui_pod, item, KESH_ITEM_BITMAP);
    return b && b->bits == 8 ? b : nullptr;
}

void draw_gui_item(KeshBitmap *page, int item, int x, int y, int w, int h)
{
    if (KeshBitmap *b = gui_bitmap(item))
        kesh_draw_sprite(b, page, 0, 0, x, y, w, h);
}

// Copies a 128x128 block one byte per pixel with no clipping, so both bitmaps must be 8-bit and
// dst must have room at dx,dy.
void copy_block(const KeshBitmap *src, KeshBitmap *dst, int dx, int dy)
{
    for (int y = 0; y < 128; y++)
        std::memcpy(dst->rows[dy + y] + dx, src->rows[y], 128);
}

// The stopped bar, drawn into display 0 (it stays in console memory).
void draw_stopped_bar(KeshBitmap *d)
{
    // The cart's clip is saved and reset, so the bar covers rows 120-127 whatever clip the cart
    // set, and is then restored.
    kesh_save_clip(d);
    kesh_reset_clip(d);
    kesh_rectfill(d, 0, 121, 127, 127, 6);
    kesh_hline(d, 0, 127, 120, 0);
    kesh_draw_text_ex(d, " stopped. press button to exit", font_pod, 1, 122, KESH_TEXT_COLOUR, 1);
    kesh_restore_clip(d);
}

bool message_showing(int now)
{
    return now < pstate.message_end_ms;
}

void draw_busy_spinner(KeshBitmap *page, int now)
{
    // Halving busy_frames slows the animation. For example, busy_frames 37 gives f 18, so a
    // download shows item 229 + 2 = 231 and any other wait shows item 212 + 6 = 218.
    int f = app.busy_frames / 2;
    bool download = prun.download_state > DOWNLOAD_IDLE ||
                    (message_showing(now) && std::strcmp(pstate.message_text, "download failed") == 0);
    draw_gui_item(page, download ? 229 + (f & 15) : 212 + f % 12, 3, 3, 12, 12);
}

void draw_further_displays(KeshBitmap *page)
{
    // The page is split into 128-pixel tiles numbered across then down. Only tiles 1-3 are filled,
    // and tile 0 keeps display 0. For example, a 256x256 page puts displays 1, 2 and 3 at (128,0),
    // (0,128) and (128,128).
    int columns = page->width / 128, rows = page->height / 128;
    if (!display_scratch)
        display_scratch = kesh_create_bitmap(128, 128, 8);
    if (!display_scratch)
        return;
    for (int r = 0; r < rows; r++) {
        for (int c = 0; c < columns; c++) {
            int index = c + r * columns;
            if (index < 1 || index > 3)
                continue;
            voleta_compose_display(index, display_scratch);
            copy_block(display_scratch, page, c * 128, r * 128);
        }
    }
}

}  // namespace

void draw_message_line(KeshBitmap *page, int now)
{
    if (message_showing(now)) {
        int elapsed = now - pstate.message_start_ms, remaining = pstate.message_end_ms - now;
        // The line slides up by as much as 10 rows in its first 200 ms and back down in its last
        // 200. For example, 60 ms in gives d = 140 / 20 = 7. The remaining-time value wins when
        // both apply, and a start time of 0 means no slide.
        int d = 0;
        if (elapsed < 200)
            d = (200 - elapsed) / 20;
        if (remaining < 200)
            d = (200 - remaining) / 20;
        if (pstate.message_start_ms == 0)
            d = 0;
        const char *text = pstate.message_text;
        bool mouse = std::strcmp(text, "devkit mouse enabled") == 0;
        bool keyboard = std::strcmp(text, "devkit keyboard enabled") == 0;
        if (mouse || keyboard) {
            kesh_rect(page, 0, 119 + d, 101, 127 + d, 0);
            kesh_rectfill(page, 1, 120 + d, mouse ? 100 : 127, 126 + d, 6);
            kesh_draw_text_ex(page, text, font_pod, 16, 121 + d, KESH_TEXT_COLOUR, 1);
            if (mouse)
                draw_gui_item(page, 226, 2, 112 + 2 * d, 15, 15);
            else
                draw_gui_item(page, 227, 109, 112 + 2 * d, 17, 15);
        } else {
            kesh_rectfill(page, 0, 121 + d, 128, 127 + d, 8);
            kesh_draw_text_ex(page, text, font_pod, 1, 122 + d, KESH_TEXT_COLOUR,
                              (uint32_t)pstate.message_colour);
        }
    } else if (pstate.message_hover[0]) {
        kesh_rectfill(page, 0, 121, 128, 127, 8);
        kesh_draw_text_ex(page, pstate.message_hover, font_pod, 1, 122, KESH_TEXT_COLOUR, 2);
    }
}

void kesh_main_draw()
{
    if (++kesh_main_draws == 6)
        kesh_main_draw_t0 = kesh_get_time();
    // Cleared on every call, even one that returns early, so hover text shows only when something
    // sets it again.
    pstate.message_hover[0] = 0;
    int start = kesh_get_time();
    // With an action pending, nothing is drawn and the back page keeps its last contents.
    if (prun.pending_action)
        return;
    KeshBitmap *page = kesh_back_page, *d0 = pstate.displays[0];
    if (!page || page->bits != 8 || page->width < 128 || page->height < 128 || !d0 ||
        !pstate.composed_screen)
        return;
    kesh_clear_bitmap(page);

    if (pstate.machine_mode == MACHINE_CONSOLE && peditor.machine_view == 0) {
        if (prun.sub_mode == SUB_MODE_NONE)
            draw_stopped_bar(d0);
        else if (prun.sub_mode == SUB_MODE_KEYCONFIG)
            keyconfig_draw(d0);
        else if (prun.sub_mode == SUB_MODE_BROWSER)
            vantry_draw();
    }

    // While a download runs on the console, display 0 goes straight to the composed screen.
    // Otherwise the cart's screen is blitted only when no load pause, resume or held frame is
    // active, and the composed screen keeps its last frame meanwhile.
    if (prun.download_state > DOWNLOAD_IDLE && !pstate.cart_running && pstate.machine_mode == MACHINE_RUNNING)
        copy_block(d0, pstate.composed_screen, 0, 0);
    else if (pstate.load_pause_frames == 0 && !pstate.pause_resuming && !prun.hold_frame)
        blit_voleta_back_page_to_voleta_screen(0);
    copy_block(pstate.composed_screen, page, 0, 0);

    if (pstate.pause_state || pstate.pause_resuming)
        draw_paused_menu(page);
    if ((pstate.load_pause_frames > 0 || pstate.reload_heat > 140) && voleta_cart_runs())
        draw_busy_spinner(page, start);
    // The captured frame is taken before the message line, glitch, TV frame and overlays are
    // drawn.
    if (app.capture_frame)
        for (int y = 0; y < 128; y++)
            std::memcpy(app.capture_frame->rows[y], page->rows[y], 128);

    int now = kesh_get_time();
    draw_message_line(page, now);
    prun.draw_ms = kesh_get_time() - start;

    now = kesh_get_time();
    // The glitch shows only during the last 149 ms before extpal_glitch_ms.
    if (now < pstate.extpal_glitch_ms && now >= pstate.extpal_glitch_ms - 149)
        draw_extpal_glitch(page);
    if (app.tv_frame)
        draw_tv_frame(page);

    if (!prun.running_bbs_id[0] && pstate.cart_running && !app.tv_frame &&
        (pstate.ram[REG_FEATURES] & FEATURE_DISPLAYS)) {
        draw_further_displays(page);
    } else {
        // Without further displays, drawing returns to display 0 and every other display is
        // blanked.
        set_draw_display(0);
        for (int i = 1; i < get_number_of_displays(); i++)
            kesh_clear_bitmap(pstate.displays[i]);
    }

    if (app.perf_overlay)
        draw_resource_data(page);
    if (!pstate.pause_state)
        draw_cpu_spinner(page);
    // Applied last, so it transforms everything drawn above.
    if (app.transform_screen >= 128)
        apply_draw_mode(page, app.transform_screen);
}

int get_boot_fps()
{
    if (kesh_main_draws <= 6)
        return 0;
    // Average milliseconds per draw after the sixth. For example, 66 draws with 1000 ms since the
    // sixth give 16 ms, which is 62 draws per second.
    int average = (kesh_get_time() - kesh_main_draw_t0) / (kesh_main_draws - 6);
    return average <= 0 ? 1000 : 1000 / average;
}

void draw_command_string()
{
}

void draw_splash_screen()
{
}
