// Frame slices and the CPU budget.
#include "runtime/slice.h"

#include "audio/mixer.h"
#include "cart/capture.h"
#include "console/console_print.h"
#include "console/display.h"
#include "console/heap.h"
#include "console/mem.h"
#include "console/print.h"
#include "console/registers.h"
#include "console/state.h"
#include "editors/state.h"
#include "framework/disk.h"
#include "framework/kesh.h"
#include "framework/platform/keys0.h"
#include "framework/platform/p_common.h"
#include "framework/platform/sdl2.h"
#include "framework/platform/video.h"
#include "runtime/cdata.h"
#include "runtime/printh_files.h"
#include "runtime/program.h"
#include "runtime/reports.h"
#include "runtime/run_chain.h"
#include "runtime/state.h"
#include "vm/lgc.h"
#include "vm/lua.h"

int32_t cam_x0, cam_y0;

static int32_t last_strike_frame = -1;
static int32_t skipped_frame_cycles;

// The milliseconds of the last fall from 60 to 30 frames a second.
static int32_t last_fall_ms = -100000;

// The frame-rate event of the performance monitor's current sample.
static void note_perf_event(int code)
{
    perf_samples[perf_index].event = code;
}

// The frames run so far.
static uint32_t frame_count;

static int64_t memory_in_use()
{
    return (int64_t)pstate.cart_heap_used + pstate.cart_code_size;
}

static int frame_budget()
{
    return pstate.target_fps > 0 ? CPU_CYCLES_PER_SECOND / pstate.target_fps : CPU_CYCLES_PER_FRAME_30;
}

int32_t get_cpu_cycles_since_flip(int flag)
{
    if (flag)
        return pstate.api_cycles;
    return lua_get_cpu_cycles();
}

int32_t cycles_2_frame_capacity(int32_t c)
{
    return (int32_t)((int64_t)c * 65536 / frame_budget());
}

void voleta_register_cycles_spent_in_skipped_frames(int n)
{
    if (n < 0)
        return;
    int64_t sum = (int64_t)skipped_frame_cycles + n;
    skipped_frame_cycles = sum > 0x8840000 ? 0x8840000 : (int32_t)sum;
}

void voleta_clear_skipped_frame_cycles()
{
    skipped_frame_cycles = 0;
}

void spend_cpu_8MHz(int n)
{
    if (n < 0)
        return;
    if (n == 0)
        n = 1;
    pstate.api_cycles += n;
    lua_add_cpu_cycles(n);
}

// The limit passed: a strike (one a frame), then collections; false when
// the program must stop because nothing brought it back under the limit.
static bool keep_within_memory(LuaState *L)
{
    if (memory_in_use() <= CART_MEMORY_LIMIT)
        return true;
    if (prun.cart_ticks != last_strike_frame) {
        prun.memory_strikes++;
        last_strike_frame = prun.cart_ticks;
    }
    lua_gc(L, LUA_GCCOLLECT, 0);
    if (memory_in_use() <= CART_MEMORY_LIMIT)
        return true;
    int before = (int)memory_in_use();
    if (lua_gc(L, LUA_GCISRUNNING, 0))
        luaC_fullgc(L, 1);
    else
        kesh_debug("gc not running; could not perform emergency collection\n");
    kesh_debugf("gc hard collect: %d -> %d (overhead:%d)\n", before, (int)memory_in_use(),
                pstate.cart_code_size);
    return memory_in_use() <= CART_MEMORY_LIMIT;
}

// A run that ended through a report: a headless run exits with status 1.
static void run_failed()
{
    prun.exit_status = 1;
}

// The program ran out of memory: its state (and with it the whole heap) is
// replaced first, so that what follows (the cart data's save, the report,
// the frames of the stopped screen) finds the memory it needs.
static void stop_out_of_memory()
{
    pstate.host_alloc_error = 0;
    reset_lua_machine();
    suspend_program();
    report_out_of_memory();
    run_failed();
}

