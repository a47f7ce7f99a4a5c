// Captures end to end: the built player runs a cart headless that records
// a GIF, takes screenshots with scales, folders and fixed names (hostile
// ones too), and the files are read back with lodepng and giflib.
#include <gtest/gtest.h>

#include <gif_lib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/command.h"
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

// The player runs a fixture cart headless with home and desktop folders.
CommandRun run_fixture(const std::string &cart, const std::string &home,
                       const std::string &desktop)
{
    return run_command("ASAN_OPTIONS=exitcode=86 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " +
                       program_words(VOLETA_PROGRAM) + " -x " +
                       shell_arg(std::string(PLAYER_FIXTURES) + "/" + cart) + " -home " +
                       shell_arg(home) + " -desktop " + shell_arg(desktop) + " 2>&1");
}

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

}  // namespace
