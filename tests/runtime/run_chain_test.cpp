// The run chain of breadcrumbs, going back, and the once-a-minute reset of
// the rate limits.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "cart/state.h"
#include "console/state.h"
#include "framework/disk.h"
#include "runtime/api_stat.h"
#include "runtime/printh_log.h"
#include "runtime/run_chain.h"
#include "runtime/state.h"
#include "tests/support/console_state.h"
#include "tests/support/temp_folder.h"

namespace {

// A minimal cart text that loads: header, version, a __lua__ section and one statement.
const char *const tiny_cart = "voleta cartridge // https://voleta.example\nversion 42\n__lua__\nx = 1\n";

class RunChain : public ConsoleTest {
protected:
    void SetUp() override
    {
        ConsoleTest::SetUp();
        // The chain is reset before and after each test so records cannot leak between tests.
        reset_run_chain();
        pstate.pause_state = PAUSE_MENU_CLOSED;
    }
    void TearDown() override
    {
        reset_run_chain();
        ConsoleTest::TearDown();
    }
};

TEST_F(RunChain, RecordsAndTheirLimits)
{
    // On an empty chain each getter returns null.
    EXPECT_EQ(get_run_chain_label(), nullptr);
    EXPECT_EQ(get_run_chain_filename(), nullptr);
    EXPECT_EQ(get_run_chain_param_str(), nullptr);

    std::strcpy(pcart.run_param, "level 3");
    // The record keeps the current pcart.run_param, and its label is cut to 31 characters.
    add_run_chain_item("a.vt", "a label of more than thirty-one characters", 0);
    EXPECT_STREQ(get_run_chain_label(), "a label of more than thirty-one");
    EXPECT_STREQ(get_run_chain_filename(), "a.vt");
    EXPECT_STREQ(get_run_chain_param_str(), "level 3");

    // 511 records at most: the 512th is ignored.
    for (int i = 1; i < 600; i++)
        add_run_chain_item((std::string("c") + std::to_string(i)).c_str(), "l", 0);
    // The first record plus c1 to c510 makes 511; c511 and later are dropped.
    EXPECT_EQ(run_chain_items, 511);
    EXPECT_STREQ(get_run_chain_filename(), "c510");
    // pop_run_chain returns the number of records left.
    EXPECT_EQ(pop_run_chain(), 510);
    EXPECT_STREQ(get_run_chain_filename(), "c509");

    devkit_notice_shown = 1;
    reset_run_chain();
    EXPECT_EQ(run_chain_items, 0);
    // Resetting also clears devkit_notice_shown.
    EXPECT_EQ(devkit_notice_shown, 0);
    EXPECT_EQ(pop_run_chain(), 0);
}

// A record added with 1 is pending. Cancelling removes the top record only while it is still
// pending, and confirming stops that.
TEST_F(RunChain, PendingRecords)
{
    add_run_chain_item("kept.vt", "kept", 0);
    add_run_chain_item("fetch.vt", "fetch", 1);
    run_chain_confirm_pending();
    run_chain_cancel_pending();  // confirmed: stays
    EXPECT_STREQ(get_run_chain_filename(), "fetch.vt");
    add_run_chain_item("fetch2.vt", "fetch", 1);
    run_chain_cancel_pending();
    EXPECT_STREQ(get_run_chain_filename(), "fetch.vt");
    pop_run_chain();
    run_chain_cancel_pending();  // not pending: stays
    EXPECT_STREQ(get_run_chain_filename(), "kept.vt");
}

TEST_F(RunChain, GoingBack)
{
    TempFolder folder;
    // A cart file of about 1000 characters, below folders of 200.
    std::string path = folder.path();
    while (path.size() < 950) {
        path += std::string("/") + std::string(std::min<size_t>(200, 950 - path.size()), 'd');
        mkdir(path.c_str(), 0755);
    }
    path += "/the_cart.vt";
    ASSERT_GE(path.size(), 950u);
    ASSERT_TRUE(write_file(path, tiny_cart));

    struct Case {
        const char *name;
        std::string file;
        bool loads;
    } cases[] = {
        {"long name back to itself", path, true},
        {"missing cart", folder / "missing.vt", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset_run_chain();
        // The 1023-character parameter is stored with both records, and pcart.run_param is then
        // changed to "other".
        std::strcpy(pcart.run_param, std::string(1023, 'p').c_str());
        add_run_chain_item(c.file.c_str(), "back", 0);
        add_run_chain_item(c.file.c_str(), "back", 0);
        std::strcpy(pcart.run_param, "other");
        prun.pending_action = ACTION_NONE;
        pstate.load_pause_frames = 0;
        prun.next_run_param[0] = 0;
        pstate.pause_state = PAUSE_MENU_MAIN;
        follow_current_breadcrumb();
        // Following the breadcrumb pops one of the two records, leaving the current one, and
        // closes the menu. This happens whether or not the cart exists.
        EXPECT_EQ(run_chain_items, 1);
        EXPECT_EQ(pstate.pause_state, PAUSE_MENU_CLOSED);
        if (c.loads) {
            EXPECT_EQ(prun.pending_action, ACTION_RUN);
            EXPECT_EQ(pstate.load_pause_frames, 20);
            EXPECT_EQ(std::string(pcart.cart_file), c.file);
            // The run uses the parameter saved with the record, not the current one.
            EXPECT_EQ(std::string(prun.next_run_param), std::string(1023, 'p'));
        } else {
            // A missing cart schedules nothing, although the record was still popped.
            EXPECT_EQ(prun.pending_action, ACTION_NONE);
            EXPECT_EQ(pstate.load_pause_frames, 0);
            EXPECT_STREQ(prun.next_run_param, "");
        }
    }

    // An empty chain: nothing at all.
    reset_run_chain();
    pstate.pause_state = PAUSE_MENU_MAIN;
    prun.pending_action = ACTION_NONE;
    follow_current_breadcrumb();
    // With an empty chain nothing changes and the menu stays open.
    EXPECT_EQ(pstate.pause_state, PAUSE_MENU_MAIN);
    EXPECT_EQ(prun.pending_action, ACTION_NONE);
}

TEST_F(RunChain, RateLimitsRenewAfterAMinute)
{
    TempFolder home;
    char saved_home[sizeof cconfig.home_path];
    std::memcpy(saved_home, cconfig.home_path, sizeof saved_home);
    // home_path points at a temporary folder so the log files land there.
    std::snprintf(cconfig.home_path, sizeof cconfig.home_path, "%s", home.path().c_str());

    int t = 1000000;
    reset_rate_limits_at(t);  // the first call records the time
    reset_rate_limits_at(t);
    clear_printh_rate_limit();
    for (int i = 0; i < PRINTH_FILES_MAX; i++)
        ASSERT_EQ(printh_to_file("x", 1, ("log" + std::to_string(i)).c_str(), 0, 0), PRINTH_WRITTEN);
    EXPECT_EQ(printh_to_file("x", 1, "one_more", 0, 0), PRINTH_TOO_MANY_FILES);
    EXPECT_EQ(printh_to_file("x", 1, "log0", 0, 0), PRINTH_WRITTEN);  // already listed
    // Bytes are counted by text length: 64 writes of "x" plus the repeated log0 make 65. The
    // refused one_more adds nothing.
    EXPECT_EQ(printh_bytes_written(), 65);
    folder_open_count = 10;

    // A difference of exactly 60000 does not reset the counts; 60001 does.
    reset_rate_limits_at(t + 60000);  // not more than a minute
    EXPECT_EQ(printh_files_written(), 64);
    EXPECT_EQ(folder_open_count, 10);
    reset_rate_limits_at(t + 60001);
    EXPECT_EQ(printh_files_written(), 0);
    EXPECT_EQ(printh_bytes_written(), 0);
    EXPECT_EQ(folder_open_count, 0);
    EXPECT_EQ(printh_to_file("x", 1, "one_more", 0, 0), PRINTH_WRITTEN);
    // The next minute counts from the reset.
    reset_rate_limits_at(t + 120001);
    EXPECT_EQ(printh_files_written(), 1);
    reset_rate_limits_at(t + 120002);
    EXPECT_EQ(printh_files_written(), 0);

    clear_printh_rate_limit();
    std::memcpy(cconfig.home_path, saved_home, sizeof saved_home);
}

}  // namespace
