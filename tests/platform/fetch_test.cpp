// Fetches against a loopback server, through libcurl, through wget and as
// the Raspberry Pi builds do; paths and URLs reach the host as data only.
#include "framework/disk.h"
#include "framework/kesh.h"
#include "framework/platform/fetch.h"
#include "framework/platform/video_sdl.h"
#include "tests/support/command.h"
#include "tests/support/loopback_http.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
#include <vector>

namespace {

// The three ways a fetch can take; each value indexes way_names, so the two lists must keep the
// same order. BY_RPI sets kesh_platform_rpi and BY_WGET sets cconfig.use_wget (see choose).
enum Way { BY_CURL, BY_WGET, BY_RPI };
const char *const way_names[] = {"libcurl", "wget", "rpi"};

// Every byte value, so that nothing is lost or translated on the way.
std::string binary_body()
{
    // 3000 bytes, each the low byte of i * 7 + i / 256. Because 7 is odd, i = 0 to 255 gives every
    // residue mod 256 once, so the first 256 bytes hold every byte value, NUL and 0xFF among them;
    // i / 256 shifts later blocks, e.g. i = 256 gives 1793, low byte 1.
    std::string s;
    for (int i = 0; i < 3000; i++)
        s += (char)(i * 7 + i / 256);
    return s;
}

// The names in a folder.
std::set<std::string> names_in(const std::string &folder)
{
    // A set, so the order the directory is read in does not matter; folders count as names too,
    // which lets the tests see a leftover temporary folder or file alike.
    std::set<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

// A route sending its body in pieces of 1000 bytes, delay_ms apart, and a
// quick one.
std::vector<LoopbackRoute> slow_and_quick(const std::string &slow_path, const std::string &slow_body,
                                          int delay_ms, const std::string &quick_path,
                                          const std::string &quick_body)
{
    // Only the slow route gets chunk settings; the quick one keeps LoopbackRoute's defaults. With
    // 100000 bytes at 50 ms a piece the slow body takes about 100 pieces, roughly five seconds.
    std::vector<LoopbackRoute> routes(2);
    routes[0].path = slow_path, routes[0].body = slow_body;
    routes[0].chunk = 1000, routes[0].chunk_delay_ms = delay_ms;
    routes[1].path = quick_path, routes[1].body = quick_body;
    return routes;
}

// Sets the fetch's choice of way and restores the settings afterwards.
class Fetch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // All three settings are saved before any test changes them, and TearDown puts them back,
        // so one test's choice of way cannot leak into the next.
        saved_timeout = cconfig.timeout;
        saved_use_wget = cconfig.use_wget;
        saved_rpi = kesh_platform_rpi;
        // A known starting time-out; the case table overrides it per case.
        cconfig.timeout = 30;
    }
    void TearDown() override
    {
        cconfig.timeout = saved_timeout;
        cconfig.use_wget = saved_use_wget;
        kesh_platform_rpi = saved_rpi;
    }
    // wget is chosen only while no library is loaded: the wget way forgets
    // it (the loader hands the same library back at the next load).
    void choose(Way way)
    {
        // BY_CURL and BY_RPI keep curl_handle as it is, so a library loaded by an earlier case
        // stays in use.
        kesh_platform_rpi = way == BY_RPI;
        cconfig.use_wget = way == BY_WGET;
        if (way == BY_WGET)
            curl_handle = nullptr;
    }
    // Checks that a request came through the way chosen: wget names itself.
    void expect_way(Way way, const LoopbackRequest &r)
    {
        // Requests on the rpi way are expected to carry wget's agent as well, since only BY_CURL
        // must lack it.
        bool wget = r.head.find("User-Agent: Wget/") != std::string::npos;
        EXPECT_EQ(wget, way != BY_CURL) << r.head;
    }

    int saved_timeout, saved_use_wget, saved_rpi;
};

