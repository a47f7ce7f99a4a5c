// The mouse through the host seam: position in page pixels, buttons, the
// locked pointer and a set position.
#include "framework/disk.h"
#include "framework/kesh.h"
#include "framework/platform/keys0.h"
#include "framework/platform/mouse0.h"
#include "framework/platform/video.h"
#include "tests/platform/framework_run.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// A 128 x 128 page in a 580 x 540 window: shown at (34, 14, 512, 512).
class Mouse : public ::testing::Test {
protected:
    // Built before SetUp runs, so the run exists when SetUp sizes the window and opens the page.
    FrameworkRun run{{"-windowed", "1"}};
    FakeHost host;

    void SetUp() override
    {
        kesh_set_window_size(580, 540);
        run.open_page();
        kesh_keys_init();
    }

    std::vector<int> mouse()
    {
        // Sentinels of -99 show whether kesh_get_mouse wrote each output.
        int x = -99, y = -99, b = -99;
        kesh_get_mouse(&x, &y, &b);
        return {x, y, b};
    }
};

TEST_F(Mouse, PositionAndButtons)
{
    struct Case {
        const char *name;
        int x, y;
        uint32_t host_buttons;
        std::vector<int> held;  // keys down
        int rmb_key, extra_l, extra_r;
        std::vector<int> expect;
    };
    // The page is shown four times larger, so (100, 100) reads ((100 - 34) / 4, (100 - 14) / 4) =
    // (16, 21) and (30, 560) reads (-1, 136). Buttons add 1 for left, 2 for right and 4 for
    // middle. With keys 4 and 5 held as the extra buttons, the reading is 3.
    const Case cases[] = {
        {"top left of the page, left button", 34, 14, SDL_BUTTON_LMASK, {}, 0, 0, 0, {0, 0, 1}},
        {"outside the page, not clamped", 30, 560, 0, {}, 0, 0, 0, {-1, 136, 0}},
        {"all three buttons", 545, 525, SDL_BUTTON_LMASK | SDL_BUTTON_MMASK | SDL_BUTTON_RMASK,
         {}, 0, 0, 0, {127, 127, 7}},
        {"left click with the rmb key held is a right click", 100, 100, SDL_BUTTON_LMASK, {226},
         226, 0, 0, {16, 21, 2}},
        {"the rmb key alone is nothing", 100, 100, 0, {226}, 226, 0, 0, {16, 21, 0}},
        {"extra button keys", 100, 100, 0, {4, 5}, 0, 4, 5, {16, 21, 3}},
    };
    for (const Case &c : cases) {
        host.pointer_x = c.x;
        host.pointer_y = c.y;
        host.buttons = c.host_buttons;
        host.hold(c.held);
        cconfig.rmb_key = c.rmb_key;
        kesh_state.extra_lmb_key = c.extra_l;
        kesh_state.extra_rmb_key = c.extra_r;
        kesh_handle_system_messages();
        EXPECT_EQ(mouse(), c.expect) << c.name;
    }
}

TEST_F(Mouse, LockedPointerMovesByEachMotionWithinTheWindow)
{
    host.pointer_x = 100;
    host.pointer_y = 100;
    kesh_lock_mouse_cursor(1);
    // Locking warps the pointer to the window centre, (580 / 2, 540 / 2).
    EXPECT_EQ(host.warps, (std::vector<std::pair<int, int>>{{290, 270}}));
    EXPECT_EQ(mouse(), (std::vector<int>{16, 21, 0}));  // where the lock began

    push(motion_event(300, 260));  // 10 right, 10 up from the centre
    kesh_handle_system_messages();
    // The motion's offset from the centre adds to locked_x and locked_y and moves the virtual
    // pointer from (100, 100). The pointer is then warped back to the centre.
    EXPECT_EQ(kesh_state.locked_x, 10);
    EXPECT_EQ(kesh_state.locked_y, -10);
    EXPECT_EQ(virtual_mx, 110);
    EXPECT_EQ(virtual_my, 90);
    EXPECT_EQ(host.warps.back(), (std::pair<int, int>{290, 270}));

    push(motion_event(2000, -2000));
    kesh_handle_system_messages();
    EXPECT_EQ(virtual_mx, 579);  // clamped to the window
    EXPECT_EQ(virtual_my, 0);
    // The virtual pointer is clamped to the window, but locked_x takes the whole 2000 - 290 =
    // 1710.
    EXPECT_EQ(kesh_state.locked_x, 10 + 1710);

    kesh_lock_mouse_cursor(0);
    EXPECT_EQ(host.warps.back(), (std::pair<int, int>{579, 0}));  // back where it was
    EXPECT_EQ(kesh_state.mouse_lock, 0);
}

TEST_F(Mouse, SetPositionHoldsUntilThePointerLeavesBothWays)
{
    host.pointer_x = 200;
    host.pointer_y = 200;
    kesh_set_mouse(5, 6);
    EXPECT_EQ(mouse(), (std::vector<int>{5, 6, 0}));
    host.pointer_y = 300;  // x still where it was
    EXPECT_EQ(mouse(), (std::vector<int>{5, 6, 0}));
    host.pointer_x = 201;
    // Once x moves too, the real pointer reads again: (201 - 34) / 4 = 41 and (300 - 14) / 4 = 71.
    // Moving x back does not bring the set position back.
    EXPECT_EQ(mouse(), (std::vector<int>{41, 71, 0}));
    host.pointer_x = 200;  // the warp ended for good
    EXPECT_EQ(mouse(), (std::vector<int>{41, 71, 0}));
}

TEST_F(Mouse, QuickClicksAndWheel)
{
    // A press and release of button 3 in one pump make a quick click stamped with that pump's
    // clock.
    push(button_event(SDL_MOUSEBUTTONDOWN, 3));
    push(button_event(SDL_MOUSEBUTTONUP, 3));
    SDL_Event wheel = {};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.x = 1;
    wheel.wheel.y = -2;
    push(wheel);
    host.time = 4321;
    kesh_handle_system_messages();
    EXPECT_EQ(kesh_state.quick_click_button, 3);
    EXPECT_EQ(kesh_state.quick_click_time, 4321);
    EXPECT_EQ(kesh_state.wheel_x, 1);
    EXPECT_EQ(kesh_state.wheel_y, -2);

    kesh_state.quick_click_button = 0;
    // A release whose press is not in the same pump makes no quick click.
    push(button_event(SDL_MOUSEBUTTONUP, 1));  // its press came in an earlier pump
    kesh_handle_system_messages();
    EXPECT_EQ(kesh_state.quick_click_button, 0);
}

// Without a back page everything reads 0; a window of no size leaves the
// caller's variables alone.
TEST(MouseWithoutWindow, NoPageAndNoSize)
{
    FrameworkRun run({"-headless"});
    int x = -5, y = -6, b = -7;
    kesh_get_mouse(&x, &y, &b);
    EXPECT_EQ(std::vector<int>({x, y, b}), std::vector<int>({0, 0, 0}));
    run.open_page();
    // A zero width for the shown page leaves the outputs as they were.
    kesh_screen_actual.width = 0;
    x = -5, y = -6, b = -7;
    kesh_get_mouse(&x, &y, &b);
    EXPECT_EQ(std::vector<int>({x, y, b}), std::vector<int>({-5, -6, -7}));
}

}  // namespace
