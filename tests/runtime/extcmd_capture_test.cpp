// extcmd's capture words called in a VM state: what each word writes,
// with which scale and into which folder, and the messages it shows at
// once and when its capture ends.
#include "tests/runtime/api_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cart/capture.h"
#include "cart/capture_queue.h"
#include "cart/gif.h"
#include "cart/paths.h"
#include "cart/state.h"
#include "console/state.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "record/disk.h"
#include "runtime/state.h"
#include "tests/support/temp_folder.h"

namespace {

// The game's title that names the captures and the game's output folder.
std::string title;

class ExtcmdCapture : public ApiTest {
protected:
    std::optional<TempFolder> tmp;

    void SetUp() override
    {
        ApiTest::SetUp();
        tmp.emplace();
        std::snprintf(cconfig.desktop_path, sizeof cconfig.desktop_path, "%s", (*tmp / "desktop").c_str());
        use_home(*tmp / "home");
        title = "Game";
        file_output_title_source = [] { return title.c_str(); };
        pcart.gif_len = 16;
        pcart.screenshot_scale = 3;
        pcart.gif_scale = 3;
        reset_video();
        pstate.composed_screen = kesh_create_bitmap(128, 128, 8);
    }

    void TearDown() override
    {
        capture_wait_all();
        reset_video();
        gif_free_all();
        kesh_destroy_bitmap(pstate.composed_screen);
        pstate.composed_screen = nullptr;
        cconfig.desktop_path[0] = cconfig.home_path[0] = 0;
        file_output_title_source = nullptr;
        tmp.reset();
        ApiTest::TearDown();
    }

    static void use_home(const std::string &folder)
    {
        std::filesystem::create_directories(folder);
        std::snprintf(cconfig.home_path, sizeof cconfig.home_path, "%s/", folder.c_str());
    }

    // A per-user folder so deep, and a title so long, that the game's
    // output folder's path does not fit: a capture there has no name.
    void lose_output_folder()
    {
        std::string deep = tmp->path();
        for (int i = 0; i < 4; i++)
            deep += "/" + std::string(200, 'd');
        use_home(deep);
        title = std::string(255, 'T');
    }

    // Every regular file under the temporary folder, relative to it, sorted.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const std::string &entry : folder_tree(tmp->path()))
            if (std::filesystem::is_regular_file(*tmp / entry))
                names.push_back(entry);
        return names;
    }
};

// A PNG's width (big-endian at byte 16) or a GIF's (little-endian at byte
// 6); -1 when the file is too short.
int image_width(const std::string &path)
{
    std::string data = read_file(path);
    const auto *b = reinterpret_cast<const unsigned char *>(data.data());
    if (path.ends_with(".png"))
        return data.size() < 24 ? -1 : b[16] << 24 | b[17] << 16 | b[18] << 8 | b[19];
    return data.size() < 10 ? -1 : b[6] | b[7] << 8;
}

// What a case sets up before its code runs.
enum CaptureSetup {
    PLAIN,
    NO_SCREEN,           // no composed screen
    NO_OUTPUT_FOLDER,    // see lose_output_folder
    PENDING,             // another capture is still being written
    PAST_BOUND,          // captures past the pending bound are still being written
};

// A started capture shows nothing at once and its "saved" message when it
// has been written, behind any capture pending; a request that fails or is
// refused at once shows its failure (the log says why it was refused).
// Only "rec" changes the kept frames.
struct CaptureWordCase {
    const char *code;
    CaptureSetup setup;
    int frames;                     // frames kept before the code
    const char *message;            // shown at once
    const char *written = nullptr;  // the folder of the one file written
    const char *extension = nullptr;
    int width = 0;                // its width in pixels
    const char *saved = nullptr;  // shown once it is written
    int kept = -1;                // frames kept after (-1: as before)
};

const CaptureWordCase capture_word_cases[] = {
    {"extcmd('screen')", PLAIN, 0, "", "desktop/", ".png", 3 * 128, "saved screenshot to desktop"},
    {"extcmd('screen', 2.7, 1)", PLAIN, 0, "", "home/appdata/Game/", ".png", 2 * 128, "saved image"},
    {"extcmd('screen', 0, 0.5)", PLAIN, 0, "", "desktop/", ".png", 3 * 128, "saved screenshot to desktop"},
    {"extcmd('screen', 0, -1)", PLAIN, 0, "", "home/appdata/Game/", ".png", 3 * 128, "saved image"},
    {"extcmd('screen', 3)", NO_SCREEN, 0, "** could not save screenshot"},
    {"extcmd('screen', 3, 1)", NO_OUTPUT_FOLDER, 0, "** could not save screenshot"},
    {"extcmd('screen', 3)", PENDING, 0, "", "desktop/", ".png", 3 * 128, "saved screenshot to desktop"},
    {"extcmd('screen', 3)", PAST_BOUND, 0, "** could not save screenshot"},
    {"extcmd('rec')", PLAIN, 3, "", nullptr, nullptr, 0, nullptr, 0},
    {"extcmd('video')", PLAIN, 0, "no video recorded (0 frames)"},
    {"extcmd('video', 2, 1)", NO_OUTPUT_FOLDER, 3, "** could not save gif"},
    {"extcmd('video', 2, 1)", PENDING, 3, "", "home/appdata/Game/", ".gif", 2 * 128, "saved 0 second gif"},
    {"extcmd('video', 2, 1)", PAST_BOUND, 3, "** could not save gif"},
    {"extcmd('video', 2, 1)", PLAIN, 3, "", "home/appdata/Game/", ".gif", 2 * 128, "saved 0 second gif"},
    {"extcmd('video', 1)", PLAIN, 3, "", "desktop/", ".gif", 128, "saved 0 second gif to desktop"},
    {"extcmd('label')", PLAIN, 0, "saved label"},
    {"extcmd('nonsense', 1, 1)", PLAIN, 0, "unknown extcmd:nonsense"},
    {"extcmd(5)", PLAIN, 0, ""},
    {"extcmd()", PLAIN, 0, ""},
};

