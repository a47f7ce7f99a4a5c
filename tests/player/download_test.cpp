// The download client against a loopback server, and download completion
// on the frame update's fake clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cart/png.h"
#include "cart/state.h"
#include "console/console_print.h"
#include "framework/palette_source.h"
#include "framework/platform/fetch.h"
#include "framework/platform/keys0.h"
#include "framework/platform/p_common.h"
#include "framework/platform/video.h"
#include "player/download.h"
#include "player/state.h"
#include "player/vantry.h"
#include "player/vantry_data.h"
#include "record/cart.h"
#include "runtime/state.h"
#include "tests/player/download_workers.h"
#include "tests/player/frame_fixture.h"
#include "tests/support/list_page.h"
#include "tests/support/loopback_http.h"
#include "tests/support/temp_folder.h"

namespace {

// The print observer below captures nothing, so it reaches the current test's lines through this
// pointer; SetUp repoints it at each new fixture's vector.
std::vector<std::pair<std::string, int>> *lines_seen;

// Each test gets an empty per-user folder, the palette, a 30 s timeout, play_src 2, a fake clock
// starting at 1000 ms, a record of every printed line, and freshly built browser lists; TearDown
// cancels and waits out every worker before the next test starts.
class DownloadTest : public FrameTest {
protected:
    // Every file a download writes lands under this folder, and the tests compare targets as home
    // / relative path.
    TempFolder home;
    // Each printed text with its colour, in print order.
    std::vector<std::pair<std::string, int>> lines;
    // A single character that follows the version "000206b" in every list and .nfo query, as the
    // expected targets show.
    std::string platform = std::string(1, get_platform_char());

    void SetUp() override
    {
        FrameTest::SetUp();
        vantry_free_lists();
        // The path ends with a slash, and the targets checked below are this folder plus a
        // relative path such as "bbs/1/12345.vt.png".
        std::snprintf(cconfig.home_path, sizeof cconfig.home_path, "%s/", home.path().c_str());
        int line = 0;
        // The palette must read without error before the lists are built at the end of SetUp.
        ASSERT_EQ(kesh_read_palette_source(VOLETA_PALETTE_SOURCE, kesh_palette, &line), 0);
        // With 30 s, a request is still running at exactly 30000 ms and ends at 30001, which is
        // the edge TimeOutsCancelsAndBackground and TimeOutEscapeAndFailures test.
        cconfig.timeout = 30;
        // This value appears as "play_src=2" in every cart request target below.
        app.play_src = 2;
        // No test reads real time for completion; each one moves this clock forward by hand.
        host.time = 1000;
        lines_seen = &lines;
        voleta_print_observer = [](const char *text, int colour) {
            lines_seen->push_back({text, colour});
        };
        // Built only after the home path is set; tests take vantry_list[2].query from the result.
        vantry_build_lists();
    }

    void TearDown() override
    {
        // Cancel first, then wait: a worker still stalled on a server would otherwise run on into
        // the next test, and the wait must report that every worker has finished.
        cancel_download(nullptr);
        EXPECT_TRUE(wait_for_download_workers());
        voleta_print_observer = nullptr;
        vantry_free_lists();
        // The temp folder goes away with the fixture, so no later code may keep using its path.
        cconfig.home_path[0] = 0;
        FrameTest::TearDown();
    }