// Eleven cases on all three ways: status codes, a redirect, refused schemes, a closed port, a
// stall, a missing folder and a post, each checked for its result, the target's content, leftover
// files and the requests the server saw.
TEST_F(Fetch, CasesOnEveryWay)
{
    const std::string body = binary_body();
    TempFolder secret_folder;
    const std::string secret = secret_folder / "secret.txt";
    write_file(secret, "not for the web");
    std::vector<LoopbackRoute> routes(7);
    routes[0].path = "/file", routes[0].body = body;
    routes[1].path = "/missing", routes[1].status = 404, routes[1].body = "gone";
    routes[2].path = "/broken", routes[2].status = 500, routes[2].body = "oops";
    routes[3].path = "/moved", routes[3].status = 302, routes[3].location = "/file";
    // A redirect to a file on this machine; its content must never reach the target, which keeps
    // the earlier download.
    routes[4].path = "/to-file", routes[4].status = 302, routes[4].location = "file://" + secret;
    // 100000 bytes sent 100 at a time with stall set, so the body cannot finish within the
    // one-second time-out its case uses.
    routes[5].path = "/stall", routes[5].body = std::string(100000, 's');
    routes[5].chunk = 100, routes[5].stall = true;
    routes[6].path = "/post", routes[6].body = "posted";
    // The second argument bounds the requests served (ServerRefusesConnectionsAfterItsRequests
    // shows 1 refusing a second fetch); 1000 covers 33 case runs plus the redirects they follow.
    LoopbackHttp server(routes, 1000, 240);
    // A URL whose port is closed; its case expects no request at the server.
    const std::string closed = "http://127.0.0.1:" + std::to_string(loopback_closed_port()) + "/file";
    // The length is passed because the embedded NUL would otherwise end the string after "a=1&b=";
    // the 11 bytes also take the literal's final NUL, and the binary body follows so every byte
    // value is posted.
    const std::string post_bytes = std::string("a=1&b=\0\xff\r\n", 11) + body;

    struct Case {
        const char *name;
        std::string url;
        // 0 for success, 1 for a fetch refused before any request, 3 for a failed transfer, as the
        // cases below show.
        int expected;
        std::string content;      // the target afterwards
        const char *post = nullptr;  // a post file's bytes, when posting
        bool missing_folder = false;
        int timeout = 30;
        // Null means the server must see no request at all; otherwise the first new request must
        // have this target.
        const char *served = "";  // the path the server sees first; null: nothing
    };
    // Written into the target before each case, so a failed fetch shows that the target was left
    // untouched.
    const std::string old = "the earlier download";
    const Case cases[] = {
        {"200 gives the body", server.url("/file"), 0, body, nullptr, false, 30, "/file"},
        {"404 leaves the earlier file", server.url("/missing"), 3, old, nullptr, false, 30,
         "/missing"},
        {"500 leaves the earlier file", server.url("/broken"), 3, old, nullptr, false, 30,
         "/broken"},
        {"a redirect is followed", server.url("/moved"), 0, body, nullptr, false, 30, "/moved"},
        {"a redirect to file: fails", server.url("/to-file"), 3, old, nullptr, false, 30,
         "/to-file"},
        {"a closed port fails", closed, 3, old, nullptr, false, 30, nullptr},
        {"a stalled body ends at the time-out", server.url("/stall"), 3, old, nullptr, false, 1,
         "/stall"},
        {"a file: URL is refused", "file://" + secret, 1, old, nullptr, false, 30, nullptr},
        {"an ftp URL is refused", "ftp://127.0.0.1:" + std::to_string(server.port()) + "/file", 1, old,
         nullptr, false, 30, nullptr},
        {"a target in a missing folder is refused", server.url("/file"), 1, "", nullptr, true, 30,
         nullptr},
        {"a post file's bytes are the body", server.url("/post?x=1"), 0, "posted", "bytes", false, 30,
         "/post?x=1"},
    };
    for (Way way : {BY_CURL, BY_WGET, BY_RPI}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(way_names[way]) + ": " + c.name);
            TempFolder folder;
            // The missing-folder case names a target under "none", which is never created.
            std::string target = folder / (c.missing_folder ? "none/target.bin" : "target.bin");
            if (!c.missing_folder)
                write_file(target, old);
            std::string post_path = folder / "post.bin";
            if (c.post)
                write_file(post_path, post_bytes);
            choose(way);
            cconfig.timeout = c.timeout;
            // The server's request list grows over all cases, so only entries past this count
            // belong to this case.
            size_t before = server.requests().size();
            auto start = std::chrono::steady_clock::now();
            int result = kesh_wget_ex(c.url.c_str(), target.c_str(), c.post ? post_path.c_str() : nullptr);
            double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            EXPECT_EQ(result, c.expected);
            EXPECT_EQ(read_file(target), c.content);
            std::set<std::string> expected_names;
            if (!c.missing_folder)
                expected_names.insert("target.bin");
            if (c.post)
                expected_names.insert("post.bin");
            EXPECT_EQ(names_in(folder.path()), expected_names) << "no temporary file is left";
            // The stall case must end near its one-second time-out, not when the server gives up.
            if (c.timeout == 1) {
                EXPECT_LT(seconds, 10.0);
            }
            // Any libcurl case that got past the refusal checks must have loaded the library,
            // refused cases may return before loading it.
            if (way == BY_CURL && c.expected != 1) {
                EXPECT_NE(curl_handle, nullptr);
            }

            std::vector<LoopbackRequest> seen = server.requests();
            // Drops the requests of earlier cases.
            seen.erase(seen.begin(), seen.begin() + (long)before);
            if (!c.served) {
                EXPECT_TRUE(seen.empty());
                continue;
            }
            ASSERT_FALSE(seen.empty());
            // For the redirect case the first request is "/moved"; the followed "/file" comes
            // after it.
            EXPECT_EQ(seen[0].target, c.served);
            expect_way(way, seen[0]);
            EXPECT_EQ(seen[0].method, c.post ? "POST" : "GET");
            if (c.post) {
                EXPECT_EQ(seen[0].body, post_bytes);
            }
        }
    }
}

