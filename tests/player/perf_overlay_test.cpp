// ctrl-p toggles the performance monitor, which the frame draw then shows
// over the running cart's screen.
#include "player/hotkeys.h"
#include "player/state.h"
#include "runtime/run_chain.h"
#include "tests/player/frame_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr int LCTRL = 224;

class PerfOverlay : public FrameTest {};

void type_ctrl_p()
{
    keshkey[LCTRL] = 1;
    last_keshkey[LCTRL] = 1;
    keshkey_buffer[0] = 'p';
    keshkey_buffer_pos = 1;
    process_running_keypresses();
    keshkey[LCTRL] = last_keshkey[LCTRL] = 0;
}

// The monitor's rectangle of the back page after one draw, as bytes.
std::string monitor_area(KeshBitmap *page)
{
    std::string area;
    for (int y = 3; y <= 27; y++)
        for (int x = 59; x <= 124; x++)
            area += (char)kesh_getpixel(page, x, y);
    return area;
}

TEST_F(PerfOverlay, CtrlPTogglesTheMonitor)
{
    cart_runs();
    pstate.target_fps = 30;
    identity_screen_palette();
    std::memset(perf_samples, 0, sizeof perf_samples);
    for (int i = 0; i < PERF_SAMPLES; i++)
        perf_samples[i].colour = 6;

    kesh_main_draw();
    std::string plain = monitor_area(page);

    type_ctrl_p();
    EXPECT_EQ(app.perf_overlay, 1);
    EXPECT_EQ(keshkey_buffer_pos, 0);
    kesh_main_draw();
    std::string shown = monitor_area(page);
    EXPECT_NE(shown, plain);
    // The graph's baseline: no skipped draws, no CPU, in the samples' colour.
    EXPECT_EQ(kesh_getpixel(page, 70, 19), 6u);

    type_ctrl_p();
    EXPECT_EQ(app.perf_overlay, 0);
    kesh_main_draw();
    EXPECT_EQ(monitor_area(page), plain);
}

}  // namespace
