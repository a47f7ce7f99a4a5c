// Memory refused at every large allocation of a headless run: the player
// (started in a child of the test program, with the framework's
// refused-allocation hook) either goes on without the block or ends with
// status 1 and a message ("out of memory: ..." on standard error, or the
// data file's "couldn't load" on standard output); it never reads through
// a null pointer (a signal, or a sanitizer's report). A host that refuses
// the cart's heap stops the cart with its report where the user looks.
#include "console/state.h"
#include "framework/mem.h"
#include "framework/kesh.h"
#include "player/voleta.h"
#include "runtime/state.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Blocks this large or larger are refused in turn: every 128x128 bitmap's
// pixels and bigger (the back page, video banks, displays, the player's
// own bitmaps, the cart's sheets), streams' and pods' big blocks.
constexpr size_t LARGE = 16384;

std::atomic<int> seen;   // allocations of at least least_size so far
size_t least_size;       // the allocations counted
int refuse_at;           // the counted allocation to refuse, from 1; 0 none
const char *count_path;  // where the child writes how many it saw

bool refuse_one(size_t n)
{
    return n >= least_size && ++seen == refuse_at;
}

// A host with room for this much of the cart's heap (well below the
// console's own limit): while the heap holds more, every request fails.
constexpr int32_t HEAP_ROOM = 1 << 20;

bool refuse_beyond_heap_room(size_t)
{
    return pstate.cart_heap_used > HEAP_ROOM;
}

void write_count()
{
    if (FILE *f = std::fopen(count_path, "w")) {
        std::fprintf(f, "%d\n", seen.load());
        std::fclose(f);
    }
}

struct RefusedRun {
    int status = -1;  // exit status; -1: ended by a signal
    int counted = 0;  // allocations of the size counted that the run asked for
    std::string output, errors, log;
};

// The player runs the cart headless in a child whose allocations the hook
// refuses.
RefusedRun run_with_hook(const TempFolder &tmp, bool (*hook)(size_t));

// The player runs the cart headless in a child whose allocation number k
// (from 1; 0 refuses none) of those of at least least bytes is refused.
RefusedRun run_refusing(const TempFolder &tmp, size_t least, int k)
{
    least_size = least;
    refuse_at = k;
    return run_with_hook(tmp, refuse_one);
}

RefusedRun run_with_hook(const TempFolder &tmp, bool (*hook)(size_t))
{
    std::string cart = tmp / "game.vt", home = tmp / "home", output = tmp / "output.txt",
                errors = tmp / "errors.txt", count = tmp / "count.txt";
    std::remove(count.c_str());
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen(output.c_str(), "w", stdout) || !std::freopen(errors.c_str(), "w", stderr))
            _exit(100);
        static std::string path = count;
        count_path = path.c_str();
        std::atexit(write_count);
        kesh_refuse_allocation = hook;
        std::vector<std::string> words = {"voleta", "-x", cart, "-home", home,
                                          "-desktop", tmp / "desktop"};
        std::vector<char *> argv;
        for (std::string &w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        set_app_callbacks();
        int status = kesh_main((int)words.size(), argv.data());
        std::exit(status ? status : prun.exit_status);
    }
    RefusedRun run;
    int raw = 0;
    if (pid < 0 || waitpid(pid, &raw, 0) != pid)
        return run;
    if (WIFEXITED(raw))
        run.status = WEXITSTATUS(raw);
    run.output = read_file(output);
    run.errors = read_file(errors);
    run.log = read_file(home + "/log.txt");
    run.counted = std::atoi(read_file(count).c_str());
    return run;
}

// A refused run ends well: it went on, or it said why it ended.
void expect_a_clean_end(const RefusedRun &run)
{
    EXPECT_TRUE(run.status == 0 || run.status == 1) << "status " << run.status << "\n"
                                                    << run.errors;
    EXPECT_EQ(run.errors.find("Sanitizer"), std::string::npos) << run.errors;
    // Faults of the data file are said on standard output, like the
    // player's other reasons to end at start-up.
    if (run.status == 1) {
        EXPECT_FALSE(run.errors.empty() && run.output.find("couldn't") == std::string::npos)
            << "ended without a message:\n" << run.output;
    }
}

class RefusedAllocationRun : public ::testing::Test {
protected:
    TempFolder tmp;

    void SetUp() override
    {
        ASSERT_TRUE(write_file(tmp / "game.vt",
                               "voleta cartridge\nversion 42\n__lua__\n"
                               "cls(1)\ncircfill(64, 64, 20, 8)\nprint(\"drawn\")\n"));
    }
};

TEST_F(RefusedAllocationRun, EveryLargeBlockInTurn)
{
    RefusedRun whole = run_refusing(tmp, LARGE, 0);
    ASSERT_EQ(whole.status, 0) << whole.errors;
    ASSERT_GT(whole.counted, 10) << "the run should make the player's bitmaps";
    for (int k = 1; k <= whole.counted; k++) {
        SCOPED_TRACE("large allocation " + std::to_string(k) + " of " +
                     std::to_string(whole.counted) + " refused");
        expect_a_clean_end(run_refusing(tmp, LARGE, k));
    }
}

// Every allocation is too many runs: 64 spread evenly over the run, small
// records included.
TEST_F(RefusedAllocationRun, AllocationsSpreadOverTheRun)
{
    RefusedRun whole = run_refusing(tmp, 0, 0);
    ASSERT_EQ(whole.status, 0) << whole.errors;
    ASSERT_GT(whole.counted, 64);
    for (int i = 0; i < 64; i++) {
        int k = 1 + (int)((int64_t)i * whole.counted / 64);
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(whole.counted) +
                     " refused");
        expect_a_clean_end(run_refusing(tmp, 0, k));
    }
}

// The cart's heap grows until the host refuses it: the cart stops as one
// that ran out of memory, its report on standard output (-x), standard
// error and in the log, and the run ends with status 1; the player itself
// goes on to its exit (its heap given back, its own requests granted).
TEST_F(RefusedAllocationRun, CartHeapRefusedByTheHost)
{
    ASSERT_TRUE(write_file(tmp / "game.vt",
                           "voleta cartridge\nversion 42\n__lua__\n"
                           "printh(\"growing\")\nt = {}\n"
                           "while true do t = {t, \"a string of some length \" .. rnd()} end\n"));
    RefusedRun run = run_with_hook(tmp, refuse_beyond_heap_room);
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_NE(run.output.find("growing\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\nout of memory\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.errors, "out of memory\n");
    EXPECT_NE(run.log.find("] out of memory\n"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("kesh_exit"), std::string::npos) << "the exit sequence ran:\n" << run.log;
}

}  // namespace