// Lowering, escaping and the 256-character limit on the libcurl and wget ways, against a server
// with no routes, so every fetch that is made ends in its 404 and result 3.
TEST_F(Fetch, UrlIsLoweredAndEscapedAndLimitedTo256Characters)
{
    LoopbackHttp server({}, 100, 60);
    TempFolder folder;
    std::string target = folder / "t";
    for (Way way : {BY_CURL, BY_WGET}) {
        SCOPED_TRACE(way_names[way]);
        choose(way);
        size_t before = server.requests().size();
        // Letters lowered, a space and byte 0xE9 escaped; the result is the
        // server's 404.
        EXPECT_EQ(kesh_wget(server.url("/Some Path/\xe9?Q=A_b").c_str(), target.c_str()), 3);
        // Padded so the whole URL is exactly 256 characters, the longest accepted.
        std::string exact = server.url("/");
        exact += std::string(256 - exact.size(), 'a');
        EXPECT_EQ(kesh_wget(exact.c_str(), target.c_str()), 3);
        // One character more is refused with 1 and sends nothing, which the count of two new
        // requests confirms.
        EXPECT_EQ(kesh_wget((exact + "a").c_str(), target.c_str()), 1);
        std::vector<LoopbackRequest> seen = server.requests();
        ASSERT_EQ(seen.size(), before + 2);
        EXPECT_EQ(seen[before].target, "/some%20path/%e9?q=a_b");
        EXPECT_EQ(seen[before + 1].target, exact.substr(exact.find('/', 8)));
    }
}

TEST_F(Fetch, UnreadablePostFileIsRefused)
{
    LoopbackHttp server({}, 100, 60);
    TempFolder folder;
    for (Way way : {BY_CURL, BY_WGET}) {
        choose(way);
        // A post file that does not exist, and then a folder as the post file, are both refused
        // with 1.
        EXPECT_EQ(kesh_wget_ex(server.url("/p").c_str(), (folder / "t").c_str(),
                               (folder / "no such file").c_str()),
                  1);
        EXPECT_EQ(kesh_wget_ex(server.url("/p").c_str(), (folder / "t").c_str(), folder.path().c_str()),
                  1);
    }
    // Neither way sent a request, and the folder shows no target or temporary file was made.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(names_in(folder.path()).empty());
}

