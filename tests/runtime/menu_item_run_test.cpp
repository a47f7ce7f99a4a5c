// A cart's pause-menu item through the prelude: the choice the menu leaves
// reaches the item's callback at the cart's next flip, once.
#include "console/state.h"
#include "runtime/state.h"
#include "tests/runtime/run_fixture.h"

#include <gtest/gtest.h>

namespace {

using MenuItemRun = RunTest;

TEST_F(MenuItemRun, TheChoiceReachesTheCallbackAtTheNextFlip)
{
    ASSERT_TRUE(start("menuitem(2, 'go', function(b) printh('chosen '..b) end)\n"
                      "menuitem(0x304, 'other')\n"
                      "function _update() printh('frame') end\n"));
    frames(2);
    EXPECT_STREQ(prun.cart_menu_label[1], "go");
    EXPECT_EQ(prun.cart_menu_filter[3], 3);
    printed.clear();
    prun.cart_menu_choice[1] = 0x70;
    frames(1);
    EXPECT_EQ(printed, "frame\nchosen 112\n");
    // Left and right ask the menu to reopen; the frames go on without an
    // error.
    printed.clear();
    prun.cart_menu_choice[1] = 1;
    frames(2);
    EXPECT_EQ(printed.substr(0, 15), "frame\nchosen 1\n");
    EXPECT_EQ(printed.find("chosen", 15), std::string::npos);
    EXPECT_EQ(pstate.machine_mode, MACHINE_RUNNING);
    EXPECT_EQ(prun.cart_menu_choice[1], 0);
    // An item without a callback reads its choice and nothing else happens.
    prun.cart_menu_choice[3] = 2;
    frames(1);
    EXPECT_EQ(prun.cart_menu_choice[3], 0);
    EXPECT_EQ(pstate.machine_mode, MACHINE_RUNNING);
}

}  // namespace