    // Waits (at most 20 s) until the worker has written its result.
    static int32_t wait_for_worker()
    {
        // 2000 tries of 10 ms give the 20 s; states 1 (foreground) and -1 (background) mean the
        // worker is still going, while 2 (done), 3 (failed) and 0 (idle) end the wait.
        for (int i = 0; i < 2000; i++) {
            int32_t s = download_state_now();
            if (s != 1 && s != -1)
                return s;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // On timeout the caller still gets the current state, so a hung worker shows up as a
        // failed expectation instead of a hang.
        return download_state_now();
    }

    // The next poll of the browser, 600 ms on.
    void poll()
    {
        // 600 ms clears the 500 ms the browser's update waits before it takes a result:
        // PollIgnores shows 499 ms is too soon and 500 is enough.
        host.time += 600;
        update_vantry_download();
    }

    bool printed(const std::string &text, int colour = 6) const
    {
        // Text and colour must both match; 6 is the default, and the cart title is printed in 14.
        for (const auto &l : lines)
            if (l.first == text && l.second == colour)
                return true;
        return false;
    }

    // A PNG cart file's bytes whose code is the text.
    std::string png_cart(const std::string &code)
    {
        // The bytes come from the real PNG writer, so a download of them loads like a board cart;
        // each call overwrites made.vt.png.
        VoletaCart *cart = kesh_create_voleta_cart();
        std::strcpy(cart->code, code.c_str());
        std::string path = home / "made.vt.png";
        EXPECT_EQ(save_voleta_cart_png(cart, path.c_str()), 0);
        kesh_destroy_voleta_cart(cart);
        return read_file(path);
    }

    std::string page_bytes(int carts)
    {
        // Cart i gets number 100 + i, title "cart i" and lid "lidi", so 32 cells fill one page of
        // max=32.
        std::vector<ListPageCell> cells(carts);
        for (int i = 0; i < carts; i++) {
            cells[i].number = 100 + i;
            cells[i].title = "cart " + std::to_string(i);
            cells[i].lid = "lid" + std::to_string(i);
        }
        std::string path = home / "page.png";
        EXPECT_TRUE(write_list_page(path, cells));
        return read_file(path);
    }

    std::string nfo_url(const std::string &lid) const
    {
        // This is the update-check request download_bbs_nfo sends, so download_file can be pointed
        // at it directly.
        return std::string(get_bbs_address()) + "/bbs/cpost_lister3.php?nfo=1&version=000206b" +
               platform + "&lid=" + lid;
    }
};

// Each case must add exactly one request with the expected target, end in state 2 and leave the
// served bytes in the expected file.
TEST_F(DownloadTest, RequestsOnTheWire)
{
    const std::string cart = png_cart("print('fetched')");
    const std::string page = page_bytes(32);
    std::vector<LoopbackRoute> routes(2);
    routes[0].path = "/bbs/get_cart.php", routes[0].body = cart;
    routes[1].path = "/bbs/cpost_lister3.php", routes[1].body = page;
    LoopbackHttp server(routes);
    ASSERT_EQ(set_bbs_address(server.url("").c_str()), 0);
    const struct {
        const char *name;
        std::function<void()> start;
        std::string target;  // the request's path and query
        std::string file;    // the file it writes, under the per-user folder
        int state;           // after the request started
    } cases[] = {
        {"cart", [] { download_bbs_cart("12345"); }, "/bbs/get_cart.php?cat=7&play_src=2&lid=12345",
         "bbs/1/12345.vt.png", 1},
        {"first page of new", [] { download_list("new", vantry_list[2].query, 0); },
         "/bbs/cpost_lister3.php?max=32&start_index=0&cat=7&sub=2&version=000206b" + platform +
             "&cfil=0",
         "bbs/temp_new.pip.png", 1},
        {"second page, filtered",
         [] {
             // The filter shows up as cfil=1 and stays set for the later cases, which send no cfil
             // field.
             prun.vantry_filter = 1;
             download_list("new", vantry_list[2].query, 32);
         },
         "/bbs/cpost_lister3.php?max=32&start_index=32&cat=7&sub=2&version=000206b" + platform +
             "&cfil=1",
         "bbs/temp_new__.pip.png", 1},
        {"update check", [] { download_bbs_nfo("abc-4", 1); },
         "/bbs/cpost_lister3.php?nfo=1&version=000206b" + platform + "&lid=abc",
         "bbs/carts/temp-abc.nfo", -1},
        {"favourite refresh", [] { download_bbs_nfo("12345", 2); },
         "/bbs/cpost_lister3.php?nfo=1&version=000206b" + platform + "&lid=12345",
         "bbs/1/temp-12345.nfo", -1},
    };
    // Counts the requests already checked, so each case looks only at the one it caused.
    size_t seen = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.start();
        EXPECT_PRED2(started_as, download_state_now(), c.state);
        EXPECT_EQ(std::string(app.download_target), home / c.file);
        int32_t state = wait_for_worker();
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), seen + 1);
        EXPECT_EQ(requests[seen].target, c.target);
        seen = requests.size();
        EXPECT_EQ(state, 2);
        // Both list pages and .nfo files are served the page body by the lister route; only
        // .vt.png targets get the cart.
        EXPECT_EQ(read_file(home / c.file),
                  c.file.find(".vt.png") != std::string::npos ? cart : page);
        // Clears the finished result so the next case starts from idle.
        end_download();
    }
}