// Target and post-file names that a shell would take apart land exactly
// where they say.
TEST_F(Fetch, PathsAreData)
{
    LoopbackRoute route;
    route.path = "/d";
    route.body = "payload";
    LoopbackHttp server({route}, 100, 60);
    TempFolder folder;
    // A name with a leading '-', quotes, spaces and two kinds of command substitution; each must
    // reach the host only as data.
    const std::string odd = "-a \"b\" $(touch pwned) `touch pwned` c";
    std::string sub = folder / odd;
    // The odd name is also a folder, made the working directory so the relative names below
    // resolve inside it.
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(sub.c_str()), 0);
    for (Way way : {BY_CURL, BY_WGET, BY_RPI}) {
        SCOPED_TRACE(way_names[way]);
        choose(way);
        size_t before = server.requests().size();
        // Written again on each way, so every way posts the same bytes.
        write_file(sub + "/" + odd + ".post", "post $(touch pwned) bytes");
        // Relative names with a leading '-', and a whole path.
        EXPECT_EQ(kesh_wget_ex(server.url("/d").c_str(), (odd + ".bin").c_str(), (odd + ".post").c_str()), 0);
        EXPECT_EQ(kesh_wget(server.url("/d").c_str(), (sub + "/" + odd).c_str()), 0);
        EXPECT_EQ(read_file(sub + "/" + odd + ".bin"), "payload");
        EXPECT_EQ(read_file(sub + "/" + odd), "payload");
        std::vector<LoopbackRequest> seen = server.requests();
        ASSERT_EQ(seen.size(), before + 2);
        EXPECT_EQ(seen[before].body, "post $(touch pwned) bytes");
        // Only the three expected names: no temporary file, and no file made by the substitutions.
        EXPECT_EQ(names_in(sub), (std::set<std::string>{odd, odd + ".bin", odd + ".post"}));
        // Removing both targets makes the reads on the next way prove that way wrote them.
        std::filesystem::remove(sub + "/" + odd);
        std::filesystem::remove(sub + "/" + odd + ".bin");
    }
    // The working directory is restored before the folder goes away.
    ASSERT_EQ(chdir(cwd), 0);
    // A "pwned" file anywhere in the folder, or in the original working directory, would mean a
    // name was run as a command.
    for (const auto &e : std::filesystem::recursive_directory_iterator(folder.path()))
        EXPECT_NE(e.path().filename(), "pwned") << e.path();
    EXPECT_FALSE(std::filesystem::exists(std::string(cwd) + "/pwned"));
}

// A fake wget first on PATH records its arguments, one a line.
class FakeWget : public Fetch {
protected:
    void SetUp() override
    {
        Fetch::SetUp();
        // The script appends each argument on its own line, then "end", to args.txt, and exits
        // with FAKE_WGET_STATUS or 0; the folder's path is single-quoted inside the script.
        std::string script = "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done >> '" + (bin / "args.txt") +
                             "'\necho end >> '" + (bin / "args.txt") + "'\nexit ${FAKE_WGET_STATUS:-0}\n";
        ASSERT_TRUE(write_file(bin / "wget", script));
        chmod((bin / "wget").c_str(), 0755);
        const char *path = std::getenv("PATH");
        old_path = path ? path : "";
        // Put first on PATH so the fetch's lookup of wget finds this script before any real one.
        setenv("PATH", (bin.path() + ":" + old_path).c_str(), 1);
        choose(BY_WGET);
    }
    // Restores PATH and drops the status, since both are process-wide and would reach later tests.
    void TearDown() override
    {
        setenv("PATH", old_path.c_str(), 1);
        unsetenv("FAKE_WGET_STATUS");
        Fetch::TearDown();
    }
    // The recorded lines, one vector per run.
    std::vector<std::vector<std::string>> runs()
    {
        // Starts with one open run; each "end" opens the next, and the final pop drops the run
        // opened after the last "end". E.g. "-q\nend\n" gives {{}}, then {{"-q"}}, then
        // {{"-q"},{}}, then {{"-q"}}; text with no lines gives no runs.
        std::vector<std::vector<std::string>> out(1);
        std::string text = read_file(bin / "args.txt");
        size_t at = 0, nl;
        while ((nl = text.find('\n', at)) != std::string::npos) {
            std::string line = text.substr(at, nl - at);
            at = nl + 1;
            if (line == "end")
                out.emplace_back();
            else
                out.back().push_back(line);
        }
        out.pop_back();
        return out;
    }

    // bin holds the script and its record; folder holds targets and post files.
    TempFolder bin, folder;
    std::string old_path;
};

