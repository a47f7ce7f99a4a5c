// Captures end to end: the built player runs a cart headless that records
// a GIF, takes screenshots with scales, folders and fixed names (hostile
// ones too), and the files are read back with lodepng and giflib. Every
// capture asked for is written, several in one frame too, and every frame a
// recording takes with its delay; captures asked for every frame at the
// largest scale are bounded; two players on one desktop folder never write
// under one name; a termination signal ends a run whatever it is doing, and
// never loses the settings; the pause menu, which a headless run never
// opens.
#include <gtest/gtest.h>

#include <gif_lib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cart/capture_queue.h"
#include "framework/gfx.h"
#include "framework/palette_source.h"
#include "tests/support/command.h"
#include "tests/support/running.h"
#include "tests/support/png_file.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// The capture base name of the game's title: string 2 of the interface
// strings that the build packs into data.pod.
std::string base_name()
{
    std::ifstream in(std::string(PLAYER_FIXTURES) + "/../../../assets/interface/strings.txt");
    std::string line;
    for (int i = 0; i < 3; i++)
        std::getline(in, line);
    if (line.empty())
        return "VOLETA";
    for (char &c : line)
        if (!std::isalnum((unsigned char)c) && c != ' ' && c != '-' && c != '_')
            c = ' ';
    return line;
}

// A GIF's frames rebuilt over their predecessors (index 17 keeps the pixel
// below), and its global table.
struct Gif {
    int side = 0;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<int> delays;  // hundredths of a second, one a frame
    std::vector<GifColorType> table;
};

Gif decode_gif(const std::string &path)
{
    Gif g;
    int error = 0;
    GifFileType *f = DGifOpenFileName(path.c_str(), &error);
    if (!f)
        return g;
    if (DGifSlurp(f) == GIF_OK && f->SColorMap) {
        g.side = f->SWidth;
        g.table.assign(f->SColorMap->Colors, f->SColorMap->Colors + f->SColorMap->ColorCount);
        std::vector<uint8_t> shown((size_t)f->SWidth * f->SHeight, 0);
        for (int i = 0; i < f->ImageCount; i++) {
            const GifByteType *r = f->SavedImages[i].RasterBits;
            for (size_t p = 0; p < shown.size(); p++)
                if (i == 0 || r[p] != 17)
                    shown[p] = r[p];
            g.frames.push_back(shown);
            GraphicsControlBlock gcb{};
            g.delays.push_back(DGifSavedExtensionToGCB(f, i, &gcb) == GIF_OK ? gcb.DelayTime : -1);
        }
    }
    DGifCloseFile(f, &error);
    return g;
}

// Every capture file (PNG or GIF) under a folder, relative to it.
std::set<std::string> captures_under(const std::string &folder)
{
    std::set<std::string> names;
    for (const auto &f : fs::recursive_directory_iterator(folder)) {
        std::string ext = f.path().extension().string();
        if (f.is_regular_file() && (ext == ".png" || ext == ".gif"))
            names.insert(f.path().string().substr(folder.size() + 1));
    }
    return names;
}

// The player runs a fixture cart headless with home and desktop folders
// (and a run parameter when one is given).
CommandRun run_fixture(const std::string &cart, const std::string &home,
                       const std::string &desktop, const std::string &param = "")
{
    return run_command("ASAN_OPTIONS=exitcode=86 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " +
                       program_words(VOLETA_PROGRAM) + " -x " +
                       shell_arg(std::string(PLAYER_FIXTURES) + "/" + cart) + " -home " +
                       shell_arg(home) + " -desktop " + shell_arg(desktop) +
                       (param.empty() ? "" : " -p " + shell_arg(param)) + " 2>&1");
}

// The player left running a fixture cart headless in folders of its own,
// for a test that signals it.
struct RunningFixture {
    TempFolder tmp;
    std::string home = tmp / "H", desktop = tmp / "D";
    RunningProgram player;

