// The player in a real window (an X server of the test's own): a cart gets
// the same logical frames and time() values as headless, keys typed into
// the window reach it, and a frame that shows the picture already on
// screen is not presented again. Skipped where Xvfb or the X libraries
// are missing.
#include "tests/support/command.h"
#include "tests/support/running.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_display.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Generous: the runs may go under an emulator.
constexpr int WATCHDOG_SECONDS = 120;

// A 60 fps cart of n frames: each frame prints "f FRAME TIME BTN BTNP", and
// each change of the buttons "btn COUNT VALUE"; draw_code is its _draw.
std::string cart(int n, const std::string &draw_code)
{
    return "f=0 lb=0 nb=0\n"
           "function _update60()\n"
           // A loaded host may run one more update in the turn that asked
           // to shut down: that one prints nothing.
           " if f>=" + std::to_string(n) + " then return end\n"
           " f+=1\n"
           " local b=btn()\n"
           " if b~=lb then nb+=1 printh('btn '..nb..' '..b) lb=b end\n"
           " printh('f '..f..' '..time()..' '..b..' '..btnp())\n"
           " if f>=" + std::to_string(n) + " then extcmd('shutdown') end\n"
           "end\n"
           "function _draw() " + draw_code + " end\n";
}

struct Frame {
    int number;
    std::string time;
    int btn, btnp;
};

std::vector<Frame> frames(const std::string &output)
{
    std::vector<Frame> out;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        Frame f{};
        char time[32];
        if (std::sscanf(line.c_str(), "f %d %31s %d %d", &f.number, time, &f.btn, &f.btnp) == 4) {
            f.time = time;
            out.push_back(f);
        }
    }
    return out;
}

// Drawn frames and presents of the timing lines that cover the cart's
// frames only: those after the first full line that follows its first frame.
struct Counts {
    int drawn = 0, host = 0, presents = 0;
};

Counts cart_counts(const std::string &output)
{
    Counts c;
    size_t at = output.find("\nf 1 ");
    if (at == std::string::npos)
        return c;
    std::istringstream in(output.substr(at));
    int seen = 0;
    for (std::string line; std::getline(in, line);) {
        double v[8];
        int drawn, host, presents;
        if (std::sscanf(line.c_str(), "[kesh] %lf[%lf] %lf[%lf] %lf[%lf] %lf[%lf] %d/%d %d", &v[0],
                        &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &drawn, &host,
                        &presents) != 11 || ++seen == 1)
            continue;
        c.drawn += drawn;
        c.host += host;
        c.presents += presents;
    }
    return c;
}

class WindowRun : public ::testing::Test {
protected:
    TempFolder tmp;

    void SetUp() override
    {
        if (!x.running())
            GTEST_SKIP() << "no Xvfb";
    }

    // The player on the cart in a window at the screen's corner, timing
    // lines every 30 host frames.
    std::vector<std::string> window_args(const std::string &cart_path)
    {
        return {VOLETA_PROGRAM, "-run",   cart_path,        "-windowed",    "1",  "-window_x",
                "0",            "-window_y", "0",           "-home",        tmp / "home",
                "-desktop",     tmp / "desktop", "-perf_timing", "30"};
    }
    std::vector<std::string> env()
    {
        return {"DISPLAY=" + x.name(), "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"};
    }

    CommandRun headless(const std::string &cart_path)
    {
        return run_command(program_words(VOLETA_PROGRAM) + " -x " + cart_path + " -home " +
                           (tmp / "home_x") + " -desktop " + (tmp / "desktop"));
    }

    XDisplay x;
};

// Two keys held in turn while the cart runs: the frames and their times are
// the headless run's, each press shows as one unbroken stretch of frames
// whose first reads btnp, and the still picture is not presented again.
TEST_F(WindowRun, KeysReachTheCartAndItsFramesAreTheHeadlessOnes)
{
    XKeyboard keyboard(x.name());
    if (!keyboard.ready())
        GTEST_SKIP() << "no X libraries";
    const int n = 240;
    std::string path = tmp / "keys.lua";
    ASSERT_TRUE(write_file(path, cart(n, "cls(1) rectfill(10,10,40,40,8)")));

    RunningProgram player(window_args(path), env());
    keyboard.move_pointer(20, 20);  // the keys go to the window under it
    ASSERT_TRUE(player.wait_for_output("\nf 30 ", WATCHDOG_SECONDS)) << player.output();
    // Z is the O button (16), X the X button (32).
    const struct {
        const char *key, *down, *up;
    } presses[] = {{"z", "btn 1 16", "btn 2 0"}, {"x", "btn 3 32", "btn 4 0"}};
    for (const auto &p : presses) {
        keyboard.key(p.key, true);
        ASSERT_TRUE(player.wait_for_output(p.down, WATCHDOG_SECONDS)) << player.output();
        keyboard.key(p.key, false);
        ASSERT_TRUE(player.wait_for_output(p.up, WATCHDOG_SECONDS)) << player.output();
    }
    ASSERT_EQ(player.wait_for_exit(WATCHDOG_SECONDS), 0);

    CommandRun alone = headless(path);
    ASSERT_EQ(alone.status, 0);
    std::vector<Frame> windowed = frames(player.output()), plain = frames(alone.output);
    ASSERT_EQ(windowed.size(), (size_t)n);
    ASSERT_EQ(plain.size(), (size_t)n);
    for (int i = 0; i < n; i++) {
        EXPECT_EQ(windowed[i].number, i + 1);
        EXPECT_EQ(windowed[i].time, plain[i].time) << "frame " << i + 1;
        EXPECT_EQ(plain[i].btn, 0);
    }

    // The buttons' values frame by frame, as stretches: 0, 16, 0, 32, 0.
    std::vector<int> values;
    for (size_t i = 0; i < windowed.size(); i++) {
        const Frame &f = windowed[i];
        bool first = i == 0 || windowed[i - 1].btn != f.btn;
        if (first)
            values.push_back(f.btn);
        EXPECT_EQ(f.btnp & ~f.btn, 0) << "frame " << f.number;
        if (first && f.btn) {
            EXPECT_EQ(f.btnp, f.btn) << "frame " << f.number;
        }
    }
    EXPECT_EQ(values, (std::vector<int>{0, 16, 0, 32, 0}));

    Counts c = cart_counts(player.output());
    EXPECT_GE(c.drawn, 30);  // one whole timing line at least
    EXPECT_LE(c.presents * 10, c.drawn) << "a still picture presented again";
}

// A picture that changes every frame is presented at most once per drawn
// frame, and still most of them; between frames the loop waits instead of
// turning every few milliseconds.
TEST_F(WindowRun, AMovingPictureIsPresentedOncePerDrawnFrame)
{
    const int n = 180;
    std::string path = tmp / "moving.lua";
    ASSERT_TRUE(write_file(path, cart(n, "cls(1) pset(f%128,f\\128,8)")));
    RunningProgram player(window_args(path), env());
    ASSERT_EQ(player.wait_for_exit(WATCHDOG_SECONDS), 0) << player.output();
    EXPECT_EQ(frames(player.output()).size(), (size_t)n);
    Counts c = cart_counts(player.output());
    EXPECT_GE(c.drawn, 30);  // one whole timing line at least
    EXPECT_LE(c.presents, c.drawn);
    EXPECT_GE(c.presents * 10, c.drawn * 9);
    EXPECT_LE(c.host, 2 * c.drawn) << "host frames of the drawn";
}

}  // namespace
