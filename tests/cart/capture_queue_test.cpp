// Captures written beside the frame: one pending capture of each kind, the
// next refused until it has been written; the message shows when it ends;
// the files are those the synchronous writers make, byte for byte.
#include "tests/cart/capture_fixture.h"

#include <atomic>
#include <future>
#include <thread>

#include "cart/capture_queue.h"
#include "cart/state.h"
#include "tests/support/png_file.h"

namespace {

namespace fs = std::filesystem;

class CaptureQueueTest : public CaptureTest {
protected:
    void TearDown() override
    {
        capture_wait_all();
        CaptureTest::TearDown();
    }
};

TEST_F(CaptureQueueTest, OnePendingCaptureOfEachKind)
{
    // The work waits for the test, so the capture is pending for certain.
    std::promise<void> go_screen, go_video;
    std::shared_future<void> screen_gate = go_screen.get_future().share();
    std::shared_future<void> video_gate = go_video.get_future().share();
    std::atomic<int> ran = 0;
    auto held = [&ran](std::shared_future<void> gate, int result) {
        return [&ran, gate, result] {
            gate.wait();
            ran++;
            return result;
        };
    };
    ASSERT_EQ(capture_start(CAPTURE_SCREENSHOT, "screenshot", held(screen_gate, 0),
                            {"screen saved", "screen failed", 0, 1000}),
              CAPTURE_STARTED);
    EXPECT_EQ(capture_pending(CAPTURE_SCREENSHOT), 1);
    // Refused while pending; the other kind is not held up.
    EXPECT_EQ(capture_start(CAPTURE_SCREENSHOT, "screenshot", held(screen_gate, 0), {}),
              CAPTURE_REFUSED);
    EXPECT_EQ(capture_refused(CAPTURE_SCREENSHOT, "screenshot"), 1);
    ASSERT_EQ(capture_start(CAPTURE_VIDEO, "video", held(video_gate, 1),
                            {"video saved", "video failed", 0, 1000}),
              CAPTURE_STARTED);
    pstate.message_text[0] = 0;
    capture_poll();
    EXPECT_STREQ(pstate.message_text, "");

    // Written: the message shows once it is waited for, and the kind is free.
    go_screen.set_value();
    capture_wait(CAPTURE_SCREENSHOT);
    EXPECT_STREQ(pstate.message_text, "screen saved");
    EXPECT_EQ(capture_pending(CAPTURE_SCREENSHOT), 0);
    EXPECT_EQ(capture_refused(CAPTURE_SCREENSHOT, "screenshot"), 0);
    EXPECT_EQ(capture_pending(CAPTURE_VIDEO), 1);
    go_video.set_value();
    capture_wait_all();
    EXPECT_STREQ(pstate.message_text, "video failed");
    EXPECT_EQ(ran, 2);

    // The next one starts.
    EXPECT_EQ(capture_start(CAPTURE_SCREENSHOT, "screenshot", [] { return 0; }, {"again", "", 0, 1000}),
              CAPTURE_STARTED);
    capture_wait_all();
    EXPECT_STREQ(pstate.message_text, "again");
}

TEST_F(CaptureQueueTest, AnEndedCaptureShowsItsMessageAtThePoll)
{
    ASSERT_EQ(capture_start(CAPTURE_VIDEO, "video", [] { return 0; }, {"polled", "", 0, 1000}),
              CAPTURE_STARTED);
    pstate.message_text[0] = 0;
    while (capture_pending(CAPTURE_VIDEO))
        std::this_thread::yield();
    capture_poll();
    EXPECT_STREQ(pstate.message_text, "polled");
    // Shown once.
    pstate.message_text[0] = 0;
    capture_poll();
    EXPECT_STREQ(pstate.message_text, "");
}

// The requests write what the synchronous writers write: the same bytes
// under the next sequential name, taken from the frame and ring at the
// request even when they change before the worker runs.
TEST_F(CaptureQueueTest, RequestsWriteWhatTheWritersWrite)
{
    KeshBitmap *frame = solid_frame(9);
    frame->rows[3][4] = 0;
    frame->rows[100][50] = 140;
    ASSERT_EQ(save_png_screenshot(frame, 5, 0), 0);
    CaptureNotice notice{"shot saved", "shot failed", 0, 1000};
    ASSERT_EQ(request_png_screenshot(frame, 5, 0, notice), CAPTURE_STARTED);
    std::fill(frame->pixels, frame->pixels + 128 * 128, (uint8_t)1);
    capture_wait(CAPTURE_SCREENSHOT);
    EXPECT_STREQ(pstate.message_text, "shot saved");
    EXPECT_EQ(read_file(desktop + "/Game_1.png"), read_file(desktop + "/Game_0.png"));
    PngFile png = read_png_file(desktop + "/Game_1.png");
    EXPECT_EQ(png.w, 640u);

    // Nothing kept: no GIF, no worker.
    EXPECT_EQ(request_gif(2, 0, notice), CAPTURE_NOTHING);
    EXPECT_EQ(capture_pending(CAPTURE_VIDEO), 0);
    for (int k = 0; k < 40; k++) {
        frame->rows[k][k] = (uint8_t)(k % 16);
        record_video_frame(frame, 30);
    }
    ASSERT_EQ(save_gif(2, 0), 0);
    ASSERT_EQ(request_gif(2, 0, {"gif saved", "gif failed", 0, 1000}), CAPTURE_STARTED);
    reset_video();
    std::fill(frame->pixels, frame->pixels + 128 * 128, (uint8_t)3);
    record_video_frame(frame, 30);
    capture_wait(CAPTURE_VIDEO);
    EXPECT_STREQ(pstate.message_text, "gif saved");
    EXPECT_FALSE(read_file(desktop + "/Game_0.gif").empty());
    EXPECT_EQ(read_file(desktop + "/Game_1.gif"), read_file(desktop + "/Game_0.gif"));
    kesh_destroy_bitmap(frame);
}

TEST_F(CaptureQueueTest, AFailedWriteShowsItsFailureAndLeavesNoFile)
{
    // The names are taken by folders: neither file can be put in place.
    std::snprintf(pcart.output_name, sizeof pcart.output_name, "shot");
    fs::create_directories(desktop + "/shot.png");
    fs::create_directories(desktop + "/shot.gif");
    KeshBitmap *frame = solid_frame(3);
    ASSERT_EQ(request_png_screenshot(frame, 1, 0, {"saved", "png failed", 0, 1000}), CAPTURE_STARTED);
    capture_wait_all();
    EXPECT_STREQ(pstate.message_text, "png failed");
    record_video_frame(frame, 30);
    ASSERT_EQ(request_gif(1, 0, {"saved", "gif failed", 0, 1000}), CAPTURE_STARTED);
    capture_wait_all();
    EXPECT_STREQ(pstate.message_text, "gif failed");
    kesh_destroy_bitmap(frame);
    EXPECT_EQ(all_files(), std::vector<std::string>{});
}

}  // namespace