    RunningFixture(const std::string &cart, const std::string &param)
        : player({VOLETA_PROGRAM, "-x", std::string(PLAYER_FIXTURES) + "/" + cart, "-home", home,
                  "-desktop", desktop, "-p", param},
                 {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=exitcode=86"})
    {
    }
};

TEST(CaptureRun, ACartsCapturesLandWhereTheyShould)
{
    TempFolder tmp;
    std::string home = tmp / "H", desktop = tmp / "D";
    CommandRun run = run_fixture("captures.lua", home, desktop);
    ASSERT_EQ(run.status, 0) << run.output;

    const std::string base = base_name();
    const std::string game = "appdata/" + base;  // a plain title names its folder
    EXPECT_EQ(captures_under(desktop),
              (std::set<std::string>{base + "_0.gif", base + "_0.png", base + "_1.png",
                                     "shot.png", base + "_2.png", "a b c d s.png",
                                     std::string(59, 'n') + ".png"}));
    EXPECT_EQ(captures_under(home), (std::set<std::string>{game + "/" + base + "_0.png",
                                                          game + "/shot.gif"}));

    // The recording: solid frames of the cart's colours in order. A frame is
    // taken from the last draw, so the tenth shows in the next logical
    // frame, after the cart's "video": colours 1 to 9.
    Gif gif = decode_gif(desktop + "/" + base + "_0.gif");
    EXPECT_EQ(gif.side, 384);
    std::vector<int> solid;
    for (const auto &frame : gif.frames)
        if (std::all_of(frame.begin(), frame.end(), [&](uint8_t v) { return v == frame[0]; }) &&
            (solid.empty() || solid.back() != frame[0]))
            solid.push_back(frame[0]);
    for (int c = 1; c <= 9; c++)
        EXPECT_NE(std::find(solid.begin(), solid.end(), c), solid.end()) << c;
    EXPECT_EQ(solid.back(), 9);
    EXPECT_TRUE(std::is_sorted(solid.begin(), solid.end()));
    EXPECT_EQ(decode_gif(home + "/" + game + "/shot.gif").side, 256);

    // The screenshots show the last colour, 10, as the GIF's table has it.
    ASSERT_GT(gif.table.size(), 10u);
    const GifColorType ten = gif.table[10];
    const struct {
        std::string path;
        unsigned side;
    } shots[] = {
        {desktop + "/" + base + "_0.png", 384}, {desktop + "/" + base + "_1.png", 128},
        {home + "/" + game + "/" + base + "_0.png", 384}, {desktop + "/shot.png", 384},
        {desktop + "/a b c d s.png", 384},
    };
    for (const auto &s : shots) {
        SCOPED_TRACE(s.path);
        PngFile png = read_png_file(s.path);
        ASSERT_EQ(png.w, s.side);
        ASSERT_EQ(png.h, s.side);
        for (size_t p = 0; p < png.rgba.size(); p += 4 * 997) {
            ASSERT_EQ(png.rgba[p], ten.Red);
            ASSERT_EQ(png.rgba[p + 1], ten.Green);
            ASSERT_EQ(png.rgba[p + 2], ten.Blue);
            ASSERT_EQ(png.rgba[p + 3], 255);
        }
    }
}

TEST(CaptureRun, FramesTakenAtEachFlipShowWhatWasJustDrawn)
{
    TempFolder tmp;
    std::string home = tmp / "H", desktop = tmp / "D";
    CommandRun run = run_fixture("rec_frames.lua", home, desktop);
    ASSERT_EQ(run.status, 0) << run.output;

    // One frame per flip, each the solid colour cleared just before it.
    Gif gif = decode_gif(desktop + "/" + base_name() + "_0.gif");
    ASSERT_EQ(gif.frames.size(), 10u);
    for (int i = 0; i < 10; i++) {
        SCOPED_TRACE(i);
        const std::vector<uint8_t> &frame = gif.frames[i];
        EXPECT_EQ(frame.size(), 384u * 384u);
        EXPECT_EQ(std::count(frame.begin(), frame.end(), i + 1), (long)frame.size());
    }
}

// A fixture cart run headless in folders of its own; the lines of its log.
struct FixtureRun {
    TempFolder tmp;
    std::string home = tmp / "H", desktop = tmp / "D";
    CommandRun run;

    explicit FixtureRun(const std::string &cart, const std::string &param = "")
        : run(run_fixture(cart, home, desktop, param))
    {
    }

    size_t log_lines_with(const std::string &part) const
    {
        std::istringstream log(read_file(home + "/log.txt"));
        size_t n = 0;
        for (std::string line; std::getline(log, line);)
            n += line.find(part) != std::string::npos;
        return n;
    }
};

// The frame rates a cart printed, one line a frame ("15", "30" or "60").
std::vector<int> printed_rates(const std::string &output)
{
    std::vector<int> rates;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line == "15" || line == "30" || line == "60")
            rates.push_back(std::stoi(line));
    return rates;
}

// Every frame a recording takes is written, with its delay: a frame at each
// flip of a 30 or a 60 fps cart, and the plain recording's one a logical
// frame at 30 (every other one at 60). Each frame shows from its recorded
// time, rounded to hundredths, to the next one's (3, 4, 3 at 30 a second),
// and 2 hundredths at least: frames taken at 60 a second show 2 each and
// play a little slow. The carts print their rate at each frame: a host too
// slow for 60 drops a cart to 30, and then the counts follow the rates.
TEST(CaptureRun, EveryFrameARecordingTakesIsWritten)
{
    // The delays of 30 frames taken 30 a second.
    std::vector<int> thirtieths;
    for (int i = 0; i < 30; i++)
        thirtieths.push_back(i % 3 == 1 ? 4 : 3);
    const struct {
        const char *how;          // the recording cart's run parameter
        bool at_flip;             // frames taken at each flip, else per logical frame
        int fps;                  // the cart's rate
        std::vector<int> delays;  // the GIF's delays at that rate, hundredths
    } cases[] = {
        {"rec_frames 30 10", true, 30, {3, 4, 3, 3, 4, 3, 3, 4, 3, 3}},
        {"rec_frames 60 30", true, 60, std::vector<int>(30, 2)},
        {"rec 30 30", false, 30, thirtieths},
        {"rec 60 60", false, 60, thirtieths},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        FixtureRun f("recording.lua", c.how);
        ASSERT_EQ(f.run.status, 0) << f.run.output;
        std::vector<int> rates = printed_rates(f.run.output);
        Gif gif = decode_gif(f.desktop + "/" + base_name() + "_0.gif");
        ASSERT_FALSE(gif.delays.empty());
        if (std::count(rates.begin(), rates.end(), c.fps) == (long)rates.size()) {
            EXPECT_EQ(gif.delays, c.delays);
            EXPECT_EQ(gif.frames.size(), c.delays.size());
            continue;
        }
        // The rate changed on the way: every frame taken is still written.
        size_t taken = 0;
        for (int r : rates)
            taken += c.at_flip ? 2 : r == 15 ? 4 : r == 30 ? 2 : 1;
        EXPECT_NEAR((double)gif.frames.size(), taken / 2.0, c.at_flip ? 0 : 1) << f.run.output;
        for (size_t i = 0; i < gif.delays.size(); i++) {
            int rate = c.at_flip && i < rates.size() ? rates[i] : 30;
            EXPECT_GE(gif.delays[i], rate == 60 ? 2 : 100 / rate) << i;
            EXPECT_LE(gif.delays[i], rate == 60 ? 2 : 100 / rate + 1) << i;
        }
    }
}

TEST(CaptureRun, TheLabelIsTheScreenASaveKeeps)
{
    TempFolder tmp;
    std::string home = tmp / "H", desktop = tmp / "D";
    CommandRun run = run_fixture("label.lua", home, desktop);
    ASSERT_EQ(run.status, 0) << run.output;

    // The saved cart's label section: 128 rows of 128 hex colours.
    std::ifstream in(home + "/carts/lab.vt");
    std::string line;
    while (std::getline(in, line) && line != "__label__") {
    }
    ASSERT_EQ(line, "__label__");
    for (int y = 0; y < 128; y++) {
        SCOPED_TRACE(y);
        ASSERT_TRUE(std::getline(in, line));
        std::string row = y < 64 ? std::string(64, 'c') + std::string(64, '8') : std::string(128, '8');
        EXPECT_EQ(line, row);
    }
}

TEST(CaptureRun, CapturesAtScale32EveryFrameLeaveTheCartRunning)
{
    FixtureRun f("capture_flood.lua");
    const std::string &desktop = f.desktop;
    ASSERT_EQ(f.run.status, 0) << f.run.output;
    EXPECT_NE(f.run.output.find("requests 30"), std::string::npos) << f.run.output;

    // Each of the 30 requests of a kind is written whole, or refused with
    // one log line once the pending work passes its bound; no temporary
    // file is left. A dozen scale-32 screenshots fit the bound: the first
    // requests, asked for with nothing else pending, are never refused.
    std::set<std::string> files = folder_tree(desktop);
    std::vector<std::string> pngs, gifs;
    for (const std::string &f : files) {
        std::string ext = fs::path(f).extension().string();
        ASSERT_TRUE(ext == ".png" || ext == ".gif") << f;
        (ext == ".png" ? pngs : gifs).push_back(desktop + "/" + f);
    }
    const std::string refused = "pixels of captures are still to be written (at most " +
                                std::to_string(CAPTURE_PENDING_PIXELS_MAX) + ")";
    EXPECT_EQ(pngs.size() + f.log_lines_with("screenshot refused: " ), 30u);
    EXPECT_EQ(gifs.size() + f.log_lines_with("video refused: "), 30u);
    EXPECT_EQ(f.log_lines_with(refused), 60u - pngs.size() - gifs.size());
    ASSERT_GE(pngs.size(), 3u);
    ASSERT_GE(gifs.size(), 1u);
    for (const std::string &path : pngs) {
        SCOPED_TRACE(path);
        PngFile png = read_png_file(path);
        ASSERT_EQ(png.w, 4096u);
        ASSERT_EQ(png.h, 4096u);
        for (size_t p = 0; p < png.rgba.size(); p += 4 * 99991)
            ASSERT_EQ(std::vector<uint8_t>(png.rgba.begin() + p, png.rgba.begin() + p + 4),
                      std::vector<uint8_t>(png.rgba.begin(), png.rgba.begin() + 4));
    }
    // Every GIF is whole (header to trailer); the last, the longest, decodes.
    for (const std::string &path : gifs) {
        SCOPED_TRACE(path);
        std::string bytes = read_file(path);
        ASSERT_GT(bytes.size(), 13u);
        EXPECT_EQ(bytes.substr(0, 6), "GIF89a");
        EXPECT_EQ(bytes.back(), '\x3B');
    }
    std::sort(gifs.begin(), gifs.end(), [](const std::string &a, const std::string &b) {
        return fs::file_size(a) < fs::file_size(b);
    });
    Gif gif = decode_gif(gifs.back());
    EXPECT_EQ(gif.side, 1024);  // scale 8 at most
    ASSERT_FALSE(gif.frames.empty());
    for (const auto &frame : gif.frames)
        ASSERT_EQ(std::count(frame.begin(), frame.end(), 12), (long)frame.size());
}

// The colour of a palette entry as a PNG pixel, opaque.
std::vector<uint8_t> rgba_of(const KeshPalette &palette, int colour)
{
    return {palette.rgb[colour][0], palette.rgb[colour][1], palette.rgb[colour][2], 255};
}

// Every capture asked for is written, under the name it had when asked,
// with the picture of its own request: five screenshots in one frame (a
// screen mode and a fixed name each), two under sequential names in the
// same frame, and two GIFs a few frames apart.
TEST(CaptureRun, EveryCaptureAskedForIsWrittenWithItsOwnPicture)
{
    FixtureRun f("captures_one_frame.lua");
    ASSERT_EQ(f.run.status, 0) << f.run.output;
    const std::string base = base_name();
    EXPECT_EQ(folder_tree(f.desktop),
              (std::set<std::string>{"mode0.png", "mode1.png", "mode2.png", "mode129.png",
                                     "mode130.png", base + "_0.png", base + "_1.png",
                                     base + "_0.gif", base + "_1.gif"}));
    EXPECT_EQ(f.log_lines_with(" refused: "), 0u);

    KeshPalette palette{};
    int line = 0;
    ASSERT_EQ(kesh_read_palette_source(VOLETA_PALETTE_SOURCE, &palette, &line), 0);
    // The cart draws a 32x32 block of colour 8 at the top left over colour
    // 1; each screen mode moves it.
    const struct {
        std::string name;
        int x0, y0, x1, y1;  // the block (-1: no block; the whole screen is colour)
        int colour;
    } shots[] = {
        {"mode0.png", 0, 0, 31, 31, 1},     {"mode1.png", 0, 0, 63, 31, 1},
        {"mode2.png", 0, 0, 31, 63, 1},     {"mode129.png", 96, 0, 127, 31, 1},
        {"mode130.png", 0, 96, 31, 127, 1}, {base + "_0.png", -1, 0, 0, 0, 3},
        {base + "_1.png", -1, 0, 0, 0, 4},
    };
    for (const auto &s : shots) {
        SCOPED_TRACE(s.name);
        PngFile png = read_png_file(f.desktop + "/" + s.name);
        ASSERT_EQ(png.w, 128u);
        ASSERT_EQ(png.h, 128u);
        int wrong = 0;
        for (int y = 0; y < 128; y++)
            for (int x = 0; x < 128; x++) {
                bool block = s.x0 >= 0 && x >= s.x0 && x <= s.x1 && y >= s.y0 && y <= s.y1;
                const uint8_t *p = png.at((unsigned)x, (unsigned)y);
                wrong += std::vector<uint8_t>(p, p + 4) != rgba_of(palette, block ? 8 : s.colour);
            }
        EXPECT_EQ(wrong, 0);
    }
    // Each GIF holds the frames of its own recording, one a flip.
    const struct {
        std::string name;
        std::vector<int> colours;
    } gifs[] = {{base + "_0.gif", {2, 3, 4, 5}}, {base + "_1.gif", {9, 10, 11}}};
    for (const auto &g : gifs) {
        SCOPED_TRACE(g.name);
        Gif gif = decode_gif(f.desktop + "/" + g.name);
        EXPECT_EQ(gif.side, 128);
        std::vector<int> colours;
        for (const auto &frame : gif.frames) {
            EXPECT_EQ(std::count(frame.begin(), frame.end(), frame[0]), (long)frame.size());
            colours.push_back(frame[0]);
        }
        EXPECT_EQ(colours, g.colours);
    }
}

// A termination signal ends the run with its status while a capture is
// still being encoded at exit (a scale-32 screenshot, a large GIF) or while
// a long collection runs: the exit waits a short while for pending
// captures, then abandons them; no temporary file is left behind, and a
// capture that is there is whole.
TEST(CaptureRun, ATerminationSignalEndsTheRunWhateverItIsDoing)
{
    const struct {
        const char *cart, *moment;
        int sig;
    } cases[] = {
        {"capture_then_run_on.lua", "asked", SIGTERM},
        {"capture_gif_then_run_on.lua", "asked", SIGTERM},
        {"capture_gif_then_run_on.lua", "asked", SIGINT},
        {"collect_then_run_on.lua", "collecting", SIGTERM},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.cart) + " " + strsignal(c.sig));
        RunningFixture f(c.cart, "");
        RunningProgram &player = f.player;
        const std::string &desktop = f.desktop;
        ASSERT_TRUE(player.wait_for_output(c.moment, 240)) << player.output();
        kill(player.pid(), c.sig);
        EXPECT_EQ(player.wait_for_exit(120), 128 + c.sig) << player.output();
        EXPECT_EQ(player.killed_by(), 0);
        std::set<std::string> left = fs::exists(desktop) ? folder_tree(desktop) : std::set<std::string>{};
        for (const std::string &name : left) {
            SCOPED_TRACE(name);
            std::string ext = fs::path(name).extension().string();
            ASSERT_TRUE(ext == ".png" || ext == ".gif");
            std::string bytes = read_file(desktop + "/" + name);
            if (ext == ".gif") {
                EXPECT_EQ(bytes.substr(0, 6), "GIF89a");
                EXPECT_EQ(bytes.back(), '\x3B');
            } else {
                EXPECT_EQ(read_png_file(desktop + "/" + name).w, 4096u);
            }
        }
    }
}

