// The generated main loop's schedule: the calls made per frame and the
// ticks added, by the callbacks a cart defines and the rate in force.
#include <string>

#include "runtime/state.h"
#include "tests/runtime/run_fixture.h"

namespace {

using MainLoopTest = RunTest;

const char *const counters =
    "u,u6,d=0,0,0 ";

TEST_F(MainLoopTest, CallsPerFrameByCallbacksAndRate)
{
    struct Case {
        const char *name;
        const char *callbacks;
        int fps, target;  // forced after the first frame; 0 leaves the loop's
        int halve;        // a halving request before the measured frame
        int u, u6, d, ticks, mode;
    } cases[] = {
        {"update at 30", "function _update() u+=1 end function _draw() d+=1 end", 0, 0, 0, 1, 0, 1, 2, 2},
        {"update60 at 60", "function _update60() u6+=1 end function _draw() d+=1 end", 0, 0, 0, 0, 1, 1, 1, 2},
        {"both: update60 only", "function _update() u+=1 end function _update60() u6+=1 end", 0, 0, 0, 0, 1, 0, 1, 2},
        {"update60 after a fall to 30", "function _update60() u6+=1 end function _draw() d+=1 end", 30, 30, 0, 0, 2, 1, 2, 2},
        {"update at 15", "function _update() u+=1 end function _draw() d+=1 end", 15, 15, 0, 2, 0, 1, 4, 2},
        {"update at 60", "function _update() u+=1 end", 60, 60, 0, 1, 0, 0, 2, 2},
        {"update60 at 15", "function _update60() u6+=1 end", 15, 15, 0, 0, 1, 0, 1, 2},
        {"draw only", "function _draw() d+=1 end", 0, 0, 0, 0, 0, 1, 2, 2},
        {"held frame halves 30", "function _update() u+=1 end", 0, 0, 1, 2, 0, 0, 4, 2},
        {"own main loop", "function _update() u+=1 end function _mainloop() while true do d+=1 flip() end end", 0, 0, 0, 0, 0, 1, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset_lua_machine();
        prun.cart_ticks = 0;
        ASSERT_TRUE(start((std::string(counters) + c.callbacks).c_str()));
        frames(1);
        if (c.fps) {
            prun.fps = c.fps;
            pstate.target_fps = c.target;
        }
        if (c.halve) {
            prun.halve_fps_request = 1;
            frames(1);  // the rate halves at the end of this frame
            EXPECT_EQ(prun.fps, 15);
        }
        Fix16 u = number("u"), u6 = number("u6"), d = number("d");
        int ticks = prun.cart_ticks;
        ASSERT_EQ(frames(1), 1);
        EXPECT_EQ((number("u") - u) >> 16, c.u);
        EXPECT_EQ((number("u6") - u6) >> 16, c.u6);
        EXPECT_EQ((number("d") - d) >> 16, c.d);
        EXPECT_EQ(prun.cart_ticks - ticks, c.ticks);
        EXPECT_EQ(prun.main_loop_mode, c.mode);
        EXPECT_EQ(pstate.machine_mode, MACHINE_RUNNING);
    }
}

// The generated loop's update section (from mark 0 to mark 1) costs what
// the same calls cost written out by hand: the callback called by its own
// name, and nothing else between the marks.
TEST_F(MainLoopTest, TheUpdateSectionCostsTheCallsAlone)
{
    struct Case {
        const char *name;
        const char *callback;  // the update callback's name
        int fps;               // forced after the first frame; 0 leaves it
        const char *by_hand;   // the frame's calls before mark 0
    } cases[] = {
        {"update at 30", "_update", 0, "_update_buttons(2) _startframe()"},
        {"update60 at 60", "_update60", 0, "_update_buttons(1) _startframe()"},
        {"update60 at 30", "_update60", 30,
         "_update_buttons(1) _startframe() _update60() _update_buttons(1)"},
        {"update at 15", "_update", 15,
         "_update_buttons(2) _startframe() _update() _update_buttons(2)"},
    };
    auto update_cycles = [this](const std::string &code, int fps) {
        reset_lua_machine();
        if (!start(code.c_str()))
            return -1;
        frames(1);
        if (fps)
            prun.fps = pstate.target_fps = fps;
        frames(1);
        return prun.mark_cycles[1] - prun.mark_cycles[0];
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string body =
            std::string("function ") + c.callback + "() local s=0 for i=1,9 do s+=i end end ";
        const std::string hand = body + "function _mainloop() while true do " + c.by_hand +
                                 " _mark_cpu(0) " + c.callback +
                                 "() _mark_cpu(1) _mark_cpu(2) _update_framerate() flip() end end";
        int generated = update_cycles(body, c.fps);
        int written = update_cycles(hand, c.fps);
        EXPECT_GT(generated, 0);
        EXPECT_EQ(generated, written);
    }
}

TEST_F(MainLoopTest, ARestoredRateCanFallAgain)
{
    ASSERT_TRUE(start("function _update() end"));
    frames(1);
    prun.halve_fps_request = 1;
    frames(1);
    EXPECT_EQ(prun.fps, 15);
    frames(1);  // a light load restores the target
    EXPECT_EQ(prun.fps, 30);
    prun.halve_fps_request = 1;
    frames(1);
    EXPECT_EQ(prun.fps, 15);
}

TEST_F(MainLoopTest, InitRunsOnceAndTimeCountsTicks)
{
    ASSERT_TRUE(start("n=0 function _init() n+=1 end function _update() t1=time() end"));
    frames(30);
    EXPECT_EQ(number("n"), 1 << 16);
    EXPECT_EQ(number("t1"), 1 << 16);  // 2 ticks a frame, added before the update
}

}  // namespace
