// The performance monitor: samples, the graph and its two text forms, and
// when the busy spinner shows.
#include <cstring>
#include <string>

#include "console/print.h"
#include "console/state.h"
#include "framework/gfx.h"
#include "framework/platform/keys0.h"
#include "framework/pod.h"
#include "framework/pod_file.h"
#include "framework/text.h"
#include "runtime/run_chain.h"
#include "runtime/slice.h"
#include "runtime/state.h"
#include "tests/support/console_state.h"
#include "vm/lua.h"

namespace {

constexpr int LSHIFT = 225;

class PerfMonitor : public ConsoleTest {
protected:
    void SetUp() override
    {
        ConsoleTest::SetUp();
        std::memset(perf_samples, 0, sizeof perf_samples);
        perf_index = 0;
        lua_reset_cpu_cycles();
        pstate.api_cycles = 0;
        prun.halve_fps_request = 0;
        prun.frame_accumulator = 0;
        prun.program_has_draw = 0;
        pstate.machine_mode = MACHINE_RUNNING;
        pstate.cart_running = 1;
    }
    void TearDown() override
    {
        lua_reset_cpu_cycles();
        keshkey[LSHIFT] = 0;
        pstate.machine_mode = pstate.cart_running = 0;
        ConsoleTest::TearDown();
    }
};

TEST_F(PerfMonitor, SamplesAtEachRateWithLongFrames)
{
    struct Case {
        int target_fps, fps, cycles, api, halve;
        int32_t cpu, api_cpu, colour;
    } cases[] = {
        // budget 139810 at 60, 279620 at 30, 559240 at 15
        {60, 60, 100000, 40000, 0, (int32_t)(100000LL * 65536 / 139810), (int32_t)(40000LL * 65536 / 139810), 6},
        {30, 30, 300000, 70000, 0, (int32_t)(300000LL * 65536 / CPU_CYCLES_PER_FRAME_30), (int32_t)(70000LL * 65536 / CPU_CYCLES_PER_FRAME_30), 6},
        {15, 15, 2000000, 0, 0, (int32_t)(2000000LL * 65536 / 559240), 0, 6},
        {60, 30, 50000, 0, 0, (int32_t)(50000LL * 65536 / 139810), 0, 14},
        {60, 60, 50000, 0, 1, (int32_t)(50000LL * 65536 / 139810), 0, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target_fps);
        pstate.target_fps = c.target_fps;
        prun.fps = c.fps;
        lua_reset_cpu_cycles();
        lua_add_cpu_cycles(c.cycles);
        pstate.api_cycles = c.api;
        prun.halve_fps_request = c.halve;
        prun.frame_accumulator = 0x12345;
        pstate.cart_heap_used = 3000000;  // capped at 0x200000 bytes
        pstate.cart_code_size = 0;
        int index = perf_index;
        perf_samples[(index + 1) % PERF_SAMPLES].cpu = 99;
        record_resource_data();
        const PerfSample &s = perf_samples[index];
        EXPECT_EQ(s.cpu, c.cpu);
        EXPECT_GT(s.cpu, 0);
        EXPECT_EQ(s.api_cpu, c.api_cpu);
        EXPECT_EQ(s.colour, c.colour);
        EXPECT_EQ(s.memory, 0x200000 * 64);
        EXPECT_EQ(s.accumulator, 0x12345);
        EXPECT_EQ(perf_index, (index + 1) % PERF_SAMPLES);
        EXPECT_EQ(perf_samples[perf_index].cpu, 0);  // the new current sample is cleared
    }
    pstate.cart_heap_used = 1024;
    pstate.cart_code_size = 512;
    record_resource_data();
    EXPECT_EQ(perf_samples[(perf_index + PERF_SAMPLES - 1) % PERF_SAMPLES].memory, 1536 * 64);
    count_skipped_draw();
    count_skipped_draw();
    EXPECT_EQ(perf_samples[perf_index].skipped, 2);
}

TEST_F(PerfMonitor, FrameRateEventsGoToTheCurrentSample)
{
    pstate.target_fps = prun.fps = 30;
    prun.halve_fps_request = 1;
    std::memset(prun.mark_cycles, 0, sizeof prun.mark_cycles);
    std::memset(prun.mark_ms, 0, sizeof prun.mark_ms);
    perf_index = 10;
    update_frame_rate();
    EXPECT_EQ(prun.fps, 15);
    EXPECT_EQ(perf_samples[10].event, 9);  // halved
}

// A ring of samples at cpu 0.5 frame, colour 6, accumulator one frame,
// with a few that stand out.
void synthetic_ring()
{
    for (PerfSample &s : perf_samples)
        s = PerfSample{0x10000 * 64, 0x8000, 0, 6, 0, 0x10000, 0, 0};
    perf_samples[5].cpu = 0x20000;        // above 0x17FFF: drawn at the top
    perf_samples[5].colour = 14;
    perf_samples[6].accumulator = 0x28000;  // above 0x1FFFF: colour 8
    perf_samples[7].skipped = 3;
    perf_samples[8].colour = 0;           // drawn in colour 1
    perf_samples[63].cpu = 0x10000;       // the newest
    perf_samples[63].host_fps = 59;
    perf_index = 0;
}

// Columns 60-71, rows 3-19: the graph of the first twelve samples.
const char *const graph_rows[] = {
    "000000000000",  // 3
    "02222e022222",  // 4: accumulator of one frame (not for the first column)
    "000000000000",  // 5
    "000000000000",  // 6
    "000000800000",  // 7: accumulator 0x28000
    "000000000000",  // 8
    "000000000000",  // 9
    "000000000000",  // 10
    "000000000000",  // 11
    "000000000000",  // 12
    "000000000000",  // 13
    "666660661666",  // 14: cpu 0.5 frame; colour 0 is drawn as 1
    "000000000000",  // 15
    "000000020000",  // 16: three skipped draws
    "000000000000",  // 17
    "000000000000",  // 18
    "222222202222",  // 19: no skipped draw
};

std::string graph(KeshBitmap *page, int y)
{
    std::string row;
    for (int x = 60; x < 72; x++)
        row += "0123456789abcdef"[kesh_getpixel(page, x, y) & 15];
    return row;
}

TEST_F(PerfMonitor, GraphAndBothTextForms)
{
    KeshPod *font = kesh_load_pod(SYSTEM_FONT_POD);
    ASSERT_NE(font, nullptr);
    KeshPod *saved_font = font_pod;
    font_pod = font;
    prun.fps = 30;
    pstate.target_fps = 60;
    struct Form {
        int shift;
        const char *text;
    } forms[] = {
        // mean: (62 * 0x8000 + 0x20000 + 0x10000) / 2^22 = 0.53
        {0, "30/60 1.00 0.53"},
        {1, "30/60 59.0 fps"},
    };
    for (const Form &f : forms) {
        SCOPED_TRACE(f.text);
        synthetic_ring();
        keshkey[LSHIFT] = (uint8_t)f.shift;
        KeshBitmap *page = kesh_create_bitmap(128, 128, 8);
        draw_resource_data(page);
        for (int y = 3; y <= 19; y++)
            EXPECT_EQ(graph(page, y), graph_rows[y - 3]) << "row " << y;
        // The last column is the newest sample: cpu one frame at y 9.
        EXPECT_EQ(kesh_getpixel(page, 123, 19 - 0x10000 * 16 / 98304), 6u);
        // The text in colour 8 (fps below the target) at (63, 20), inside
        // the clip.
        KeshBitmap *expected = kesh_create_bitmap(128, 128, 8);
        kesh_set_clip(expected, 60, 4, 124, 27);
        kesh_draw_text_ex(expected, f.text, font, 63, 20, KESH_TEXT_COLOUR, 8);
        int text_pixels = 0;
        for (int y = 20; y <= 26; y++)
            for (int x = 60; x <= 123; x++) {
                EXPECT_EQ(kesh_getpixel(page, x, y), kesh_getpixel(expected, x, y)) << x << "," << y;
                text_pixels += kesh_getpixel(expected, x, y) == 8;
            }
        EXPECT_GT(text_pixels, 20);
        // Nothing outside the monitor's rectangle; the clip is reset.
        EXPECT_EQ(kesh_getpixel(page, 58, 10), 0u);
        EXPECT_EQ(kesh_getpixel(page, 125, 10), 0u);
        EXPECT_EQ(page->clip_x0, 0);
        EXPECT_EQ(page->clip_x1, 128);
        kesh_destroy_bitmap(expected);
        kesh_destroy_bitmap(page);
    }
    // Only while a cart runs.
    pstate.cart_running = 0;
    KeshBitmap *page = kesh_create_bitmap(128, 128, 8);
    kesh_rectfill(page, 0, 0, 127, 127, 5);
    draw_resource_data(page);
    EXPECT_EQ(kesh_getpixel(page, 61, 4), 5u);
    kesh_destroy_bitmap(page);
    font_pod = saved_font;
    kesh_destroy_pod(font);
}

TEST_F(PerfMonitor, SpinnerConditions)
{
    // Budget at 30: 279620 cycles; 0x77FFFF / 65536 frames is about 120.
    const int long_run = 121 * CPU_CYCLES_PER_FRAME_30, short_run = 119 * CPU_CYCLES_PER_FRAME_30;
    struct Case {
        int has_draw, ticks, cycles, mode, running, due;
    } cases[] = {
        {1, 240, long_run, 1, 1, 1},
        {0, 240, long_run, 1, 1, 0},  // no " _draw" in the program
        {1, 239, long_run, 1, 1, 0},
        {1, 240, short_run, 1, 1, 0},
        {1, 240, long_run, 0, 1, 0},
        {1, 240, long_run, 1, 0, 0},
    };
    pstate.target_fps = 30;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.has_draw << c.ticks << c.cycles << c.mode << c.running);
        prun.program_has_draw = c.has_draw;
        prun.cart_ticks = c.ticks;
        lua_reset_cpu_cycles();
        lua_add_cpu_cycles(c.cycles);
        pstate.machine_mode = c.mode;
        pstate.cart_running = c.running;
        EXPECT_EQ(cpu_spinner_due(), c.due);
        KeshBitmap *page = kesh_create_bitmap(128, 128, 8);
        kesh_rectfill(page, 0, 0, 127, 127, 5);
        draw_cpu_spinner(page);
        // Drawn: the nine cells are cleared (at most a pixel each is lit).
        int fives = 0;
        for (int y = 3; y <= 8; y++)
            for (int x = 3; x <= 8; x++)
                fives += kesh_getpixel(page, x, y) == 5;
        EXPECT_EQ(fives, c.due ? 0 : 36);
        EXPECT_EQ(kesh_getpixel(page, 9, 9), 5u);
        kesh_destroy_bitmap(page);
    }
}

}  // namespace
