// Captures written beside the frame: every one queued in the order asked,
// only work past the pending bound refused; the message shows when it
// ends; a name is taken while its capture is pending, whatever holds a
// name is never replaced, and naming costs the same however many are; the
// files are those the synchronous writers make, byte for byte; a
// termination signal abandons what is left; refused memory fails only the
// capture.
#include "tests/cart/capture_fixture.h"

#include <atomic>
#include <ctime>
#include <csignal>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "cart/capture_queue.h"
#include "cart/state.h"
#include "framework/kesh.h"
#include "framework/signals.h"
#include "tests/support/child.h"
#include "tests/support/command.h"
#include "tests/support/png_file.h"

namespace {

namespace fs = std::filesystem;

// The calling thread's CPU time: the naming's own work, not the worker's.
double thread_cpu_seconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

class CaptureQueueTest : public CaptureTest {
protected:
    void TearDown() override
    {
        capture_wait_all();
        CaptureTest::TearDown();
    }
};

// What a log file the test set holds; the file is closed.
std::string logged(FILE *log)
{
    std::string said(1 << 16, '\0');
    std::rewind(log);
    said.resize(std::fread(said.data(), 1, said.size(), log));
    std::fclose(log);
    return said;
}

// Work that waits for the test to open its gate, then notes its turn.
struct Gate {
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    std::mutex lock;
    std::vector<int> turns;