TEST_F(DownloadTest, PagesLandInTheirLists)
{
    const std::string page = page_bytes(32);
    LoopbackRoute route;
    route.path = "/bbs/cpost_lister3.php", route.body = page;
    LoopbackHttp server({route});
    ASSERT_EQ(set_bbs_address(server.url("").c_str()), 0);
    // The "new" list is on screen, so the completed page is taken into it.
    list_index = 2;
    download_list("new", vantry_list[2].query, 0);
    ASSERT_EQ(wait_for_worker(), 2);
    // 100 ms after the start is before the 500 ms wait, so the result stays at 2 until poll adds
    // 600.
    host.time += 100;
    update_vantry_download();  // not before 500 ms
    EXPECT_EQ(download_state_now(), 2);
    poll();
    EXPECT_EQ(download_state_now(), 0);
    // 34 is the entry, 32 carts and "[load more]"; after the second page it becomes 1 + 64 + 1 =
    // 66.
    EXPECT_EQ(vantry_list[2].count, 34);
    EXPECT_EQ(vantry_list[2].cursor, 1);
    // The temp_new file's bytes end up as bbs/new.pip.png.
    EXPECT_EQ(read_file(home / "bbs/new.pip.png"), page);
    download_list("new", vantry_list[2].query, 32);
    ASSERT_EQ(wait_for_worker(), 2);
    poll();
    EXPECT_EQ(vantry_list[2].count, 66);  // the entry, 64 carts, "[load more]"
    // The second page is merged into the list and is not kept as a file of its own.
    EXPECT_FALSE(std::filesystem::exists(home / "bbs/new__.pip.png"));
}