class ExtcmdCaptureWords : public ExtcmdCapture, public ::testing::WithParamInterface<CaptureWordCase> {};

TEST_P(ExtcmdCaptureWords, WriteTheirCaptures)
{
    const CaptureWordCase &c = GetParam();
    for (int i = 0; i < c.frames; i++)
        record_video_frame(pstate.composed_screen, prun.fps);
    std::atomic<bool> release{false};
    if (c.setup == NO_SCREEN) {
        kesh_destroy_bitmap(pstate.composed_screen);
        pstate.composed_screen = nullptr;
    } else if (c.setup == NO_OUTPUT_FOLDER) {
        lose_output_folder();
    } else if (c.setup == PENDING || c.setup == PAST_BOUND) {
        int64_t pixels = c.setup == PENDING ? 1 : CAPTURE_PENDING_PIXELS_MAX;
        auto hold = [&release] {
            while (!release.load())
                std::this_thread::yield();
            return 0;
        };
        ASSERT_EQ(capture_start("held", pixels, "", hold, CaptureNotice{"held", "held failed"}),
                  CAPTURE_STARTED);
    }
    pstate.message_text[0] = 0;
    exec(c.code);
    EXPECT_EQ(std::string(pstate.message_text), c.message);
    release = true;
    capture_wait_all();
    EXPECT_EQ(video_clip_index, c.kept < 0 ? c.frames : c.kept);
    std::vector<std::string> written = files();
    if (!c.written) {
        EXPECT_EQ(written, std::vector<std::string>{});
        return;
    }
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(written[0].starts_with(c.written)) << written[0];
    EXPECT_TRUE(written[0].ends_with(c.extension)) << written[0];
    EXPECT_EQ(image_width(*tmp / written[0]), c.width);
    EXPECT_EQ(std::string(pstate.message_text), c.saved);
}

INSTANTIATE_TEST_SUITE_P(Extcmd, ExtcmdCaptureWords, ::testing::ValuesIn(capture_word_cases),
                         [](const ::testing::TestParamInfo<CaptureWordCase> &info) {
                             return "Case" + std::to_string(info.index);
                         });

TEST_F(ExtcmdCapture, TheFixedNameIsKeptSafe)
{
    const struct {
        std::string code;
        std::string stored;
    } cases[] = {
        {"extcmd('set_filename', 'shot.png')", "shot"},
        {"extcmd('set_filename', '../../x')", ""},
        {"extcmd('set_filename', 'a/b\\tc%d%s')", "a b c d s"},
        {"extcmd('set_filename', '" + std::string(70, 'n') + "')", std::string(63, 'n')},
        {"extcmd('set_filename', '" + std::string(62, 'n') + ".png')", std::string(62, 'n')},
        {"extcmd('set_filename', 'x\\0y')", "x y"},
        {"extcmd('set_filename', 'keep') extcmd('set_filename')", ""},
        {"extcmd('set_filename', 'keep') extcmd('set_filename', {})", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        exec(c.code.c_str());
        EXPECT_EQ(std::string(pcart.output_name), c.stored);
    }
}

TEST_F(ExtcmdCapture, LabelTakesTheComposedScreen)
{
    ASSERT_NE(pitem[0].cart, nullptr);
    // The label is display 0 as the screen shows it, through the screen
    // palette.
    exec("pal(12, 3, 1) pset(20, 10, 12) extcmd('label')");
    KeshBitmap *label = pitem[0].cart->label;
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->rows[10][20], 3);
    EXPECT_EQ(label->rows[0][0], 0);
}

TEST_F(ExtcmdCapture, EachFlipRecordsTheFrameJustDrawn)
{
    // Without frames at flip, flip records nothing.
    exec("extcmd('rec') cls(5) flip()");
    EXPECT_EQ(video_clip_index, 0);

    // With them each flip records display 0 composed as it stands.
    exec("extcmd('rec_frames') for i = 1, 3 do cls(i) pset(i, 2 * i, 8 + i) flip() end");
    ASSERT_EQ(video_clip_index, 3);
    for (int i = 1; i <= 3; i++) {
        SCOPED_TRACE(i);
        const KeshBitmap *frame = video_clip[i - 1];
        EXPECT_EQ(frame->rows[0][0], i);
        EXPECT_EQ(frame->rows[127][127], i);
        EXPECT_EQ(frame->rows[2 * i][i], 8 + i);
        int marks = 0;
        for (int y = 0; y < 128; y++)
            for (int x = 0; x < 128; x++)
                marks += frame->rows[y][x] != i;
        EXPECT_EQ(marks, 1);
    }
}

TEST_F(ExtcmdCapture, RecFramesRecordsAtEachFlip)
{
    exec("extcmd('rec_frames') flip() flip() flip()");
    EXPECT_EQ(video_clip_index, 3);
    EXPECT_EQ(video_frames_at_flip(), 1);
    // video ends the per-flip mode.
    exec("extcmd('video') flip()");
    EXPECT_EQ(video_frames_at_flip(), 0);
    EXPECT_EQ(video_clip_index, 3);
}

}  // namespace