    CaptureWork work(int id, int result)
    {
        return [this, id, result] {
            opened.wait();
            std::lock_guard<std::mutex> hold(lock);
            turns.push_back(id);
            return result;
        };
    }
};

TEST_F(CaptureQueueTest, CapturesAreWrittenInTheOrderAsked)
{
    // None is refused while others are pending: all are queued.
    Gate gate;
    for (int id = 0; id < 5; id++)
        ASSERT_EQ(capture_start("screenshot", 100, "", gate.work(id, id == 3),
                                {("saved " + std::to_string(id)).c_str(),
                                 ("failed " + std::to_string(id)).c_str(), 0, 1000}),
                  CAPTURE_STARTED);
    EXPECT_EQ(capture_pending(), 5);
    EXPECT_EQ(capture_pending_pixels(), 500);
    pstate.message_text[0] = 0;
    capture_poll();
    EXPECT_STREQ(pstate.message_text, "");

    // Written in order; the messages show in order, the last one stays.
    gate.open.set_value();
    capture_wait_all();
    EXPECT_EQ(gate.turns, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_STREQ(pstate.message_text, "saved 4");
    EXPECT_EQ(capture_pending(), 0);
    EXPECT_EQ(capture_pending_pixels(), 0);

    // The next one starts a worker again.
    EXPECT_EQ(capture_start("screenshot", 1, "", [] { return 0; }, {"again", "", 0, 1000}),
              CAPTURE_STARTED);
    capture_wait_all();
    EXPECT_STREQ(pstate.message_text, "again");
}

// Only pending work past the bound is refused; a capture asked for while
// nothing is pending is written however large.
TEST_F(CaptureQueueTest, OnlyWorkPastTheBoundIsRefused)
{
    Gate gate;
    const int64_t max = CAPTURE_PENDING_PIXELS_MAX;
    ASSERT_EQ(capture_start("video", 3 * max, "", gate.work(0, 0), {}), CAPTURE_STARTED);
    EXPECT_EQ(capture_start("screenshot", 1, "", gate.work(1, 0), {}), CAPTURE_REFUSED);
    EXPECT_EQ(capture_refused("screenshot", 1), 1);
    gate.open.set_value();
    capture_wait_all();

    Gate second;
    ASSERT_EQ(capture_start("screenshot", max / 2, "", second.work(2, 0), {}), CAPTURE_STARTED);
    EXPECT_EQ(capture_start("screenshot", max / 2, "", second.work(3, 0), {}), CAPTURE_STARTED);
    EXPECT_EQ(capture_refused("screenshot", 1), 1);
    EXPECT_EQ(capture_start("screenshot", 1, "", second.work(4, 0), {}), CAPTURE_REFUSED);
    second.open.set_value();
    capture_wait_all();
    EXPECT_EQ(gate.turns, (std::vector<int>{0}));
    EXPECT_EQ(second.turns, (std::vector<int>{2, 3}));
}

// Requests behind a capture still being written: each takes the next
// sequential name at its request, and each file holds its own frame.
TEST_F(CaptureQueueTest, PendingCapturesHoldTheirSequentialNames)
{
    Gate gate;
    ASSERT_EQ(capture_start("held", 1, "", gate.work(0, 0), {}), CAPTURE_STARTED);
    KeshBitmap *frame = solid_frame(9);
    ASSERT_EQ(request_png_screenshot(frame, 1, 0, {"saved", "failed", 0, 1000}), CAPTURE_STARTED);
    EXPECT_EQ(capture_path_pending((desktop + "/Game_0.png").c_str()), 1);
    std::fill(frame->pixels, frame->pixels + 128 * 128, (uint8_t)5);
    ASSERT_EQ(request_png_screenshot(frame, 1, 0, {"saved", "failed", 0, 1000}), CAPTURE_STARTED);
    record_video_frame(frame, 30);
    ASSERT_EQ(request_gif(1, 0, {"saved", "failed", 0, 1000}), CAPTURE_STARTED);
    ASSERT_EQ(request_gif(1, 0, {"saved", "failed", 0, 1000}), CAPTURE_STARTED);
    gate.open.set_value();
    capture_wait_all();
    EXPECT_EQ(capture_path_pending((desktop + "/Game_0.png").c_str()), 0);
    EXPECT_EQ(all_files(), (std::vector<std::string>{"desktop/Game_0.gif", "desktop/Game_0.png",
                                                      "desktop/Game_1.gif", "desktop/Game_1.png"}));
    EXPECT_EQ(read_png_file(desktop + "/Game_0.png").at(0, 0)[0], kesh_palette->rgb[9][0]);
    EXPECT_EQ(read_png_file(desktop + "/Game_1.png").at(0, 0)[0], kesh_palette->rgb[5][0]);
    kesh_destroy_bitmap(frame);
}

// A name stays taken while its capture is pending, and a capture that
// ends without its file frees it again: the next capture takes it.
TEST_F(CaptureQueueTest, AFailedCaptureFreesItsName)
{
    Gate gate;
    const std::string first = get_output_filename("png", 0);
    ASSERT_EQ(first, desktop + "/Game_0.png");
    ASSERT_EQ(capture_start("screenshot", 1, first, gate.work(0, 1), {"saved", "failed", 0, 1000}),
              CAPTURE_STARTED);
    EXPECT_EQ(std::string(get_output_filename("png", 0)), desktop + "/Game_1.png");
    gate.open.set_value();
    // Ended but its failure not yet shown: still taken.
    while (capture_pending())
        std::this_thread::yield();
    EXPECT_EQ(std::string(get_output_filename("png", 0)), desktop + "/Game_1.png");
    capture_poll();
    EXPECT_STREQ(pstate.message_text, "failed");
    EXPECT_EQ(std::string(get_output_filename("png", 0)), desktop + "/Game_0.png");
}

// Naming a capture costs the same however many names are taken: the thread
// CPU of naming and queueing 4000 captures (held pending, so that each name
// is taken) against 1000, each run in a folder of its own. Naming in
// amortised constant time costs 4 times more, a search from 0 at every
// name 16 times.
TEST_F(CaptureQueueTest, NamingCostsTheSameHoweverManyNamesAreTaken)
{
    auto name_all = [this](const std::string &name, int count) {
        std::string folder = *tmp / name;
        std::snprintf(cconfig.desktop_path, sizeof cconfig.desktop_path, "%s", folder.c_str());
        Gate gate;
        std::vector<std::string> paths;
        paths.reserve((size_t)count);
        double start = thread_cpu_seconds();
        for (int i = 0; i < count; i++) {
            paths.push_back(get_output_filename("png", 0));
            capture_start("screenshot", 1, paths.back(), gate.work(i, 0), {});
        }
        double spent = thread_cpu_seconds() - start;
        EXPECT_EQ(paths.front(), folder + "/Game_0.png");
        EXPECT_EQ(paths.back(), folder + "/Game_" + std::to_string(count - 1) + ".png");
        gate.open.set_value();
        capture_wait_all();
        return spent;
    };
    name_all("warm", 1000);  // the queue's first growth is measured by neither
    double yard = name_all("a", 1000);
    double spent = name_all("b", 4000);
    EXPECT_LT(spent, 8 * yard) << spent << " s for 4000 names against " << yard << " s for 1000";
}

// Memory refused while captures are asked for, queued, shown and written
// (the address-space limit lowered in a child process): a capture that
// cannot get its memory fails, and nothing is thrown out of the capture
// code (the child would end by std::terminate's SIGABRT).
TEST_F(CaptureQueueTest, RefusedMemoryFailsOnlyTheCapture)
{
    if (const char *why = address_space_limit_unusable())
        GTEST_SKIP() << why;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto child = [this] {
        KeshBitmap *frame = solid_frame(9);
        for (int k = 0; k < 100; k++)
            record_video_frame(frame, 30);
        Gate gate;  // the worker is held while memory runs out
        capture_start("held", 1, "", gate.work(0, 0), {});
        size_t unlimited = limit_address_space(address_space_in_use() + (8u << 20));
        int failed = 0;
        for (int i = 0; i < 5000 && failed < 50; i++) {
            // Each request copies a frame, or the ring, of its own.
            frame->pixels[i % (128 * 128)] ^= 1;
            record_video_frame(frame, 30);
            failed += request_png_screenshot(frame, 1, 0, {"saved", "png failed", 0, 1000}) ==
                      CAPTURE_FAILED;
            failed += request_gif(1, 0, {"saved", "gif failed", 0, 1000}) == CAPTURE_FAILED;
            capture_poll();
        }
        gate.open.set_value();
        capture_wait_all();
        limit_address_space(unlimited);
        // This process's fixture made folders of its own, which the exit
        // would leave behind.
        fs::remove_all(tmp->path());
        fs::remove_all(user_folder.path());
        std::exit(failed > 0 ? 0 : 2);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// A GIF asked for a few frames after another, both holding a full default
// recording (16 s at 30 frames, scale 3), is written too, and so is a
// screenshot behind them.
TEST_F(CaptureQueueTest, TwoFullGifsAndAScreenshotFitTheBound)
{
    Gate gate;
    const int64_t gif = (int64_t)(16 * 30 - 1) * (128 * 3) * (128 * 3);
    ASSERT_EQ(capture_start("video", gif, "", gate.work(0, 0), {}), CAPTURE_STARTED);
    EXPECT_EQ(capture_start("video", gif, "", gate.work(1, 0), {}), CAPTURE_STARTED);
    EXPECT_EQ(capture_start("screenshot", 128 * 128 * 4 * 4, "", gate.work(2, 0), {}),
              CAPTURE_STARTED);
    gate.open.set_value();
    capture_wait_all();
    EXPECT_EQ(gate.turns, (std::vector<int>{0, 1, 2}));
}

// After a termination signal the exit waits a short while, then abandons
// what is left: the capture being written stops, the queued ones are
// dropped, and no file is left.
TEST_F(CaptureQueueTest, ASignalAbandonsThePendingCaptures)
{
    std::atomic<int> stopped = 0;
    ASSERT_EQ(capture_start("held", 1, "",
                            [&stopped] {
                                while (!capture_abandoned())
                                    std::this_thread::yield();
                                stopped++;
                                return 1;
                            },
                            {"saved", "held failed", 0, 1000}),
              CAPTURE_STARTED);
    KeshBitmap *frame = solid_frame(9);
    ASSERT_EQ(request_png_screenshot(frame, 1, 0, {"saved", "png failed", 0, 1000}), CAPTURE_STARTED);
    kesh_signal_caught = SIGTERM;
    capture_wait_all();
    kesh_signal_caught = 0;
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(capture_abandoned(), 0);
    EXPECT_STREQ(pstate.message_text, "held failed");
    EXPECT_EQ(all_files(), std::vector<std::string>{});
    kesh_destroy_bitmap(frame);
}

// The exit's word that a capture was abandoned is true whichever side of
// it the capture's commit falls: one that claimed its commit before the
// exit gave up is waited for, written and not called abandoned; one that
// comes to its commit after is refused it.
TEST_F(CaptureQueueTest, AbandonedIsSaidOnlyOfCapturesNotWritten)
{
    for (bool claims_first : {true, false}) {
        SCOPED_TRACE(claims_first ? "claimed before the exit gave up" : "claimed after");
        std::atomic<int> claimed = -1;
        ASSERT_EQ(capture_start("held", 1, "",
                                [&claimed, claims_first] {
                                    if (claims_first)
                                        claimed = capture_claim_commit();
                                    while (!capture_abandoned())
                                        std::this_thread::yield();
                                    if (!claims_first)
                                        claimed = capture_claim_commit();
                                    return claimed == 1 ? 0 : 1;
                                },
                                {"held saved", "held failed", 0, 1000}),
                  CAPTURE_STARTED);
        FILE *log = std::tmpfile();
        ASSERT_NE(log, nullptr);
        kesh_state.log_file = log;
        kesh_signal_caught = SIGTERM;
        capture_wait_all();
        kesh_signal_caught = 0;
        kesh_state.log_file = nullptr;
        std::string said = logged(log);
        EXPECT_EQ(claimed, claims_first ? 1 : 0);
        EXPECT_EQ(said.find("held abandoned") != std::string::npos, !claims_first) << said;
        EXPECT_STREQ(pstate.message_text, claims_first ? "held saved" : "held failed");
    }
}

// Something under the next sequential name, put there before the capture
// is asked for, or while it is pending (as another program would), or
// nothing: whatever is there is never replaced, and the capture is written
// under a name of its own, the first free one, which the log names; the
// name after it is the next number.
TEST_F(CaptureQueueTest, ACaptureNeverReplacesWhatHoldsItsName)
{
    enum When { NEVER, BEFORE, PENDING };
    using Make = std::function<void(const std::string &)>;
    const Make file = [](const std::string &p) { write_file(p, "theirs"); };
    const Make folder = [](const std::string &p) { fs::create_directory(p); };
    const Make fifo = [](const std::string &p) { mkfifo(p.c_str(), 0644); };
    const Make dangling = [](const std::string &p) { fs::create_symlink("gone.png", p); };
    // A file its owner cannot read: the case runs as a user other than root.
    const Make unreadable = [](const std::string &p) {
        write_file(p, "theirs");
        chmod(p.c_str(), 0);
    };
    const struct {
        const char *what;
        Make make;
        When when;
        const char *extension = "png";
        bool as_user = false;
    } cases[] = {
        {"nothing", nullptr, NEVER},
        {"a file made while pending", file, PENDING},
        {"a file made while a GIF is pending", file, PENDING, "gif"},
        {"a folder", folder, BEFORE},
        {"a folder made while pending", folder, PENDING},
        {"a FIFO", fifo, BEFORE},
        {"a FIFO made while pending", fifo, PENDING},
        {"a dangling link", dangling, BEFORE},
        {"a dangling link made while pending", dangling, PENDING},
        {"an unreadable file", unreadable, BEFORE, "png", true},
        {"an unreadable file made while pending", unreadable, PENDING, "png", true},
    };
    KeshBitmap *frame = solid_frame(9);
    std::string not_run;
    int row = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = *tmp / ("desktop" + std::to_string(row++));
        fs::create_directories(folder);
        std::snprintf(cconfig.desktop_path, sizeof cconfig.desktop_path, "%s", folder.c_str());
        auto name = [&](int n) {
            return folder + "/Game_" + std::to_string(n) + "." + c.extension;
        };
        // The case's faults, one a line.
        auto run = [&] {
            std::string faults;
            auto expect = [&faults](bool holds, const std::string &fault) {
                if (!holds)
                    faults += fault + "\n";
            };
            if (c.when == BEFORE)
                c.make(name(0));
            FILE *log = std::tmpfile();
            kesh_state.log_file = log;
            Gate gate;
            capture_start("held", 1, "", gate.work(0, 0), {});
            CaptureNotice notice{"saved", "failed", 0, 1000};
            int started = c.extension == std::string("gif")
                              ? (record_video_frame(frame, 30), request_gif(1, 0, notice))
                              : request_png_screenshot(frame, 1, 0, notice);
            if (c.when == PENDING)
                c.make(name(0));
            const std::string there = what_is(name(0));
            gate.open.set_value();
            capture_wait_all();
            kesh_state.log_file = nullptr;
            std::string said = logged(log);

            const std::string placed = name(c.when == NEVER ? 0 : 1);
            const std::string asked = name(c.when == BEFORE ? 1 : 0);
            expect(started == CAPTURE_STARTED, "not started");
            const std::string message = pstate.message_text;
            expect(message == "saved", "the message is " + message);
            expect(c.when == NEVER || what_is(name(0)) == there,
                   "what held the name is now " + what_is(name(0)));
            std::string bytes = read_file(placed);
            expect(bytes.substr(0, 4) == "\x89PNG" || bytes.substr(0, 6) == "GIF89a",
                   placed + " holds no capture");
            std::vector<std::string> names = {fs::path(name(0)).filename().string()};
            if (placed != name(0))
                names.push_back(fs::path(placed).filename().string());
            std::vector<std::string> held;
            for (const auto &f : fs::directory_iterator(folder))
                held.push_back(f.path().filename().string());
            std::sort(held.begin(), held.end());
            expect(held == names, "the folder holds " + std::to_string(held.size()) + " names");
            expect(said.find("to: " + asked + "\n") != std::string::npos, "the log says:\n" + said);
            expect((said.find(asked + " was taken meanwhile: written to " + placed + "\n") !=
                    std::string::npos) == (asked != placed),
                   "the log says:\n" + said);
            expect(get_output_filename(c.extension, 0) == name(c.when == NEVER ? 1 : 2),
                   std::string("the next name is ") + get_output_filename(c.extension, 0));
            return faults;
        };
        if (!c.as_user) {
            EXPECT_EQ(run(), "");
            continue;
        }
        // Root reads every file: the case runs in a child that gives root
        // up, in a folder that user may write.
        chmod(tmp->path().c_str(), 0755);
        chown(folder.c_str(), 65534, 65534);
        int status = run_in_child(
            [&] {
                std::string faults = run();
                std::fputs(faults.c_str(), stderr);
                return faults.empty() ? 0 : 1;
            },
            {.unprivileged = true, .watchdog_seconds = 120});
        if (status == 127)
            not_run += std::string(c.what) + ": no other user to run as\n";
        else
            EXPECT_EQ(status, 0) << "its faults are above";
    }
    kesh_destroy_bitmap(frame);
    if (!not_run.empty())
        GTEST_SKIP() << not_run;
}

TEST_F(CaptureQueueTest, AnEndedCaptureShowsItsMessageAtThePoll)
{
    ASSERT_EQ(capture_start("video", 1, "", [] { return 0; }, {"polled", "", 0, 1000}),
              CAPTURE_STARTED);
    pstate.message_text[0] = 0;
    while (capture_pending())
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
    capture_wait_all();
    EXPECT_STREQ(pstate.message_text, "shot saved");
    EXPECT_EQ(read_file(desktop + "/Game_1.png"), read_file(desktop + "/Game_0.png"));
    PngFile png = read_png_file(desktop + "/Game_1.png");
    EXPECT_EQ(png.w, 640u);

    // Nothing kept: no GIF, no worker.
    EXPECT_EQ(request_gif(2, 0, notice), CAPTURE_NOTHING);
    EXPECT_EQ(capture_pending(), 0);
    for (int k = 0; k < 40; k++) {
        frame->rows[k][k] = (uint8_t)(k % 16);
        record_video_frame(frame, 30);
    }
    ASSERT_EQ(save_gif(2, 0), 0);
    ASSERT_EQ(request_gif(2, 0, {"gif saved", "gif failed", 0, 1000}), CAPTURE_STARTED);
    reset_video();
    std::fill(frame->pixels, frame->pixels + 128 * 128, (uint8_t)3);
    record_video_frame(frame, 30);
    capture_wait_all();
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
