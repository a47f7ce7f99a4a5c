// extcmd's capture words called in a VM state: what each word asks of the
// capture hooks, with which scale and folder, and the message it shows.
#include "tests/runtime/api_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cart/capture.h"
#include "cart/gif.h"
#include "console/state.h"
#include "framework/gfx.h"
#include "record/disk.h"
#include "runtime/api_extcmd.h"

namespace {

// Every hook call as "name a b"; request results the test chooses; the
// notice a started capture would show when it is written.
std::vector<std::string> hook_calls;
int png_result, gif_result;
CaptureNotice last_notice;

class ExtcmdCapture : public ApiTest {
protected:
    VoletaCaptureHooks saved{};

    void SetUp() override
    {
        ApiTest::SetUp();
        saved = voleta_captures;
        hook_calls.clear();
        png_result = gif_result = 0;
        app.gif_len = 16;
        reset_video();
        pstate.composed_screen = kesh_create_bitmap(128, 128, 8);
        voleta_captures = {
            [] {
                hook_calls.push_back("compose");
                return pstate.composed_screen;
            },
            set_cart_label,
            [](KeshBitmap *, int scale, int appdata, CaptureNotice notice) {
                hook_calls.push_back("png " + std::to_string(scale) + " " + std::to_string(appdata));
                last_notice = notice;
                return png_result;
            },
            [] {
                hook_calls.push_back("reset");
                reset_video();
            },
            set_video_frames_at_flip,
            [](int scale, int appdata, CaptureNotice notice) {
                hook_calls.push_back("gif " + std::to_string(scale) + " " + std::to_string(appdata));
                last_notice = notice;
                return gif_result;
            },
            get_current_gif_len,
        };
    }

    void TearDown() override
    {
        voleta_captures = saved;
        reset_video();
        kesh_destroy_bitmap(pstate.composed_screen);
        pstate.composed_screen = nullptr;
        ApiTest::TearDown();
    }
};

TEST_F(ExtcmdCapture, WordsCallTheirCaptures)
{
    // A started capture shows nothing yet: its notice says what shows when
    // it is written ("saved" or "failed"); a request that fails at once
    // shows its failure, a refused one nothing (the log says it).
    const struct {
        const char *code;
        int png, gif;  // the requests' results
        std::vector<std::string> calls;
        const char *message;
        const char *saved = nullptr, *failed = nullptr;
    } cases[] = {
        {"extcmd('screen')", 0, 0, {"compose", "png 0 0"}, "", "saved screenshot to desktop",
         "** could not save screenshot"},
        {"extcmd('screen', 2.7, 1)", 0, 0, {"compose", "png 2 1"}, "", "saved image",
         "** could not save screenshot"},
        {"extcmd('screen', 0, 0.5)", 0, 0, {"compose", "png 0 0"}, "", "saved screenshot to desktop",
         "** could not save screenshot"},
        {"extcmd('screen', 0, -1)", 0, 0, {"compose", "png 0 -1"}, "", "saved image",
         "** could not save screenshot"},
        {"extcmd('screen', 3)", 1, 0, {"compose", "png 3 0"}, "** could not save screenshot"},
        {"extcmd('screen', 3)", 2, 0, {"compose", "png 3 0"}, ""},
        {"extcmd('rec')", 0, 0, {"reset"}, ""},
        {"extcmd('video')", 0, 9, {"compose", "gif 0 0"}, "no video recorded (0 frames)"},
        {"extcmd('video', 2, 1)", 0, 1, {"compose", "gif 2 1"}, "** could not save gif"},
        {"extcmd('video', 2, 1)", 0, 2, {"compose", "gif 2 1"}, ""},
        {"extcmd('video', 2, 1)", 0, 0, {"compose", "gif 2 1"}, "", "saved 0 second gif",
         "** could not save gif"},
        {"extcmd('video', 1)", 0, 0, {"compose", "gif 1 0"}, "", "saved 0 second gif to desktop",
         "** could not save gif"},
        {"extcmd('label')", 0, 0, {"compose"}, "saved label"},
        {"extcmd('nonsense', 1, 1)", 0, 0, {}, "unknown extcmd:nonsense"},
        {"extcmd(5)", 0, 0, {}, ""},
        {"extcmd()", 0, 0, {}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        hook_calls.clear();
        app.message_text[0] = 0;
        last_notice = {};
        png_result = c.png;
        gif_result = c.gif;
        exec(c.code);
        EXPECT_EQ(hook_calls, c.calls);
        EXPECT_EQ(std::string(app.message_text), c.message);
        if (c.saved) {
            EXPECT_EQ(last_notice.saved, c.saved);
            EXPECT_EQ(last_notice.failed, c.failed);
        }
    }
}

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
        EXPECT_EQ(std::string(pstate.output_name), c.stored);
    }
}

TEST_F(ExtcmdCapture, LabelTakesTheComposedScreen)
{
    ASSERT_NE(pitem[0].cart, nullptr);
    pstate.composed_screen->rows[10][20] = 12;
    exec("extcmd('label')");
    KeshBitmap *label = pitem[0].cart->label;
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->rows[10][20], 12);
    EXPECT_EQ(label->rows[0][0], 0);
}

TEST_F(ExtcmdCapture, EachFlipRecordsTheFrameJustDrawn)
{
    // The player composes display 0; here the stand-in copies it.
    voleta_captures.compose_screen = [] {
        hook_calls.push_back("compose");
        for (int y = 0; y < 128; y++)
            std::memcpy(pstate.composed_screen->rows[y], pstate.displays[0]->rows[y], 128);
        return pstate.composed_screen;
    };
    // Without frames at flip, flip composes nothing.
    exec("extcmd('rec') cls(5) flip()");
    EXPECT_EQ(hook_calls, (std::vector<std::string>{"reset"}));
    EXPECT_EQ(video_clip_index, 0);

    hook_calls.clear();
    exec("extcmd('rec_frames') for i = 1, 3 do cls(i) pset(i, 2 * i, 8 + i) flip() end");
    EXPECT_EQ(hook_calls, (std::vector<std::string>{"reset", "compose", "compose", "compose"}));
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