TEST_F(FakeWget, ArgumentVectorIsExact)
{
    std::string target = folder / "a b.bin";
    std::string post = folder / "-p \"$(x)\".txt";
    write_file(post, "body");
    // Port 9 is never reached: the fake records arguments only.
    EXPECT_EQ(kesh_wget("http://127.0.0.1:9/X Y", target.c_str()), 0);
    EXPECT_EQ(kesh_wget_ex("https://127.0.0.1:9/p", target.c_str(), post.c_str()), 0);
    std::vector<std::vector<std::string>> seen = runs();
    ASSERT_EQ(seen.size(), 2u);
    for (auto &run : seen) {
        // The argument after "-O" names the temporary file.
        ASSERT_GE(run.size(), 3u);
        // The temporary file beside the target, its name the target's and six more.
        EXPECT_EQ(run[2].substr(0, target.size() + 1), target + ".");
        // The target's name, a dot and six characters: 7 more than the target.
        EXPECT_EQ(run[2].size(), target.size() + 7);
        // Replaced so that the runs compare whole with the expected vectors.
        run[2] = "TEMP";
    }
    // "--" ends wget's options, so a URL can never be read as one; the URL arrives lowered with
    // its space escaped.
    EXPECT_EQ(seen[0], (std::vector<std::string>{"-q", "-O", "TEMP", "--", "http://127.0.0.1:9/x%20y"}));
    // The post file goes as one argument, odd name and all.
    EXPECT_EQ(seen[1], (std::vector<std::string>{"-q", "-O", "TEMP", "--post-file=" + post, "--",
                                                  "https://127.0.0.1:9/p"}));
    // The target exists afterwards although the fake writes nothing, so the fetch itself creates
    // the file that ends up as the target; nothing else is left beside it.
    EXPECT_EQ(names_in(folder.path()), (std::set<std::string>{"a b.bin", "-p \"$(x)\".txt"}));
}

TEST_F(FakeWget, RefusedFetchesStartNothing)
{
    std::string target = folder / "t";
    // A file: URL, an option-like text, a URL of 257 characters (9 plus 248) and a target in a
    // missing folder are all refused with 1.
    EXPECT_EQ(kesh_wget("file:///etc/passwd", target.c_str()), 1);
    EXPECT_EQ(kesh_wget("-O/tmp/x", target.c_str()), 1);
    EXPECT_EQ(kesh_wget(("http://x/" + std::string(248, 'a')).c_str(), target.c_str()), 1);
    EXPECT_EQ(kesh_wget("http://x/", (folder / "none/t").c_str()), 1);
    // No run was recorded, so no command was started for any of them.
    EXPECT_TRUE(runs().empty());
}

TEST_F(FakeWget, FailingOrMissingCommandFails)
{
    std::string target = folder / "t";
    write_file(target, "old");
    // A non-zero exit status from wget gives 3.
    setenv("FAKE_WGET_STATUS", "8", 1);
    EXPECT_EQ(kesh_wget("http://127.0.0.1:9/", target.c_str()), 3);
    EXPECT_EQ(runs().size(), 1u);
    // A PATH naming a folder that does not exist, so no wget is found; that also gives 3.
    setenv("PATH", (folder / "empty").c_str(), 1);
    EXPECT_EQ(kesh_wget("http://127.0.0.1:9/", target.c_str()), 3);
    // Both failures left the old target and no temporary file.
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"t"});
}

// A newer libcurl fetch takes the ring's current slot: the older one stops
// writing and gives 4, its target untouched.
TEST_F(Fetch, NewerFetchSupersedesTheOlder)
{
    // Slow and quick routes as in slow_and_quick, the slow body lasting several seconds so the
    // second fetch comes while the first is still writing.
    LoopbackHttp server(slow_and_quick("/slow", std::string(100000, 'x'), 50, "/fast", "fast"), 100, 60);
    TempFolder folder;
    write_file(folder / "slow", "old");
    choose(BY_CURL);
    int older = -1;
    std::thread first([&] { older = kesh_wget(server.url("/slow").c_str(), (folder / "slow").c_str()); });
    // Waits until the slow request has reached the server, then a further 100 ms so its transfer
    // is under way.
    while (server.requests().empty())
        usleep(1000);
    usleep(100000);
    EXPECT_EQ(kesh_wget(server.url("/fast").c_str(), (folder / "fast").c_str()), 0);
    first.join();
    // The older fetch ends with 4 once the newer one has taken the slot.
    EXPECT_EQ(older, 4);
    EXPECT_EQ(read_file(folder / "slow"), "old");
    EXPECT_EQ(read_file(folder / "fast"), "fast");
    EXPECT_EQ(names_in(folder.path()), (std::set<std::string>{"slow", "fast"}));
}

}  // namespace

// ---- the threaded download ----

