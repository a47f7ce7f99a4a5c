// The performance monitor (a ring of per-frame samples drawn as a small
// graph over the screen, ctrl-p) and the busy spinner of a program that
// runs long without a flip.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "console/gfx_line.h"
#include "console/print.h"
#include "console/state.h"
#include "framework/gfx.h"
#include "framework/math.h"
#include "framework/platform/keys0.h"
#include "framework/platform/p_common.h"
#include "framework/platform/video.h"
#include "framework/text.h"
#include "runtime/run_chain.h"
#include "runtime/slice.h"
#include "runtime/state.h"
#include "vm/lua.h"

// A ring whose perf_index is the slot of the frame in progress, which record_resource_data fills
// and then moves past.
PerfSample perf_samples[PERF_SAMPLES];
int32_t perf_index;

namespace {

int64_t frame_budget()
{
    // The cycles of one frame at the target rate; a target of 0 falls back to the 30 fps budget.
    return pstate.target_fps ? CPU_CYCLES_PER_SECOND / pstate.target_fps : CPU_CYCLES_PER_FRAME_30;
}

// Cycles as a Fix16 fraction of one frame's budget, in 64 bits: a frame of
// 32768 cycles or more would pass 32 bits once multiplied.
int64_t frame_fraction(int64_t cycles)
{
    // Half a frame's budget gives 32768, which is 0.5 in Fix16.
    return cycles * 65536 / frame_budget();
}

int32_t clamp32(int64_t v)
{
    return (int32_t)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX);
}

}  // namespace

void record_resource_data()
{
    PerfSample &s = perf_samples[perf_index];
    int64_t bytes = (int64_t)pstate.cart_heap_used + pstate.cart_code_size;
    // Heap plus code bytes, capped at 0x200000 and scaled by 64, so the cap gives 0x8000000 and
    // stays inside int32.
    s.memory = (int32_t)(std::clamp<int64_t>(bytes, 0, 0x200000) * 64);
    s.cpu = clamp32(frame_fraction(get_cpu_cycles_since_flip(0)));
    s.api_cpu = clamp32(frame_fraction(pstate.api_cycles));
    s.colour = prun.fps < pstate.target_fps ? 14 : 6;
    // A pending request to halve the frame rate overrides the slow (14) or on-target (6) colour
    // with 7.
    if (prun.halve_fps_request)
        s.colour = 7;
    s.accumulator = prun.frame_accumulator;
    s.host_fps = kesh_get_fps();
    perf_index = (perf_index + 1) % PERF_SAMPLES;
    // The next slot is cleared so that count_skipped_draw counts from 0 in it during the next
    // frame.
    perf_samples[perf_index] = PerfSample{};
}

void count_skipped_draw()
{
    perf_samples[perf_index].skipped++;
}

void draw_resource_data(KeshBitmap *page)
{
    if (!voleta_cart_runs())
        return;
    draw_tinted_rect_adaptive(page, 60, 4, 123, 26, 1);
    kesh_set_clip(page, 60, 4, 124, 27);
    int64_t sum = 0;
    for (int i = 0; i < PERF_SAMPLES; i++) {
        // i = 0 is the current slot at x = 60; from i = 1 the columns run from the oldest recorded
        // sample to the newest at the right.
        const PerfSample &s = perf_samples[(perf_index + i) % PERF_SAMPLES];
        int x = 60 + i;
        sum += s.cpu;
        if (i >= 1)
            kesh_putpixel(page, x, s.accumulator / 0x8000 + 2, s.accumulator > 0x1FFFF ? 8 : 2);
        kesh_putpixel(page, x, 19 - s.skipped, 2);
        int64_t cpu = std::clamp<int32_t>(s.cpu, 0, 0x17FFF);
        // cpu is capped just under 1.5 frames (0x18000 = 98304), which maps to 16 pixels: a full
        // frame, 65536, rises 10 pixels to y = 9. A colour of 0 draws as 1.
        kesh_putpixel(page, x, 19 - (int)(cpu * 16 / 98304), s.colour ? s.colour : 1);
    }
    // The newest sample is the one before the current (just cleared) one.
    const PerfSample &newest = perf_samples[(perf_index + PERF_SAMPLES - 1) % PERF_SAMPLES];
    char text[64];
    if (kesh_get_key_state(SCANCODE_LSHIFT))
        std::snprintf(text, sizeof text, "%d/%d %3.1f fps", prun.fps, pstate.target_fps,
                      (double)newest.host_fps);
    else
        std::snprintf(text, sizeof text, "%d/%d %1.2f %1.2f", prun.fps, pstate.target_fps,
                      newest.cpu / 65536.0, (double)sum / 4194304.0);
    kesh_draw_text_ex(page, text, font_pod, 63, 20, KESH_TEXT_COLOUR,
                      prun.fps >= pstate.target_fps ? 13 : 8);
    kesh_reset_clip(page);
    kesh_rect(page, 59, 3, 124, 27, 0);
}

int cpu_spinner_due()
{
    // Only after 240 ticks, and once more than 0x77FFFF in Fix16, just under 120 frames' budget,
    // has run since the last flip.
    return prun.program_has_draw && prun.cart_ticks >= 240 &&
           frame_fraction(get_cpu_cycles_since_flip(0)) > 0x77FFFF && voleta_cart_runs();
}

void draw_cpu_spinner(KeshBitmap *page)
{
    if (!cpu_spinner_due())
        return;
    uint32_t t = (uint32_t)kesh_get_time() / 120;
    for (int row = 0; row < 3; row++) {
        for (int col = 0; col < 3; col++) {
            int x = 3 + col * 2, y = 3 + row * 2;
            kesh_rectfill(page, x, y, x + 1, y + 1, 0);
            // A hash of the 120 ms step and the cell picks, for each 2x2 cell, a jittered pixel in
            // 12 or 14, a fixed pixel in 7, or nothing.
            uint32_t h = (t * 41205u + (uint32_t)(row + 1) * 45225u * 3u +
                          (uint32_t)(col + 1) * 43215u * 7u) % 4701u;
            if ((h % 97u) & 16u)
                kesh_putpixel(page, x + (int)kesh_random(2), y + (int)kesh_random(2),
                              kesh_random(2) ? 12 : 14);
            else if ((h % 101u) & 8u)
                kesh_putpixel(page, x, y, 7);
        }
    }
}
