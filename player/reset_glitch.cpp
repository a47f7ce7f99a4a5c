// The reset glitch: a few frames of scrambled console memory before a cart
// runs again.
#include <cstring>

#include "cart/state.h"
#include "console/block.h"
#include "console/mem.h"
#include "console/registers.h"
#include "console/state.h"
#include "framework/math.h"
#include "player/state.h"
#include "player/update.h"
#include "runtime/state.h"

namespace {

uint32_t r(uint32_t n)
{
    return kesh_random(n);
}

void poke(int address, int value)
{
    voleta_poke(&pstate, pstate.ram_cart, address, value);
}

// Console memory scrambled once, through pokes and copies with all their
// side effects; 0x5F2E survives.
void scramble()
{
    // REG_STOP_KEEPS is read first and written back last, so none of the pokes or copies in
    // between can change it.
    int saved = voleta_peek(&pstate, pstate.ram_cart, REG_STOP_KEEPS);
    if (r(8) == 0)
        poke(REG_SCREEN_MODE, (int)r(4));
    for (int i = 0; i < 4; i++)
        poke(REG_AUDIO_EFFECTS, (int)r(256));
    if (r(4) == 0)
        poke(REG_BITPLANES, (int)(r(16) | 0xF0));
    // Two draws whose results are unused.
    r(3);
    r(10);
    // In the glitch test the number of pokes grows with the screenshots already taken. Example: 2
    // shots give 40.
    int n = app.glitch_test ? 20 * app.glitch_shots : 40;
    for (int i = 0; i < n; i++) {
        int v = (int)r(256);
        poke((int)r(ADDR_SPRITE_FLAGS), v);
    }
    for (int i = 0; i < 2; i++) {
        int v = (int)r(140);
        poke(REG_DRAW_PAL + (int)r(32), v);
    }
    if (r(4) == 0)
        for (int a = REG_FILL_PATTERN; a <= REG_FILL_PATTERN + 2; a++)
            poke(a, (int)r(256));
    if (r(4) == 0)
        for (int a = REG_PRINT_ATTRS; a <= REG_PRINT_OFFSET; a++)
            poke(a, (int)r(256));
    for (int i = 0; i < 2; i++) {
        int d = 0x400 + (int)r(0x2800), len = (int)r(0x400);
        int x = (int)r(0x800), y = (int)r(0x800);
        // The copy source lies within 0x800 either side of the destination.
        voleta_memcpy(&pstate, pstate.ram_cart, d, d + x - y, len);
        len = (int)r(0x400);
        int s = (int)r(0x2C00);
        d = (int)r(0x2C00);
        voleta_memcpy(&pstate, pstate.ram_cart, d, s, len);
    }
    for (int i = 0; i < 2; i++) {
        int a = (int)r(0x2E00), len = (int)r(0x200), v = (int)r(256);
        voleta_memset(&pstate, pstate.ram_cart, a, v, len);
    }
    poke(REG_STOP_KEEPS, saved);
}

}  // namespace

void update_reset_glitch()
{
    if (pstate.reset_glitch == 0)
        return;
    // At 60 fps the count runs to 12, otherwise to 6. Example: at 30 fps the memory is scrambled
    // at count 2, counts 3-6 skip the cart's slice in run_logical_frame, and at count 7 the run is
    // requested.
    int limit = prun.fps == 60 ? 12 : 6;
    if (++pstate.reset_glitch > limit) {
        pstate.reset_glitch = 0;
        prun.pending_action = ACTION_RUN;
        // A run parameter that is already set is kept; otherwise the cart's own run parameter is
        // reused.
        if (!prun.next_run_param[0])
            std::strcpy(prun.next_run_param, pcart.run_param);
        return;
    }
    if (pstate.reset_glitch == 2)
        scramble();
}