namespace {

// Which callback came, for which path, and on what thread, so a test can check it did not run on
// the caller's thread.
struct CallbackRecord {
    std::string which, path;
    std::thread::id thread;
};
// Shared between the download workers and the test thread; every access goes through
// callback_lock, and the tests clear the list only when no worker of theirs is still running.
std::mutex callback_lock;
std::condition_variable callback_done;
std::vector<CallbackRecord> callbacks;

void record_callback(const char *which, const char *path)
{
    std::lock_guard<std::mutex> hold(callback_lock);
    callbacks.push_back({which, path, std::this_thread::get_id()});
    // Wakes wait_for_callbacks to check its count again.
    callback_done.notify_all();
}
void on_load(const char *path) { record_callback("load", path); }
void on_error(const char *path) { record_callback("error", path); }

// Waits until n callbacks have come (or a minute has passed); returns them.
std::vector<CallbackRecord> wait_for_callbacks(size_t n)
{
    std::unique_lock<std::mutex> hold(callback_lock);
    // Returns a copy even when the minute passes with fewer callbacks, so callers check the size
    // themselves.
    callback_done.wait_for(hold, std::chrono::seconds(60), [n] { return callbacks.size() >= n; });
    return callbacks;
}

}  // namespace

// Each case on libcurl and wget: the call returns 0 at once, the outcome comes as exactly one
// callback on another thread.
TEST_F(Fetch, ThreadedDownloadCallsBackFromItsWorker)
{
    std::vector<LoopbackRoute> routes(2);
    routes[0].path = "/ok", routes[0].body = "fine";
    // No body: only its 404 matters.
    routes[1].path = "/gone", routes[1].status = 404;
    LoopbackHttp server(routes, 100, 60);
    TempFolder folder;
    struct Case {
        const char *name;
        std::string url;
        const char *expected;
    } cases[] = {
        {"200", server.url("/ok"), "load"},
        {"404", server.url("/gone"), "error"},
        {"non-http", "file:///etc/passwd", "error"},
        {"URL over 1023 characters", server.url("/ok?" + std::string(1100, 'q')), "error"},
    };
    for (Way way : {BY_CURL, BY_WGET}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(way_names[way]) + ": " + c.name);
            choose(way);
            callbacks.clear();
            std::string target = folder / "t";
            // 0 even for cases that end in error; the error arrives through on_error.
            ASSERT_EQ(kesh_wget_with_callbacks(c.url.c_str(), target.c_str(), on_load, on_error), 0);
            std::vector<CallbackRecord> got = wait_for_callbacks(1);
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].which, c.expected);
            EXPECT_EQ(got[0].path, target);
            EXPECT_NE(got[0].thread, std::this_thread::get_id());
            if (std::string(c.expected) == "load") {
                EXPECT_EQ(read_file(target), "fine");
            }
            // The globals still hold what the last call set.
            EXPECT_STREQ(local_file, target.c_str());
            EXPECT_EQ(wget_on_load, on_load);
        }
    }
    // A path that would not fit 1023 characters is not cut: no fetch.
    callbacks.clear();
    size_t before = server.requests().size();
    // The folder plus 1100 characters exceeds the limit; the error callback names it and no
    // request is sent.
    std::string long_path = folder / std::string(1100, 'p');
    ASSERT_EQ(kesh_wget_with_callbacks(server.url("/ok").c_str(), long_path.c_str(), on_load, on_error), 0);
    std::vector<CallbackRecord> got = wait_for_callbacks(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].which, "error");
    EXPECT_EQ(got[0].path, long_path);
    EXPECT_EQ(server.requests().size(), before);
    // The global worker handle is destroyed and cleared so later tests start without it.
    kesh_destroy_thread(download_thread);
    download_thread = nullptr;
}

