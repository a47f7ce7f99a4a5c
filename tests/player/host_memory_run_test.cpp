// Refused host memory through the real player: under address-space limits
// (ulimit -v) around the least that a trivial cart needs, found by the test
// itself so that it holds for any build, the player runs the cart or ends
// with status 1 and a message. No limit ends it by a signal: no exception
// that nothing caught (std::terminate), no memory error outside a protected
// call of the VM (abort), no read through a refused block.
//
// Builds whose sanitizer reserves address space for its shadow (ASan,
// TSan) cannot start under any such limit, and an emulator's limit is its
// own: there the test skips itself.
#include "tests/support/build_choices.h"
#include "tests/support/command.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// A cart that needs next to nothing, and one whose heap grows until the
// console's limit or the host stops it.
const char *const TRIVIAL_CART = "printh(\"ran\")\n";
const char *const GROWING_CART =
    "printh(\"growing\")\nt = {}\n"
    "while true do t = {t, \"a string of some length \" .. rnd()} end\n";

struct LimitedRun {
    int status;  // exit status; -1: ended by a signal
    std::string output, errors, log;
};

class HostMemoryRun : public ::testing::Test {
protected:
    TempFolder tmp;

    void SetUp() override
    {
        if (BUILD_SANITIZER_SHADOW)
            GTEST_SKIP() << "the sanitizer's shadow memory leaves no address-space limit to test";
        if (!emulator_argv().empty())
            GTEST_SKIP() << "under an emulator the address-space limit is the emulator's";
        for (const char *name : {"trivial", "growing"})
            ASSERT_TRUE(write_file(tmp / (std::string(name) + ".vt"),
                                   std::string("voleta cartridge\nversion 42\n__lua__\n") +
                                       (name[0] == 't' ? TRIVIAL_CART : GROWING_CART)));
    }

    // The player runs the cart headless with at most kib KiB of address space.
    LimitedRun run_limited(const std::string &cart, long kib)
    {
        std::string home = tmp / "home";
        fs::remove_all(home);
        std::string line = "ulimit -v " + std::to_string(kib) + " && exec " +
                           shell_arg(VOLETA_PROGRAM) + " -x " + shell_arg(tmp / cart) +
                           " -home " + shell_arg(home) + " -desktop " +
                           shell_arg(tmp / "desktop") + " 2> " + shell_arg(tmp / "errors.txt");
        CommandRun run = run_command(line);
        return {run.status, run.output, read_file(tmp / "errors.txt"),
                read_file(home + "/log.txt")};
    }

    bool trivial_runs(long kib)
    {
        LimitedRun run = run_limited("trivial.vt", kib);
        return run.status == 0 && run.output.find("\nran\n") != std::string::npos;
    }

    // The least limit (within 256 KiB) at which the trivial cart runs, by
    // bisection between a limit too small for the program's own libraries
    // and a generous one; 0 when even that one fails.
    long least_limit()
    {
        long low = 4096, high = 512 * 1024;
        if (!trivial_runs(high))
            return 0;
        while (high - low > 256) {
            long mid = (low + high) / 2;
            if (trivial_runs(mid))
                high = mid;
            else
                low = mid;
        }
        return high;
    }
};

// What a run said about the end: its messages on both streams.
std::string said(const LimitedRun &run)
{
    return "status " + std::to_string(run.status) + "\nstandard output:\n" + run.output +
           "standard error:\n" + run.errors;
}

// Ended by a message: status 1 with a word on standard error (a refusal
// of the player's own memory, "out of memory: ...", or a cart's report), or
// the data file's start-up failure on standard output.
bool ended_with_a_message(const LimitedRun &run)
{
    return run.status == 1 &&
           (!run.errors.empty() || run.output.find("couldn't load") != std::string::npos);
}

// The growing cart never ends by itself: a run that started it ends with
// the cart's report (where the user looks: standard output under -x,
// standard error, the log) or with the player's own refusal.
void expect_growing_cart_end(const LimitedRun &run)
{
    ASSERT_TRUE(ended_with_a_message(run)) << said(run);
    if (run.output.find("growing\n") == std::string::npos ||
        run.errors.find("out of memory: ") != std::string::npos)
        return;
    EXPECT_NE(run.output.find("\nout of memory\n"), std::string::npos) << said(run);
    EXPECT_EQ(run.errors, "out of memory\n") << said(run);
    EXPECT_NE(run.log.find("] out of memory\n"), std::string::npos) << run.log;
}

TEST_F(HostMemoryRun, EveryLimitEndsWithStatusAndMessage)
{
    long least = least_limit();
    ASSERT_GT(least, 0) << "the trivial cart does not run even with 512 MiB";
    // From above what the dynamic loader needs (about 0.83 of the least
    // limit: below it the loader itself fails, before the program starts,
    // with status 127 or a signal) to where the growing cart meets the
    // console's own limit.
    const double factors[] = {0.9, 0.95, 1.0, 1.05, 1.1, 1.2, 1.3,
                              1.45, 1.6, 1.8, 2.0, 2.5, 3.0};
    for (double factor : factors) {
        long kib = (long)(least * factor);
        SCOPED_TRACE("ulimit -v " + std::to_string(kib) + " (least for a trivial cart: " +
                     std::to_string(least) + ")");
        LimitedRun trivial = run_limited("trivial.vt", kib);
        EXPECT_TRUE(trivial.status == 0 || ended_with_a_message(trivial)) << said(trivial);
        expect_growing_cart_end(run_limited("growing.vt", kib));
    }
}

}  // namespace