void run_slice_section()
{
    LuaState *L = get_current_L0();
    if (!L)
        return;
    // The collector runs on its own thread: the program's thread may be
    // suspended mid-frame, and finalizers must not run on top of that frame.
    LuaState *C = L0_collector ? L0_collector : L;
    pstate.out_of_memory_pending = 0;
    lua_gc(C, LUA_GCRESTART, 0);
    if (prun.memory_strikes <= 64)
        lua_gc(C, LUA_GCSTEP, 200);
    else
        lua_gc(C, LUA_GCCOLLECT, 0);
    if (!keep_within_memory(C)) {
        stop_out_of_memory();
        return;
    }
    lua_gc(C, LUA_GCSTOP, 0);
    if (pstate.machine_mode != MACHINE_RUNNING || peditor.machine_view != 0)
        return;

    lua_cpu_prepare_for_resume();
    int status = lua_resume(L, nullptr, 0);
    if (status == LUA_OK) {
        suspend_program();
        if (L == L0_cart)
            prun.program_resumable = 0;
    } else if (status == LUA_YIELD) {
        pstate.machine_mode = MACHINE_RUNNING;
    } else if (status == LUA_ERRMEM && pstate.reset_glitch <= 0) {
        // A block of the heap was refused (by the host, or past the host
        // limit): the run ends as one out of memory does. The runtime-error
        // report leaves the VM's message unprinted, and the heap left full
        // would starve whatever comes next.
        stop_out_of_memory();
    } else if (pstate.reset_glitch <= 0) {
        suspend_program();
        report_runtime_error(L, lua_tostring(L, -1), L != L0_cart);
        run_failed();
    }

    if (pstate.cart_data_dirty && kesh_get_time() - prun.cart_data_saved_ms > 1000) {
        save_cdata();
        prun.cart_data_saved_ms = kesh_get_time();
    }
}

uint32_t frames_run()
{
    return frame_count;
}

void run_slice()
{
    int fps = prun.fps > 0 ? prun.fps : 30;
    run_slice_with_budget(CPU_CYCLES_PER_SECOND / fps);
}

void run_slice_with_budget(int cycles)
{
    frame_count++;
    // A log file removed or renamed since the last frame is made again.
    printh_check_open_files();
    lua_set_cpu_cycles_slice_max(cycles);
    lua_cpu_prepare_for_slice();
    pstate.pause_resuming = 0;
    if (continue_print_text())
        return;
    // A pass that crossed the memory limit yielded at once; the collector
    // ran and the program continues in the same frame.
    for (int pass = 0; pass < 8192; pass++) {
        run_slice_section();
        if (!pstate.out_of_memory_pending)
            break;
    }
}

static void poke(int a, int v)
{
    voleta_poke(&pstate, pstate.ram_cart, a, v);
}

// Bits of 0x5F2E: the state a stopped program keeps for the console screen.
static void put_back_draw_state(int keep)
{
    if (!(keep & STOP_KEEPS_SCREEN_PAL))
        for (int i = 0; i < 16; i++)
            poke(REG_SCREEN_PAL + i, i);
    if (!(keep & STOP_KEEPS_PAL_MODE))
        poke(REG_SCREEN_PAL_MODE, 0);
    if (!(keep & STOP_KEEPS_AUDIO_EFFECTS))
        for (int i = 0; i < 4; i++)
            poke(REG_AUDIO_EFFECTS + i, 0);
    if (!(keep & STOP_KEEPS_BITPLANES))
        poke(REG_BITPLANES, 0xFF);
    if (!(keep & STOP_KEEPS_PRINT_ATTRS)) {
        poke(REG_PRINT_ATTRS, 0);
        if (!(pstate.ram[REG_FEATURES] & FEATURE_OUT_OF_RANGE))
            for (int a = REG_PRINT_SIZE; a <= REG_PRINT_OFFSET; a++)
                poke(a, 0);
    }
    if (!(keep & STOP_KEEPS_FILL_PATTERN))
        for (int a = REG_FILL_PATTERN; a <= REG_FILL_PATTERN + 2; a++)
            poke(a, 0);
    if (!(keep & STOP_KEEPS_PEN))
        poke(REG_PEN, 6);
    if (!(keep & STOP_KEEPS_TARGETS)) {
        poke(REG_SPRITE_SOURCE, 0x00);
        poke(REG_DRAW_TARGET, 0x60);
    }
}