// A second call while the first worker is still transferring changes the
// globals only: the first worker fetches what it was given.
TEST_F(Fetch, SecondThreadedDownloadLeavesTheFirstAlone)
{
    // 4000 bytes at 200 ms per thousand, so the first worker is still transferring when the second
    // call comes.
    LoopbackHttp server(slow_and_quick("/first", std::string(4000, '1'), 200, "/second", "2"), 100, 60);
    TempFolder folder;
    // wget: a newer libcurl fetch would supersede the first.
    choose(BY_WGET);
    callbacks.clear();
    ASSERT_EQ(kesh_wget_with_callbacks(server.url("/first").c_str(), (folder / "one").c_str(), on_load,
                                       on_error),
              0);
    // The first worker has sent its request before the second call changes the globals.
    while (server.requests().empty())
        usleep(1000);
    ASSERT_EQ(kesh_wget_with_callbacks(server.url("/second").c_str(), (folder / "two").c_str(), on_load,
                                       on_error),
              0);
    // The globals now name the second fetch while the first worker carries on with its own.
    EXPECT_STREQ(remote_file, server.url("/second").c_str());
    std::vector<CallbackRecord> got = wait_for_callbacks(2);
    ASSERT_EQ(got.size(), 2u);
    // The first file is complete although the globals changed during its transfer.
    EXPECT_EQ(read_file(folder / "one"), std::string(4000, '1'));
    EXPECT_EQ(read_file(folder / "two"), "2");
    std::set<std::string> loaded;
    for (const CallbackRecord &r : got) {
        EXPECT_EQ(r.which, "load");
        loaded.insert(r.path);
    }
    EXPECT_EQ(loaded, (std::set<std::string>{folder / "one", folder / "two"}));

    // Two calls at once, before either worker has begun: each gets its own.
    callbacks.clear();
    // Back to back, so the second call overwrites the globals before the first worker can have
    // read them.
    kesh_wget_with_callbacks(server.url("/first").c_str(), (folder / "three").c_str(), on_load, on_error);
    kesh_wget_with_callbacks(server.url("/second").c_str(), (folder / "four").c_str(), on_load, on_error);
    wait_for_callbacks(2);
    EXPECT_EQ(read_file(folder / "three"), std::string(4000, '1'));
    EXPECT_EQ(read_file(folder / "four"), "2");
    kesh_destroy_thread(download_thread);
    download_thread = nullptr;
}

// ---- loading the library ----

// Run only as a child of the test below, with the fake libcurl.so first on
// LD_LIBRARY_PATH and a recording wget first on PATH.
TEST_F(Fetch, DISABLED_LoaderChild)
{
    // The log path is set by FetchLoader.FailedLoadIsTriedAgainAtEveryFetch for this child run.
    const char *log_path = std::getenv("FETCH_LOADER_LOG");
    ASSERT_NE(log_path, nullptr);
    std::FILE *log = std::fopen(log_path, "w");
    ASSERT_NE(log, nullptr);
    // Points the program's log at the file, so the loader's lines can be read by the parent.
    kesh_state.log_file = log;
    choose(BY_CURL);
    TempFolder folder;
    // Two fetches: each tries the library again, fails, falls back to the recording wget and
    // returns 0, leaving the handle and the entry point unloaded.
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(kesh_wget("http://127.0.0.1:9/", (folder / "t").c_str()), 0);
        EXPECT_EQ(curl_handle, nullptr);
        EXPECT_EQ(dl_curl_easy_init, nullptr);
    }
    // Cleared before closing, so nothing writes to a closed file.
    kesh_state.log_file = nullptr;
    std::fclose(log);
}

TEST(FetchLoader, FailedLoadIsTriedAgainAtEveryFetch)
{
    TempFolder folder;
    // A wget that only records each run, on the child's PATH.
    ASSERT_TRUE(write_file(folder / "wget", "#!/bin/sh\necho run >> '" + (folder / "runs.txt") + "'\n"));
    chmod((folder / "wget").c_str(), 0755);
    std::string log = folder / "log.txt";
    // Runs this same test program again as a child, with the fake libcurl first on LD_LIBRARY_PATH
    // and only the disabled child test selected.
    CommandRun run = run_command("FETCH_LOADER_LOG='" + log + "' LD_LIBRARY_PATH='" + FAKE_CURL_DIR +
                                 "' PATH='" + folder.path() + ":/usr/bin:/bin' " +
                                 program_words(std::filesystem::read_symlink("/proc/self/exe")) +
                                 " --gtest_also_run_disabled_tests --gtest_filter=Fetch.DISABLED_LoaderChild");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("[       OK ] Fetch.DISABLED_LoaderChild"), std::string::npos) << run.output;
    std::string lib = std::string(FAKE_CURL_DIR) + "/libcurl.so";
    // One load attempt's lines: the library is found, then one error per entry point that the fake
    // lacks.
    std::string once = "found libcurl.so\n"
                       "libcurl loading error (2): " + lib + ": undefined symbol: curl_easy_setopt\n"
                       "libcurl loading error (4): " + lib + ": undefined symbol: curl_easy_cleanup\n"
                       "libcurl loading error (5): " + lib + ": undefined symbol: curl_easy_strerror\n";
    // The lines without their time stamps.
    std::string text = read_file(log), lines;
    // Keeps what follows the first "] " on each line, e.g. "[t] found libcurl.so" gives "found
    // libcurl.so".
    for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        lines += text.substr(text.find("] ", at) + 2, nl + 1 - (text.find("] ", at) + 2));
    // The same lines twice: the failed load is not remembered, so every fetch tries again.
    EXPECT_EQ(lines, once + once);
    // Each fetch fell back to wget once.
    EXPECT_EQ(read_file(folder / "runs.txt"), "run\nrun\n");
}

