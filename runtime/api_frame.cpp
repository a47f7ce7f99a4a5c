// Frame, timing, coroutine and CPU API: the end of a frame (flip), holding
// it, the clock, the bindings the generated main loop calls, coroutines and
// CPU refunds.
#include "console/registers.h"
#include "runtime/api_bindings.h"

#include <cstdio>

#include "cart/gif.h"
#include "console/buttons.h"
#include "console/compose.h"
#include "console/display.h"
#include "console/run.h"
#include "console/serial.h"
#include "console/state.h"
#include "framework/platform/p_common.h"
#include "runtime/api_args.h"
#include "runtime/run_chain.h"
#include "runtime/slice.h"
#include "runtime/state.h"
#include "vm/lstate.h"
#include "vm/lualib.h"

void (*voleta_pause_menu_update)();

// The deprecation line of _map_display is printed once per process.
static int map_display_warned;

int vt_flip(LuaState *)
{
    // One performance sample per 1/60 s that the frame stands for.
    int samples = prun.fps >= 60 ? 1 : prun.fps >= 30 ? 2 : 3;
    for (int i = 0; i < samples; i++)
        record_resource_data();
    if (voleta_pause_menu_update)
        voleta_pause_menu_update();
    read_buttons();
    prun.hold_frame = 0;
    serial_end_frame();
    lua_reset_cpu_cycles();
    pstate.api_cycles = 0;
    // A frame taken at the flip shows what the cart has just drawn, so the
    // screen is composed first.
    if (video_frames_at_flip()) {
        if (KeshBitmap *screen = voleta_compose_screen())
            record_video_frame(screen, prun.fps);
    }
    lua_cpu_superyield();
    return 0;
}

int vt_superyield(LuaState *)
{
    lua_cpu_superyield();
    return 0;
}

int vt_holdframe(LuaState *)
{
    prun.hold_frame = 1;
    return 0;
}

int vt_time(LuaState *L)
{
    lua_pushnumber(L, (Fix16)((int64_t)prun.cart_ticks * 65536 / 60));
    return 1;
}

int vt_update_buttons(LuaState *L)
{
    prun.cart_ticks += api_int(L, 1);
    update_buttons();
    return 0;
}

int vt_set_fps(LuaState *L)
{
    // Rates outside 1..60 would break the slice budget and the frame
    // accumulator: below 1 means the default, above 60 the fastest.
    int n = api_int(L, 1);
    if (n < 1)
        n = 30;
    else if (n > 60)
        n = 60;
    prun.fps = n;
    pstate.target_fps = n;
    return 0;
}

int vt_set_mainloop_exists(LuaState *L)
{
    prun.main_loop_mode = api_int(L, 1);
    return 0;
}

int vt_update_frame_rate(LuaState *)
{
    update_frame_rate();
    return 0;
}

int vt_mark_cpu(LuaState *L)
{
    Fix16 raw = api_number(L, 1);
    int k = raw < 0 ? 0 : raw >> 16;
    if (k > 2)
        k = 2;
    prun.mark_cycles[k] = get_cpu_cycles_since_flip(0);
    prun.mark_ms[k] = kesh_get_time();
    return 0;
}

int vt_map_display(LuaState *L)
{
    Fix16 raw = api_number(L, 1);
    if (raw < 0x10000) {
        set_draw_display(0);
        lua_pushboolean(L, 1);
        return 1;
    }
    if (!(pstate.ram[REG_FEATURES] & FEATURE_DISPLAYS)) {
        lua_pushboolean(L, 0);
        return 1;
    }
    int d = raw >> 16;
    set_draw_display(d < 7 ? d : 7);
    if (prun.displays_x <= 1 && prun.displays_y <= 1 && !map_display_warned) {
        map_display_warned = 1;
        printf("** _map_display has been deprecated when running on a single display ** "
               "(see 0.2.6b release post)\n");
        fflush(stdout);
    }
    lua_pushboolean(L, 1);
    return 1;
}

int vt_yield(LuaState *L)
{
    return lua_yield(L, lua_gettop(L));
}

int vt_coresume(LuaState *L)
{
    return luaB_coresume(L);
}

int vt__yielded_to_escape_slice(LuaState *L)
{
    if (lua_gettop(L) == 1 && lua_type(L, 1) == LUA_TNUMBER) {
        L->escape_slice = api_int(L, 1);
        return 0;
    }
    lua_pushboolean(L, L->escape_slice);
    return 1;
}

int vt_refund_cpu(LuaState *L)
{
    if (!prun.refund_allowed)
        return 0;
    int n = api_int(L, 1);
    if (n >= -17)
        lua_add_cpu_cycles(2 * n);
    return 0;
}
