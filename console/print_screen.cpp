// The console text screen: carriage return and scrolling.
#include "console/print_screen.h"

#include <algorithm>
#include <cstring>

#include "console/map.h"
#include "console/mem.h"
#include "console/registers.h"
#include "console/run.h"

namespace {

// A running cart that set 0x5F36 bit 6 keeps its screen still.
bool scrolling_held()
{
    return voleta_cart_runs() &&
           (voleta_peek(&pstate, pstate.ram_cart, REG_FEATURES) & FEATURE_SCREEN_STILL);
}

// Rows n..127 (n in 0..128) of the draw target up to row 0, the rest
// cleared to 0. The rows lie back to back.
void scroll_rows(int n)
{
    KeshBitmap *t = pstate.draw_target;
    int h = std::min(t->height, 128), keep = std::max(h - n, 0);
    size_t w = (size_t)t->width;
    std::memmove(t->pixels, t->pixels + w * (h - keep), w * keep);
    std::memset(t->pixels + w * keep, 0, w * (h - keep));
    voleta_note_drawn(t);
}

}  // namespace

void cursor_cr()
{
    pstate.cursor_y += pstate.print_line_height;
    if (pstate.cursor_y <= pstate.camera_y + 122 || scrolling_held())
        return;
    pstate.cursor_y -= 6;
    scroll_rows(6);
    spend_cpu(0x10000);
}

void scroll_immediate_mode_screen(int n)
{
    if (scrolling_held())
        return;
    pstate.cursor_y -= n;
    scroll_rows(std::clamp(n, 0, 128));
    spend_cpu(0x10000);
}