// The worker run directly: without a waiting download it fetches what the
// globals name; superseded by a newer libcurl fetch it calls nothing and
// returns 1.
TEST_F(Fetch, WorkerResults)
{
    LoopbackHttp server(slow_and_quick("/slow", std::string(100000, 'x'), 50, "/fast", "fast"), 100, 60);
    TempFolder folder;
    choose(BY_CURL);
    callbacks.clear();
    // The globals are set directly, as kesh_wget_with_callbacks would set them.
    std::snprintf(remote_file, sizeof remote_file, "%s", server.url("/fast").c_str());
    std::snprintf(local_file, sizeof local_file, "%s", (folder / "a").c_str());
    wget_on_load = on_load;
    wget_on_error = on_error;
    // Run on this thread: it returns 0 and the load callback is already recorded when it returns.
    EXPECT_EQ(kesh_wget_worker(), 0);
    ASSERT_EQ(callbacks.size(), 1u);
    EXPECT_EQ(callbacks[0].which, "load");
    EXPECT_EQ(read_file(folder / "a"), "fast");

    callbacks.clear();
    std::snprintf(remote_file, sizeof remote_file, "%s", server.url("/slow").c_str());
    std::snprintf(local_file, sizeof local_file, "%s", (folder / "b").c_str());
    int worker_result = -1;
    std::thread worker([&] { worker_result = kesh_wget_worker(); });
    // The second request is the slow one; the "/fast" fetch above was the first.
    while (server.requests().size() < 2)
        usleep(1000);
    usleep(100000);
    // A newer libcurl fetch takes the slot from the worker.
    EXPECT_EQ(kesh_wget(server.url("/fast").c_str(), (folder / "c").c_str()), 0);
    worker.join();
    EXPECT_EQ(worker_result, 1);
    EXPECT_TRUE(callbacks.empty());
    // The superseded worker never created its target, nor called either callback.
    EXPECT_FALSE(std::filesystem::exists(folder / "b"));
}

TEST_F(Fetch, ServerRefusesConnectionsAfterItsRequests)
{
    LoopbackRoute route;
    route.path = "/a";
    route.body = "a";
    // The server takes a single request; the second fetch is refused and fails with 3.
    LoopbackHttp server({route}, 1, 60);
    TempFolder folder;
    choose(BY_CURL);
    EXPECT_EQ(kesh_wget(server.url("/a").c_str(), (folder / "a").c_str()), 0);
    EXPECT_EQ(kesh_wget(server.url("/a").c_str(), (folder / "b").c_str()), 3);
    EXPECT_EQ(server.requests().size(), 1u);
}

// use_wget chooses wget only while no library is loaded.
TEST_F(Fetch, UseWgetHoldsUntilTheLibraryIsLoaded)
{
    LoopbackRoute route;
    route.path = "/a";
    route.body = "a";
    LoopbackHttp server({route}, 100, 60);
    TempFolder folder;
    choose(BY_WGET);
    // With wget chosen and no library loaded, the library stays unloaded.
    EXPECT_EQ(kesh_wget(server.url("/a").c_str(), (folder / "a").c_str()), 0);
    EXPECT_EQ(curl_handle, nullptr);
    cconfig.use_wget = 0;
    // Clearing use_wget loads the library at the next fetch.
    EXPECT_EQ(kesh_wget(server.url("/a").c_str(), (folder / "a").c_str()), 0);
    EXPECT_NE(curl_handle, nullptr);
    // Setting use_wget again no longer matters: the loaded library keeps being used, as the third
    // request shows.
    cconfig.use_wget = 1;
    EXPECT_EQ(kesh_wget(server.url("/a").c_str(), (folder / "a").c_str()), 0);
    std::vector<LoopbackRequest> seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);
    expect_way(BY_WGET, seen[0]);
    expect_way(BY_CURL, seen[1]);
    expect_way(BY_CURL, seen[2]);
}