// Waits until event holds, looking every few milliseconds; false when
// seconds pass first.
bool wait_until(const std::function<bool()> &event, int seconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!event()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// True when a temporary file of an unfinished write is under folder.
bool has_temporary_file(const std::string &folder)
{
    for (const std::string &name : folder_tree(folder))
        if (name.find(".saving-") != std::string::npos)
            return true;
    return false;
}

// The paths of the captures the log says were abandoned.
std::vector<std::string> abandoned_paths(const std::string &log)
{
    const std::string mark = " abandoned: the run was ended by a signal: ";
    std::vector<std::string> paths;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (size_t at = line.find(mark); at != std::string::npos)
            paths.push_back(line.substr(at + mark.size()));
    return paths;
}

// A termination signal never loses the settings: whenever it comes (the
// cart running with twelve scale-32 screenshots pending, the exit's wait for
// them begun, one of them being encoded), the exit path ends the run with
// the signal's status before the watchdog would: config.txt is written,
// each screenshot is whole or abandoned with its log line and no file, and
// no temporary file is left.
TEST(CaptureRun, ASignalNeverLosesTheSettings)
{
    enum Moment { PRINTED, EXIT_BEGUN, ENCODING };
    const struct {
        const char *name, *param;  // the cart's run parameter
        Moment moment;
        int sig;
    } cases[] = {
        {"cart running", "run on", PRINTED, SIGTERM},
        {"exit wait begun", "", EXIT_BEGUN, SIGTERM},
        {"exit wait begun", "", EXIT_BEGUN, SIGINT},
        {"screenshot being encoded", "run on", ENCODING, SIGTERM},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + strsignal(c.sig));
        RunningFixture f("signal_shots.lua", c.param);
        RunningProgram &player = f.player;
        const std::string &home = f.home, &desktop = f.desktop;
        if (c.moment == PRINTED)
            ASSERT_TRUE(player.wait_for_output("asked", 240)) << player.output();
        else if (c.moment == EXIT_BEGUN)
            ASSERT_TRUE(wait_until(
                [&] { return read_file(home + "/log.txt").find("kesh_main_exit") != std::string::npos; },
                240));
        else
            ASSERT_TRUE(wait_until([&] { return has_temporary_file(desktop); }, 240));
        kill(player.pid(), c.sig);
        EXPECT_EQ(player.wait_for_exit(120), 128 + c.sig) << player.output();
        EXPECT_EQ(player.killed_by(), 0);

        EXPECT_TRUE(fs::exists(home + "/config.txt"));
        EXPECT_FALSE(has_temporary_file(home));
        EXPECT_FALSE(has_temporary_file(desktop));
        std::string log = read_file(home + "/log.txt");
        std::vector<std::string> abandoned = abandoned_paths(log);
        for (const std::string &path : abandoned)
            EXPECT_FALSE(fs::exists(path)) << path;
        std::set<std::string> shots = folder_tree(desktop);
        for (const std::string &name : shots) {
            SCOPED_TRACE(name);
            ASSERT_EQ(fs::path(name).extension(), ".png");
            EXPECT_EQ(read_png_file(desktop + "/" + name).w, 4096u);
        }
        size_t refused = 0;
        for (size_t at = 0; (at = log.find("screenshot refused: ", at)) != std::string::npos; at++)
            refused++;
        EXPECT_EQ(shots.size() + abandoned.size() + refused, 12u) << log;
    }
}

