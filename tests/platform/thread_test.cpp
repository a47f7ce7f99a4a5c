// Host threads, and the log written from several of them at once.
#include "framework/kesh.h"
#include "framework/mem.h"
#include "framework/platform/thread.h"
#include "tests/support/temp_folder.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Opened by the test only after kesh_destroy_thread has returned, so the entry is still waiting on
// it while the record is destroyed.
std::atomic<bool> latch_open;
// The test sets this to 0 before each create, so a stale 2 from an earlier run cannot satisfy
// wait_for.
std::atomic<int> entry_state;  // 1 started, 2 finished
// Written by held_entry before it stores entry_state = 2, so the test reads a complete name once
// wait_for sees 2.
char thread_name[64];

// Marks itself started, records the running thread's name, polls the latch every 1 ms, then marks
// itself finished.
int held_entry()
{
    entry_state = 1;
    // The host thread's name, as the system sees it.
    std::FILE *f = std::fopen("/proc/thread-self/comm", "r");
    // Without the file the name stays empty and the name check fails instead of crashing.
    if (f) {
        if (std::fgets(thread_name, sizeof thread_name, f))
            thread_name[std::strcspn(thread_name, "\n")] = 0;
        std::fclose(f);
    }
    while (!latch_open)
        usleep(1000);
    entry_state = 2;
    return 0;
}

// Polls up to 10000 times at 1 ms, about ten seconds or more, and returns the final comparison so
// a value reached on the last poll still counts.
bool wait_for(const std::atomic<int> &value, int wanted)
{
    for (int i = 0; i < 10000 && value != wanted; i++)
        usleep(1000);
    return value == wanted;
}

TEST(Thread, RunsOnAfterItsRecordIsDestroyed)
{
    latch_open = false;
    entry_state = 0;
    KeshThread *t = kesh_create_thread(held_entry);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->thread, nullptr);
    // The entry must be running before the record is destroyed.
    ASSERT_TRUE(wait_for(entry_state, 1));
    // Destroying returns at once, the entry still held.
    kesh_destroy_thread(t);
    // Still 1: destroying the record did not wait for the entry to return.
    EXPECT_EQ(entry_state, 1);
    latch_open = true;
    EXPECT_TRUE(wait_for(entry_state, 2));
    EXPECT_STREQ(thread_name, "kesh_thread");
    // A null record must be accepted without a crash.
    kesh_destroy_thread(nullptr);
}

// Post-incremented by each writer, so the four writers get distinct ids 0 to 3.
std::atomic<int> next_writer;
std::atomic<int> writers_done;

int log_writer()
{
    int id = next_writer++;
    // Each writer logs its lines in order, 1000 each, 4000 in all.
    for (int line = 0; line < 1000; line++)
        kesh_debugf("writer %d line %d %s\n", id, line, "abcdefghijklmnopqrstuvwxyz");
    writers_done++;
    return 0;
}

TEST(Thread, LogLinesFromFourThreadsStayWhole)
{
    TempFolder folder;
    std::FILE *log = std::fopen((folder / "log.txt").c_str(), "w");
    ASSERT_NE(log, nullptr);
    kesh_state.log_file = log;
    // Timestamps on and no indentation make each line start exactly at "[", as the sscanf format
    // below expects.
    print_debug_timestamp = 1;
    kesh_debug_indentation = 0;
    next_writer = 0;
    writers_done = 0;
    for (int i = 0; i < 4; i++)
        kesh_destroy_thread(kesh_create_thread(log_writer));
    bool done = wait_for(writers_done, 4);
    // The log is detached and closed before the assert, so a timeout does not leave kesh_state
    // holding a closed file.
    kesh_state.log_file = nullptr;
    std::fclose(log);
    ASSERT_TRUE(done);

    std::string text = read_file(folder / "log.txt");
    std::vector<int> next(4, 0);
    size_t at = 0, nl, lines = 0;
    while ((nl = text.find('\n', at)) != std::string::npos) {
        std::string line = text.substr(at, nl - at);
        at = nl + 1;
        lines++;
        // "[time] writer ID line N abc...z" and nothing else.
        unsigned time;
        int id = -1, number = -1, end = 0;
        // %n is stored only if the whole format matched; end equal to the line's length proves the
        // line holds one write and nothing else, so two interleaved writes fail.
        std::sscanf(line.c_str(), "[%u] writer %d line %d abcdefghijklmnopqrstuvwxyz%n", &time, &id,
                    &number, &end);
        ASSERT_TRUE(end == (int)line.size() && id >= 0 && id < 4) << line;
        // Lines from one writer must come in order 0, 1, 2 and so on, with none lost.
        EXPECT_EQ(number, next[id]) << line;
        next[id] = number + 1;
    }
    // A last line without a newline would leave at short of the text's size.
    EXPECT_EQ(at, text.size());
    EXPECT_EQ(lines, 4000u);
}

int throw_bad_alloc()
{
    throw std::bad_alloc();
}

int throw_runtime_error()
{
    throw std::runtime_error("no luck");
}

int throw_int()
{
    throw 7;
}

// An exception that leaves a thread's entry ends that thread alone, with
// a line in the log; the process goes on (std::terminate would end it).
TEST(Thread, ExceptionsEndOnlyTheThread)
{
    struct Case {
        int (*entry)();
        const char *line;
    } cases[] = {
        {throw_bad_alloc, "out of memory: a worker thread\n"},
        {throw_runtime_error, "a worker thread failed: no luck\n"},
        {throw_int, "a worker thread failed\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        TempFolder folder;
        std::string path = folder / "log.txt";
        std::FILE *log = std::fopen(path.c_str(), "w");
        ASSERT_NE(log, nullptr);
        kesh_state.log_file = log;
        print_debug_timestamp = 1;
        kesh_debug_indentation = 0;
        KeshThread *t = kesh_create_thread(c.entry);
        ASSERT_NE(t, nullptr);
        int status = 0;
        // Joins the thread and fetches its return status, which must be -1 for each kind of
        // exception.
        SDL_WaitThread(t->thread, &status);
        // SDL_WaitThread has already joined the thread, so only the record's memory is released
        // here.
        kesh_free(t);
        kesh_state.log_file = nullptr;
        std::fclose(log);
        EXPECT_EQ(status, -1);
        // find, not an exact match, since a timestamp precedes the line.
        EXPECT_NE(read_file(path).find(c.line), std::string::npos) << read_file(path);
    }
}

}  // namespace