TEST_F(DownloadTest, FailuresLeaveTheEarlierFile)
{
    std::vector<LoopbackRoute> routes(2);
    routes[0].path = "/bbs/get_cart.php", routes[0].status = 404, routes[0].body = "gone";
    routes[1].path = "/bbs/cpost_lister3.php", routes[1].body = "not a picture";
    LoopbackHttp server(routes);
    const std::string earlier = "earlier bytes";
    const struct {
        const char *name;
        std::string address;
        std::function<void()> start;
        std::string file;
    } cases[] = {
        {"404", server.url(""), [] { download_bbs_cart("777"); }, "bbs/0/777.vt.png"},
        {"not a PNG", server.url(""), [] { download_list("top", "cat=7", 0); },
         "bbs/temp_top.pip.png"},
        {"closed port", "http://127.0.0.1:" + std::to_string(loopback_closed_port()),
         [] { download_bbs_cart("778"); }, "bbs/0/778.vt.png"},
        {"no address", "", [] { download_bbs_cart("779"); }, "bbs/0/779.vt.png"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each target first holds "earlier bytes", so the check after the failure shows the
        // download never replaced it.
        std::filesystem::create_directories(std::filesystem::path(home / c.file).parent_path());
        ASSERT_TRUE(write_file(home / c.file, earlier));
        // An empty address is accepted (see BoardAddresses), and with it the download fails
        // without reaching the server.
        ASSERT_EQ(set_bbs_address(c.address.c_str()), 0);
        size_t before = server.requests().size();
        c.start();
        // Every cause of failure ends in state 3, and the next poll turns that into idle with the
        // same message.
        EXPECT_EQ(wait_for_worker(), 3);
        poll();
        EXPECT_EQ(download_state_now(), 0);
        EXPECT_STREQ(pstate.message_text, "could not connect to bbs.");
        EXPECT_EQ(read_file(home / c.file), earlier);
        if (c.address.empty()) {
            EXPECT_EQ(server.requests().size(), before);
        }
    }
}

// Waits (at most 10 s) until the server has read n requests.
void wait_for_requests(LoopbackHttp &server, size_t n)
{
    // 1000 tries of 10 ms give the 10 s; it returns quietly on timeout, and callers check the
    // count themselves.
    for (int i = 0; i < 1000 && server.requests().size() < n; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST_F(DownloadTest, TimeOutsCancelsAndBackground)
{
    LoopbackRoute stall;
    stall.path = "/bbs/get_cart.php", stall.body = std::string(5000, 's');
    // The stalled route sends part of its 5000 bytes in chunks of 100 and then stops, so this
    // download can only end by timeout or cancel.
    stall.chunk = 100, stall.stall = true;
    LoopbackHttp stalled({stall});
    LoopbackRoute slow;
    slow.path = "/bbs/cpost_lister3.php", slow.body = "lid 12345\ncatsub 2\ntitle t\n";
    slow.body += std::string(400, '#');
    slow.chunk = 100, slow.chunk_delay_ms = 300;
    LoopbackHttp server({slow});
    ASSERT_EQ(set_bbs_address(stalled.url("").c_str()), 0);

    // A stalled cart: more than 30 s on the fake clock end it.
    download_bbs_cart("12345");
    // Exactly 30000 ms is still within the 30 s timeout; one more millisecond ends it.
    host.time += 30000;
    update_vantry_download();
    EXPECT_EQ(download_state_now(), 1);
    host.time += 1;
    update_vantry_download();
    EXPECT_EQ(download_state_now(), 0);
    EXPECT_STREQ(pstate.message_text, "timeout");

    // An update check during a download moves it to the background, and is
    // itself dropped.
    download_bbs_cart("12345");
    // The second cart request is running, so the update check moves it to the background (-1)
    // instead of starting.
    download_bbs_nfo("12345", 1);
    EXPECT_EQ(download_state_now(), -1);
    // Even after 100 s the background download is not timed out by this update.
    host.time += 100000;
    update_vantry_download();
    EXPECT_EQ(download_state_now(), -1);
    wait_for_requests(stalled, 2);
    // The extra wait leaves time for a third request to arrive; only the two cart requests may
    // reach the stalled server.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(stalled.requests().size(), 2u);

    // Cancelled workers whose replies fail late leave a newer download alone.
    cancel_download("cancelled");
    EXPECT_STREQ(pstate.message_text, "cancelled");
    EXPECT_EQ(pstate.load_pause_frames, 0);
    ASSERT_EQ(set_bbs_address(server.url("").c_str()), 0);
    // A new request goes to the slow server, whose body of several 100-byte chunks 300 ms apart is
    // still arriving during the 200 ms wait below.
    download_file(nfo_url("12345").c_str(), get_bbs_cart_filename_nfo("12345"), 2);
    wait_for_requests(server, 1);
    // Stopping the stalled server makes the cancelled workers' connections fail now, while the
    // newer download still runs at state 1.
    stalled.stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(download_state_now(), 1);
    EXPECT_EQ(wait_for_worker(), 2);
}

// Results the browser's poll leaves alone: an .nfo of purpose 0, and any
// result before 500 ms.
TEST_F(DownloadTest, PollIgnores)
{
    ASSERT_TRUE(write_file(home / "x.nfo", "lid 12345\ntitle t\n"));
    VantryItem *item = add_vantry_item(1, 0);
    item->kind = VANTRY_CART;
    std::strcpy(item->path, "p.vt");
    list_index = 1;
    // A finished result is set by hand: an .nfo target, purpose 0, started at the current time.
    std::snprintf(app.download_target, sizeof app.download_target, "%s", (home / "x.nfo").c_str());
    app.download_purpose = 0;
    app.download_start_ms = host.time;
    prun.download_state = DOWNLOAD_DONE;
    // At 499 ms the poll takes nothing; at 500 it clears the result but fills no item and writes
    // no favourites file.
    host.time += 499;
    update_vantry_download();
    EXPECT_EQ(download_state_now(), 2);
    host.time += 1;
    update_vantry_download();
    EXPECT_EQ(download_state_now(), 0);
    EXPECT_STREQ(vantry_list[1].items[0].lid, "");
    EXPECT_FALSE(std::filesystem::exists(home / "favourites.txt"));
}

// The addresses a test may point the client at instead of the board's.
TEST_F(DownloadTest, BoardAddresses)
{
    const struct {
        const char *address;
        bool taken;
    } cases[] = {
        {"", true},
        {"https://bbs.example.org", true},
        {"https://bbs-2.example.org:8443", true},
        {"http://127.0.0.1:8080", true},
        {"http://localhost:1", true},
        {"http://example.org", false},
        {"http://10.0.0.1:80", false},
        {"https://", false},
        {"https://a b", false},
        {"https://host/path", false},
        {"https://host:0", false},
        {"https://host:65536", false},
        {"http://127.0.0.1", false},
        {"ftp://host", false},
        {"https://user@host", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        // Each case starts from the same accepted address, so a refused one must leave it in
        // place.
        ASSERT_EQ(set_bbs_address("https://before"), 0);
        EXPECT_EQ(set_bbs_address(c.address), c.taken ? 0 : 1);
        EXPECT_STREQ(get_bbs_address(), c.taken ? c.address : "https://before");
    }
}

TEST_F(DownloadTest, RefusedLidsFailAtOnce)
{
    for (const char *lid : {"", "1", "../x", "Caps"}) {
        SCOPED_TRACE(lid);
        // Message and pause are reset to known values, so the refused call is seen to set both.
        pstate.message_text[0] = 0;
        pstate.load_pause_frames = 5;
        download_bbs_cart(lid);
        EXPECT_EQ(download_state_now(), 0);
        EXPECT_STREQ(pstate.message_text, "download failed");
        EXPECT_EQ(pstate.load_pause_frames, 0);
    }
    // Another download runs on.
    prun.download_state = DOWNLOAD_RUNNING;
    pstate.load_pause_frames = 5;
    download_bbs_cart("x");
    EXPECT_EQ(download_state_now(), 1);
    EXPECT_EQ(pstate.load_pause_frames, 5);
    prun.download_state = DOWNLOAD_IDLE;
    // The lid "a" gives no URL at all, while "abc" gives the full cart request.
    EXPECT_STREQ(get_bbs_cart_url("https://b", "a"), "");
    EXPECT_STREQ(get_bbs_cart_url("https://b", "abc"),
                 "https://b/bbs/get_cart.php?cat=7&play_src=2&lid=abc");
}

TEST_F(DownloadTest, FileChecks)
{
    ASSERT_TRUE(write_file(home / "a.nfo", "lid 1"));
    // A header claiming 2048x16, or a page cut to 100 bytes, is refused; a full 1024x544 page and
    // any present .nfo pass.
    ASSERT_TRUE(write_file(home / "big.png", png_header_only(2048, 16)));
    ASSERT_TRUE(write_file(home / "cut.png", page_bytes(1).substr(0, 100)));
    ASSERT_TRUE(write_list_page(home / "page.png", {}, 1024, 544));
    EXPECT_EQ(check_bbs_file_ok((home / "a.nfo").c_str()), 1);
    EXPECT_EQ(check_bbs_file_ok((home / "none.nfo").c_str()), 0);
    EXPECT_EQ(check_bbs_file_ok((home / "big.png").c_str()), 0);
    EXPECT_EQ(check_bbs_file_ok((home / "cut.png").c_str()), 0);
    EXPECT_EQ(check_bbs_file_ok((home / "page.png").c_str()), 1);
}

// ---- completion ----

class CompletionTest : public DownloadTest {
protected:
    // A hand-written result: the target holds text and the state is given.
    void result(const std::string &file, const std::string &text, int state, int purpose = 0)
    {
        // The folder, file, target, purpose, start time and state are all set as a worker would
        // leave them; update_load_download then acts without the 500 ms wait the browser's poll
        // keeps.
        std::filesystem::create_directories(std::filesystem::path(home / file).parent_path());
        ASSERT_TRUE(write_file(home / file, text));
        std::snprintf(app.download_target, sizeof app.download_target, "%s",
                      (home / file).c_str());
        app.download_purpose = purpose;
        app.download_start_ms = host.time;
        prun.download_state = state;
    }
};

TEST_F(CompletionTest, TimeOutEscapeAndFailures)
{
    prun.download_state = DOWNLOAD_RUNNING;
    app.download_start_ms = host.time;
    // One millisecond past the 30 s timeout.
    host.time += 30001;
    update_load_download();
    EXPECT_EQ(download_state_now(), 0);
    EXPECT_TRUE(printed("download timed out"));

    prun.download_state = DOWNLOAD_RUNNING;
    app.download_start_ms = host.time;
    // Holding key 41 during the update cancels a running download.
    keshkey[41] = 1;
    update_load_download();
    keshkey[41] = 0;
    EXPECT_EQ(download_state_now(), 0);
    EXPECT_TRUE(printed("downloading.. cancelled"));

    // An .nfo with an empty lid and catsub 0 means no such cart (-1); a catsub of 3 means it could
    // not be fetched (-2).
    result("bbs/0/temp-5.nfo", "lid \ncatsub 0\ntitle none\n", 2);
    update_load_download();
    EXPECT_TRUE(printed("could not find cart"));
    EXPECT_EQ(prun.load_status, -1);

    result("bbs/0/temp-6.nfo", "lid \ncatsub 3\n", 2);
    update_load_download();
    EXPECT_TRUE(printed("could not fetch cart"));
    EXPECT_EQ(prun.load_status, -2);

    // A cart file that is not a PNG gives -11; a failed state of 3 gives -3.
    result("bbs/0/77.vt.png", "not a png", 2);
    update_load_download();
    EXPECT_EQ(prun.load_status, -11);
    EXPECT_STREQ(pstate.message_text, "could not connect to bbs");

    result("bbs/0/78.vt.png", "x", 3);
    update_load_download();
    EXPECT_EQ(prun.load_status, -3);
    EXPECT_TRUE(printed("download failed"));
}

TEST_F(CompletionTest, AnNfoLeadsToTheCart)
{
    const std::string cart = png_cart("print('fetched')");
    std::vector<LoopbackRoute> routes(2);
    routes[0].path = "/bbs/cpost_lister3.php";
    routes[0].body = "lid 12345\nmid 9\ncatsub 2\ntitle Fetched ONE\nauthor me\n";
    routes[1].path = "/bbs/get_cart.php", routes[1].body = cart;
    LoopbackHttp server(routes);
    ASSERT_EQ(set_bbs_address(server.url("").c_str()), 0);
    const std::string nfo = get_bbs_cart_filename_nfo("12345");
    download_file(nfo_url("12345").c_str(), nfo.c_str(), 0);
    ASSERT_EQ(wait_for_worker(), 2);
    // Counted before the cart's request starts: its worker may reach the
    // server at once.
    EXPECT_EQ(server.requests().size(), 1u);
    // The .nfo's title is lowercased to "fetched one", saved as bbs/1/12345.nfo, and starts the
    // cart request.
    update_load_download();
    EXPECT_PRED2(started_as, download_state_now(), 1);  // the cart's request
    EXPECT_STREQ(app.fetch_title, "fetched one");
    EXPECT_STREQ(running_item.lid, "12345");
    EXPECT_TRUE(std::filesystem::exists(home / "bbs/1/12345.nfo"));
    ASSERT_EQ(wait_for_worker(), 2);
    update_load_download();
    // 6 is a freshly fetched cart; 16 chars is the length of "print('fetched')".
    EXPECT_EQ(prun.load_status, 6);
    EXPECT_TRUE(printed("downloading.. ok"));
    EXPECT_TRUE(printed("fetched one", 14));
    EXPECT_TRUE(printed("loaded #12345 (16 chars)"));
    EXPECT_EQ(std::string(pcart.cart_file), home / "bbs/1/12345.vt.png");

    // Again: the cart is in the cache, no second request.
    lines.clear();
    download_file(nfo_url("12345").c_str(), nfo.c_str(), 0);
    ASSERT_EQ(wait_for_worker(), 2);
    update_load_download();
    EXPECT_EQ(prun.load_status, 5);
    // Three requests: the first .nfo, the cart and the second .nfo; the cached cart loads with
    // status 5.
    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(download_state_now(), 0);
    EXPECT_TRUE(printed("loaded #12345 (16 chars)"));

    // Offline: the failed .nfo fetch falls back to the earlier one.
    ASSERT_EQ(set_bbs_address(("http://127.0.0.1:" + std::to_string(loopback_closed_port())).c_str()), 0);
    download_file(nfo_url("12345").c_str(), nfo.c_str(), 0);
    ASSERT_EQ(wait_for_worker(), 3);
    update_load_download();
    EXPECT_EQ(prun.load_status, 5);

    // A cart asked for it: it runs after 20 held frames.
    cart_runs();
    download_file(nfo_url("12345").c_str(), nfo.c_str(), 0);
    ASSERT_EQ(wait_for_worker(), 3);
    update_load_download();
    EXPECT_EQ(prun.load_status, 5);
    EXPECT_EQ(prun.pending_action, ACTION_RUN);
    EXPECT_EQ(pstate.load_pause_frames, 20);
}

TEST_F(CompletionTest, PurposesOneAndTwo)
{
    // Purpose 2 fills the item that asked, found again by its path.
    VantryItem *local = add_vantry_item(1, 0);
    local->kind = VANTRY_CART;
    std::strcpy(local->path, "bbs/1/12345.vt.png");
    list_index = 1;
    vantry_list[1].cursor = 0;
    LoopbackRoute route;
    route.path = "/bbs/cpost_lister3.php", route.body = "lid 12345\ntitle Named\ncatsub 2\n";
    LoopbackHttp server({route});
    ASSERT_EQ(set_bbs_address(server.url("").c_str()), 0);
    download_bbs_nfo("12345", 2);
    ASSERT_EQ(wait_for_worker(), 2);
    // The purpose 2 result still finds its item in list 1 by path, whatever list is shown.
    list_index = 3;  // the browser moved on meanwhile
    poll();
    EXPECT_STREQ(vantry_list[1].items[0].lid, "12345");
    EXPECT_STREQ(vantry_list[1].items[0].title, "named");
    // The filled item is also written to favourites.txt.
    EXPECT_NE(read_file(home / "favourites.txt").find("|12345 "), std::string::npos);

    // Purpose 1: another version of the running cart raises the notice.
    prun.sub_mode = SUB_MODE_BROWSER;
    // The running cart is abc-3, so an .nfo for abc-4 is another version of it and asks for a
    // pause rebuild.
    std::snprintf(pcart.cart_file, sizeof pcart.cart_file, "%s", (home / "bbs/carts/abc-3.vt.png").c_str());
    result("bbs/carts/temp-abc.nfo", "lid abc-4\n", 2, 1);
    app.pause_rebuild_request = 0;
    update_load_download();
    EXPECT_EQ(app.pause_rebuild_request, 1);
    result("bbs/carts/temp-abd.nfo", "lid abd-4\n", 2, 1);
    app.pause_rebuild_request = 0;
    // abd-4 belongs to another cart, so the check returns 0 and asks for nothing.
    EXPECT_EQ(check_cart_update_nfo((home / "bbs/carts/temp-abd.nfo").c_str()), 0);
    EXPECT_EQ(app.pause_rebuild_request, 0);
}

// The update page's choice: the current item takes the new lid and is
// acted on again, here fetched from the board.
TEST_F(CompletionTest, NewerVersionFetchesTheNewLid)
{
    VantryItem *item = add_vantry_item(3, 0);
    item->kind = VANTRY_CART;
    std::strcpy(item->lid, "abc-3");
    item->label = kesh_create_bitmap(128, 128, 8);
    list_index = 3;
    vantry_list[3].cursor = 1;  // after the "[update]" entry
    // The update's .nfo is already on disk with state idle; purpose 1 marks it as an update check.
    result("bbs/carts/temp-abc.nfo", "lid abc-4\ntitle Newer\n", 0, 1);
    LoopbackRoute route;
    route.path = "/bbs/get_cart.php", route.body = png_cart("print(4)");
    LoopbackHttp server({route});
    ASSERT_EQ(set_bbs_address(server.url("").c_str()), 0);
    // The item takes the new lid and lowercased title, keeps its label, becomes the running item,
    // and its cart is fetched with the full lid abc-4.
    vantry_update_cartridge_to_newer_version();
    EXPECT_STREQ(vantry_list[3].items[1].lid, "abc-4");
    EXPECT_STREQ(vantry_list[3].items[1].title, "newer");
    EXPECT_NE(vantry_list[3].items[1].label, nullptr);  // the label stays
    EXPECT_STREQ(running_item.lid, "abc-4");
    ASSERT_EQ(wait_for_worker(), 2);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/bbs/get_cart.php?cat=7&play_src=2&lid=abc-4");
}

}  // namespace