// The path of every screenshot a player's log says it saved: the name it
// was asked under, or the one it took when that name was taken meanwhile
// (which a later screenshot may have been asked under in turn).
std::vector<std::string> saved_screenshots(const std::string &log)
{
    const std::string saving = "saving screenshot to: ";
    const std::string taken = " was taken meanwhile: written to ";
    struct Shot {
        std::string asked, saved;
    };
    std::vector<Shot> shots;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (size_t at = line.find(saving); at != std::string::npos) {
            std::string path = line.substr(at + saving.size());
            shots.push_back({path, path});
        } else if (size_t at = line.find(taken); at != std::string::npos) {
            for (Shot &shot : shots) {
                const std::string &asked = shot.asked;
                if (shot.saved == asked && at >= asked.size() &&
                    line.compare(at - asked.size(), asked.size(), asked) == 0)
                    shot.saved = line.substr(at + taken.size());
            }
        }
    }
    std::vector<std::string> paths;
    for (const Shot &shot : shots)
        paths.push_back(shot.saved);
    return paths;
}

// Two players write forty screenshots each into one desktop folder, asked
// for under the same names: side by side, and with the first held
// (stopped) between its requests and its writes while the second writes
// all of its own. No file replaces another: eighty files, each named by
// one log only and showing the picture of the player whose log names it.
TEST(CaptureRun, TwoPlayersOnOneDesktopNeverShareAName)
{
    KeshPalette palette{};
    int line = 0;
    ASSERT_EQ(kesh_read_palette_source(VOLETA_PALETTE_SOURCE, &palette, &line), 0);
    for (bool held : {false, true}) {
        SCOPED_TRACE(held ? "the first held while the second writes" : "side by side");
        TempFolder tmp;
        const std::string desktop = tmp / "D";
        const int colours[2] = {8, 12};
        auto start = [&](int k) {
            return std::make_unique<RunningProgram>(
                std::vector<std::string>{VOLETA_PROGRAM, "-x",
                                         std::string(PLAYER_FIXTURES) + "/shared_desktop.lua",
                                         "-home", tmp / ("H" + std::to_string(k)), "-desktop",
                                         desktop, "-p", std::to_string(colours[k])},
                std::vector<std::string>{"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                                         "ASAN_OPTIONS=exitcode=86"});
        };
        std::unique_ptr<RunningProgram> players[2];
        players[0] = start(0);
        if (held) {
            ASSERT_TRUE(players[0]->wait_for_output("asked", 240)) << players[0]->output();
            kill(players[0]->pid(), SIGSTOP);
        }
        players[1] = start(1);
        EXPECT_EQ(players[1]->wait_for_exit(240), 0) << players[1]->output();
        if (held)
            kill(players[0]->pid(), SIGCONT);
        EXPECT_EQ(players[0]->wait_for_exit(240), 0) << players[0]->output();

        std::set<std::string> named;
        for (int k = 0; k < 2; k++) {
            SCOPED_TRACE("player " + std::to_string(k));
            std::vector<std::string> paths =
                saved_screenshots(read_file(tmp / ("H" + std::to_string(k)) + "/log.txt"));
            EXPECT_EQ(paths.size(), 40u);
            for (const std::string &path : paths) {
                EXPECT_TRUE(named.insert(path).second) << path << " is named twice";
                PngFile png = read_png_file(path);
                ASSERT_EQ(png.w, 256u) << path;
                EXPECT_EQ(std::vector<uint8_t>(png.at(0, 0), png.at(0, 0) + 4),
                          rgba_of(palette, colours[k]))
                    << path;
            }
        }
        std::set<std::string> files;
        for (const std::string &name : folder_tree(desktop))
            files.insert(desktop + "/" + name);
        EXPECT_EQ(files.size(), 80u);
        EXPECT_EQ(files, named);
    }
}

TEST(CaptureRun, AHeadlessRunNeverOpensThePauseMenu)
{
    FixtureRun f("pause_headless.lua");
    ASSERT_EQ(f.run.status, 0) << f.run.output;
    EXPECT_NE(f.run.output.find("after pause"), std::string::npos) << f.run.output;
    EXPECT_EQ(f.log_lines_with("pause menu not opened"), 2u);
}

// The PNG's first chunk: width, height, bit depth and colour type.
struct PngHeader {
    uint32_t w = 0, h = 0;
    int depth = 0, colour_type = 0;
};

PngHeader read_png_header(const std::string &path)
{
    std::string bytes = read_file(path);
    PngHeader h;
    if (bytes.size() < 33 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
        bytes.compare(12, 4, "IHDR") != 0)
        return h;
    auto u32 = [&](size_t at) {
        return (uint32_t)(uint8_t)bytes[at] << 24 | (uint32_t)(uint8_t)bytes[at + 1] << 16 |
               (uint32_t)(uint8_t)bytes[at + 2] << 8 | (uint8_t)bytes[at + 3];
    };
    h.w = u32(16);
    h.h = u32(20);
    h.depth = (uint8_t)bytes[24];
    h.colour_type = (uint8_t)bytes[25];
    return h;
}

TEST(CaptureRun, AScreenshotIsAnRgbaPngOfTheScreen)
{
    FixtureRun f("screenshot_rgba.lua");
    ASSERT_EQ(f.run.status, 0) << f.run.output;

    const std::string path = f.desktop + "/" + base_name() + "_0.png";
    PngHeader h = read_png_header(path);
    EXPECT_EQ(h.w, 256u);
    EXPECT_EQ(h.h, 256u);
    EXPECT_EQ(h.depth, 8);
    EXPECT_EQ(h.colour_type, 6);

    // Colour 0 is written as entry 16 of the palette, opaque.
    KeshPalette palette{};
    int line = 0;
    ASSERT_EQ(kesh_read_palette_source(VOLETA_PALETTE_SOURCE, &palette, &line), 0);
    PngFile png = read_png_file(path);
    ASSERT_EQ(png.w, 256u);
    const struct {
        unsigned x, y;
        int colour;
    } pixels[] = {{0, 0, 8}, {127, 255, 8}, {128, 0, 16}, {255, 255, 16},
                  {200, 40, 12}, {201, 41, 12}, {202, 41, 16}, {199, 40, 16}};
    for (const auto &p : pixels) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        const uint8_t *rgba = png.at(p.x, p.y);
        EXPECT_EQ(rgba[0], palette.rgb[p.colour][0]);
        EXPECT_EQ(rgba[1], palette.rgb[p.colour][1]);
        EXPECT_EQ(rgba[2], palette.rgb[p.colour][2]);
        EXPECT_EQ(rgba[3], 255);
    }
}

}  // namespace