void suspend_program()
{
    if (pstate.reset_glitch > 0)
        return;
    int was_cart = pstate.cart_running;
    printh_close_files();
    if (was_cart) {
        shared_store(kesh_state.audio_hold, 1);
        L0_cart = get_current_L0();
        save_cdata();
        put_back_draw_state(pstate.ram[REG_STOP_KEEPS]);
    }
    cam_x0 = pstate.camera_x;
    cam_y0 = pstate.camera_y;
    pstate.machine_mode = MACHINE_CONSOLE;
    prun.hold_frame = 0;
    pstate.clip_rect[0] = 0;
    pstate.clip_rect[1] = 0;
    pstate.clip_rect[2] = 128;
    pstate.clip_rect[3] = 128;
    pstate.camera_x = 0;
    pstate.camera_y = 0;
    update_gfx_clipping();
    set_draw_display(0);
    if (pstate.cursor_y < 0)
        pstate.cursor_y = 0;
    if (pstate.cursor_y > 122)
        pstate.cursor_y = 122;
    pstate.cursor_x = 0;
    pstate.print_home_x = 0;
    if (was_cart)
        while (kesh_keypressed())
            kesh_readkey();
    if (pstate.headless_run)
        kesh_quit = 1;
    prun.download_state = DOWNLOAD_IDLE;
    if (pstate.draw_target)
        kesh_set_clip(pstate.draw_target, 0, 0, pstate.draw_target->width, pstate.draw_target->height);
}

void continue_program()
{
    pstate.camera_x = cam_x0;
    pstate.camera_y = cam_y0;
    pstate.machine_mode = MACHINE_RUNNING;
    update_gfx_clipping();
    set_draw_display(pstate.cur_display);
}

// The host's frames per second over the last 30 frames: the average of the
// non-zero samples.
static int average_host_fps()
{
    int sum = 0, count = 0;
    for (int i = 0; i < 29; i++)
        prun.fps_history[i] = prun.fps_history[i + 1];
    prun.fps_history[29] = kesh_get_fps();
    for (int i = 0; i < 30; i++)
        if (prun.fps_history[i]) {
            sum += prun.fps_history[i];
            count++;
        }
    return count ? sum / count : 0;
}

void update_frame_rate()
{
    int average = average_host_fps();

    int32_t load;
    if (prun.mark_cycles[2] > prun.mark_cycles[0]) {
        int32_t w = (int32_t)((int64_t)(prun.mark_cycles[2] - prun.mark_cycles[0]) * 65536 /
                              frame_budget());
        load = w;
        if (prun.frame_load && prun.frame_load > load)
            load = prun.frame_load;
        prun.frame_load = w;
    } else {
        load = 0x100000;  // sixteen frames: never low enough to restore
    }
    if (prun.mark_ms[2] < prun.mark_ms[0])
        return;

    int cost = 0;
    if (prun.host_framerate_control < 2) {
        average = 10000;
    } else {
        int sleep = kesh_is_app_active() ? cconfig.foreground_sleep_ms : cconfig.background_sleep_ms;
        int draw = prun.draw_ms > 0 ? prun.draw_ms : 0;
        cost = sleep + (prun.mark_ms[2] - prun.mark_ms[0]) + draw + prun.fps_drop_level;
    }

    int now = kesh_get_time();
    if (prun.halve_fps_request && prun.fps == pstate.target_fps) {
        prun.halve_fps_request = 0;
        prun.fps /= 2;
        note_perf_event(9);
        return;
    }
    prun.halve_fps_request = 0;
    if (prun.fps == 60 && pstate.target_fps == 60 && average <= 59) {
        prun.fps = 30;
        note_perf_event(8);
        if (kesh_is_app_active() && now - last_fall_ms <= 1999) {
            note_perf_event(10);
            prun.fps_drop_level = (prun.fps_drop_level < 4 ? prun.fps_drop_level : 4) + 1;
        }
        last_fall_ms = now;
        prun.fps_drop_ms = now;
    } else if (prun.fps < pstate.target_fps) {
        if (average < pstate.target_fps || (pstate.target_fps != 30 && cost > 16)) {
            if (load <= 0xF7FF)
                note_perf_event(2);
        } else if (load <= 0xFBFF) {
            prun.fps = pstate.target_fps;
            note_perf_event(11);
        }
    }
}
