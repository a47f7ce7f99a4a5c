// The guarded allocator, growable buffers and string helpers.
#include "framework/disk.h"
#include "framework/kesh.h"
#include "framework/mem.h"
#include "framework/string.h"
#include "tests/support/command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The block header sits directly before the pointer an allocator returns, so indexing -1 reads it.
const KeshBlockHeader &header(const void *p)
{
    return ((const KeshBlockHeader *)p)[-1];
}

bool all_zero(const void *p, size_t n)
{
    const uint8_t *b = (const uint8_t *)p;
    for (size_t i = 0; i < n; i++)
        if (b[i])
            return false;
    return true;
}

// The constructor snapshots the three global counters. A test subtracts the snapshot to see what a
// single call changed.
struct Counters {
    int64_t mallocs = kesh_total_mallocs;
    int64_t deallocs = kesh_total_deallocs;
    int64_t held = kesh_total_malloced;
};

class Allocator : public ::testing::Test {
protected:
    // Tests below change cconfig.deferred_dealloc, and kesh_free reads it, so each test starts
    // from the defaults.
    void SetUp() override { kesh_config_default(); }
};

// length is the value the header and the held count must show. When it is 0, the call must return
// null and hold nothing.
struct AllocCase {
    const char *name;
    void *(*alloc)(size_t);
    size_t n;
    int32_t length;  // recorded; 0: refused
    bool zeroed;
    int counted;  // calls counted
};

TEST_F(Allocator, RecordsLengthsAndCountsCalls)
{
    // KESH_MAX_ALLOC is the 1 GiB limit. The limit is checked on the padded size, so malloc of
    // KESH_MAX_ALLOC - 15 fails once its 16 spare bytes are added. Sizes over the limit are
    // refused before counting. A zero size for calloc or malloc_ is counted and then refused.
    const AllocCase cases[] = {
        {"malloc adds 16 spare bytes", kesh_malloc, 100, 116, true, 1},
        {"malloc of 0 is 16 zero bytes", kesh_malloc, 0, 16, true, 1},
        {"calloc is exact", kesh_calloc, 100, 100, true, 1},
        {"calloc of 0 is refused but counted", kesh_calloc, 0, 0, false, 1},
        {"calloc above 1 GiB", kesh_calloc, KESH_MAX_ALLOC + 1, 0, false, 0},
        {"malloc whose 16 spare pass 1 GiB", kesh_malloc, KESH_MAX_ALLOC - 15, 0, false, 0},
        {"malloc_ is exact", kesh_malloc_, 40, 40, false, 1},
        {"malloc_ of 0 is refused but counted", kesh_malloc_, 0, 0, false, 1},
        {"malloc_ above 1 GiB", kesh_malloc_, KESH_MAX_ALLOC + 1, 0, false, 0},
    };
    for (const AllocCase &c : cases) {
        SCOPED_TRACE(c.name);
        Counters before;
        void *p = c.alloc(c.n);
        EXPECT_EQ(kesh_total_mallocs - before.mallocs, c.counted);
        if (c.length == 0) {
            EXPECT_EQ(p, nullptr);
            EXPECT_EQ(kesh_total_malloced, before.held);
            continue;
        }
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(header(p).guard, KESH_GUARD_LIVE);
        EXPECT_EQ(header(p).length, c.length);
        // The held count grows by the recorded length, including malloc's 16 spare bytes, so 100
        // holds 116.
        EXPECT_EQ(kesh_total_malloced - before.held, c.length);
        if (c.zeroed) {
            EXPECT_TRUE(all_zero(p, (size_t)c.length));
        }
        // Freeing must take back exactly the recorded length and count one deallocation.
        kesh_free(p);
        EXPECT_EQ(kesh_total_malloced, before.held);
        EXPECT_EQ(kesh_total_deallocs - before.deallocs, 1);
    }
}

TEST_F(Allocator, ReallocKeepsContentsAndMovesTheHeldCount)
{
    Counters before;
    // With a null block, kesh_realloc behaves as kesh_malloc: 8 plus 16 spare gives a length of
    // 24.
    char *p = (char *)kesh_realloc(nullptr, 8);  // as kesh_malloc
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(header(p).length, 24);
    std::strcpy(p, "abcdefghijklmnopqrstuvw");
    // A real resize records the exact size without spare bytes and moves the held count by the
    // difference. Resizes add nothing to kesh_total_mallocs, so only the first call counts.
    p = (char *)kesh_realloc(p, 5000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(header(p).guard, KESH_GUARD_LIVE);
    EXPECT_EQ(header(p).length, 5000);
    EXPECT_STREQ(p, "abcdefghijklmnopqrstuvw");
    EXPECT_EQ(kesh_total_malloced - before.held, 5000);
    // Shrinking keeps the leading bytes, so the four-byte block still starts with "abcd".
    p = (char *)kesh_realloc(p, 4);
    EXPECT_EQ(std::string(p, 4), "abcd");
    EXPECT_EQ(kesh_total_malloced - before.held, 4);
    EXPECT_EQ(kesh_total_mallocs - before.mallocs, 1);

    // A size that is refused leaves the block as it was.
    EXPECT_EQ(kesh_realloc(p, KESH_MAX_ALLOC + 1), nullptr);
    EXPECT_EQ(header(p).length, 4);
    EXPECT_EQ(kesh_total_malloced - before.held, 4);
    kesh_free(p);
    EXPECT_EQ(kesh_total_malloced, before.held);
}

TEST_F(Allocator, NullFreeIsIgnored)
{
    Counters before;
    kesh_free(nullptr);
    EXPECT_EQ(kesh_total_deallocs, before.deallocs);
}

// A bad guard makes kesh_free write "kesh_free fail", the guard and the length in hex (12 is c) to
// stdout and the log. It counts the call as a deallocation but releases nothing.
TEST_F(Allocator, DamagedGuardIsReportedAndNothingReleased)
{
    FILE *log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    kesh_state.log_file = log;
    print_debug_timestamp = 0;  // the log line alone, without a clock reading

    uint32_t *p = (uint32_t *)kesh_calloc(12);
    Counters before;
    KeshBlockHeader *h = (KeshBlockHeader *)p - 1;
    h->guard = 0x12345678;
    testing::internal::CaptureStdout();
    kesh_free(p);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "kesh_free fail 12345678 c\n");
    EXPECT_EQ(kesh_total_deallocs - before.deallocs, 1);
    EXPECT_EQ(kesh_total_malloced, before.held);
    EXPECT_EQ(p[0], 0u);  // not poisoned: the block was left alone

    std::rewind(log);
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof line, log), nullptr);
    EXPECT_STREQ(line, "kesh_free fail 12345678 c\n");
    kesh_state.log_file = nullptr;
    std::fclose(log);
    print_debug_timestamp = 1;

    // With the guard restored, the same pointer is freed normally and the held count drops by its
    // 12 bytes.
    h->guard = KESH_GUARD_LIVE;
    kesh_free(p);
    EXPECT_EQ(kesh_total_malloced, before.held - 12);
}

// With deferred_dealloc set, kesh_free neither counts nor releases, and the block stays live and
// unchanged.
TEST_F(Allocator, DeferredDeallocFreesNothing)
{
    uint32_t *p = (uint32_t *)kesh_calloc(16);
    p[0] = 7;
    Counters before;
    cconfig.deferred_dealloc = 1;
    kesh_free(p);
    EXPECT_EQ(kesh_total_deallocs, before.deallocs);
    EXPECT_EQ(kesh_total_malloced, before.held);
    EXPECT_EQ(header(p).guard, KESH_GUARD_LIVE);
    EXPECT_EQ(p[0], 7u);
    cconfig.deferred_dealloc = 0;
    kesh_free(p);
    EXPECT_EQ(kesh_total_malloced, before.held - 16);
}

// A host that refuses: the address-space limit is lowered in a child
// process (in plain builds, natively).
TEST_F(Allocator, RefusedHostAllocationLeavesEverythingAsItWas)
{
    // The child needs an address-space limit; where it cannot be set, the test is skipped.
    if (const char *why = address_space_limit_unusable())
        GTEST_SKIP() << why;
    // The threadsafe style runs the child in a freshly started process instead of a plain fork of
    // this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto child = [] {
        void *p = kesh_calloc(64);
        std::memset(p, 0x5A, 64);
        Counters before;
        limit_address_space(512u << 20);
        // Under the 512 MiB limit the host refuses each 768 MiB request. Every call must return
        // null, leave p's header, guard and bytes intact and change no counter. The exit code
        // carries the verdict because expectations inside the child are not reported.
        bool ok = kesh_malloc(768u << 20) == nullptr && kesh_calloc(768u << 20) == nullptr &&
                  kesh_realloc(p, 768u << 20) == nullptr && header(p).length == 64 &&
                  header(p).guard == KESH_GUARD_LIVE && ((uint8_t *)p)[63] == 0x5A &&
                  kesh_total_mallocs == before.mallocs && kesh_total_malloced == before.held;
        std::exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

class Buffers : public Allocator {};

// A buffer is two blocks: the stream record and its data. The capacity is at least 4, and the data
// block is exact, with no spare bytes.
TEST_F(Buffers, CreateCountsTwoBlocksOfAtLeastFourBytes)
{
    Counters before;
    KeshStream *s = kesh_create_buffer(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(kesh_total_mallocs - before.mallocs, 2);
    EXPECT_EQ(s->kind, KESH_STREAM_MEMORY);
    EXPECT_EQ(s->capacity, 4);
    EXPECT_EQ(s->size, 0);
    EXPECT_EQ(s->pos, 0);
    EXPECT_EQ(header(s->data).length, 4);
    kesh_destroy_buffer(s);
    EXPECT_EQ(kesh_total_deallocs - before.deallocs, 2);
    EXPECT_EQ(kesh_total_malloced, before.held);
}

// A need within the capacity changes nothing. A larger need of 10 grows the capacity to twice
// that, 20. The old bytes are kept and the 16 new ones are zeroed. A need past the allocator limit
// returns 1 and leaves the capacity as it was.
TEST_F(Buffers, GrowingDoublesTheNeedAndZeroesTheNewBytes)
{
    KeshStream *s = kesh_create_buffer(4);
    std::memset(s->data, 0xFF, 4);
    EXPECT_EQ(kesh_allocate_buffer_size(s, 3), 0);
    EXPECT_EQ(s->capacity, 4);
    EXPECT_EQ(kesh_allocate_buffer_size(s, 10), 0);
    EXPECT_EQ(s->capacity, 20);
    EXPECT_EQ(s->data[3], 0xFF);
    EXPECT_TRUE(all_zero(s->data + 4, 16));
    EXPECT_EQ(kesh_allocate_buffer_size(s, (int)KESH_MAX_ALLOC + 1), 1);
    EXPECT_EQ(s->capacity, 20);
    kesh_destroy_buffer(s);

    // A stream with no data yet gets a block as from kesh_malloc.
    KeshStream empty{};
    empty.kind = KESH_STREAM_MEMORY;
    EXPECT_EQ(kesh_allocate_buffer_size(&empty, 6), 0);
    EXPECT_EQ(empty.capacity, 12);
    // Capacity 12 plus malloc's 16 spare bytes gives a recorded length of 28.
    EXPECT_EQ(header(empty.data).length, 28);
    EXPECT_TRUE(all_zero(empty.data, 12));
    kesh_free(empty.data);

    // A borrowed block is never grown (or freed) by the stream.
    uint8_t block[8] = {};
    KeshStream borrowed{};
    borrowed.kind = KESH_STREAM_MEMORY;
    borrowed.data = block;
    borrowed.size = 8;
    // The borrowed stream has data but a capacity of 0, so growth fails with 1 and an append
    // returns null.
    EXPECT_EQ(kesh_allocate_buffer_size(&borrowed, 9), 1);
    EXPECT_EQ(cbuffer_add_uint8(&borrowed, 1), nullptr);
    EXPECT_EQ(borrowed.data, block);
}

TEST_F(Buffers, AppendingBytesGrowsToTwicePositionPlusTwo)
{
    KeshStream *s = kesh_create_buffer(0);
    std::vector<int> capacities;
    for (int i = 0; i < 11; i++) {
        uint8_t *at = cbuffer_add_uint8(s, (uint8_t)(i + 1));
        ASSERT_EQ(at, s->data + i);
        capacities.push_back(s->capacity);
    }
    // Writing at position p needs p + 1 bytes and grows to twice that. Position 4 grows to 10 and
    // position 10 grows to 22.
    EXPECT_EQ(capacities, (std::vector<int>{4, 4, 4, 4, 10, 10, 10, 10, 10, 10, 22}));
    EXPECT_EQ(s->size, 11);
    EXPECT_EQ(s->pos, 11);
    for (int i = 0; i < 11; i++)
        EXPECT_EQ(s->data[i], i + 1);
    EXPECT_TRUE(all_zero(s->data + 11, 11));

    // Writing inside the data keeps the size; clearing keeps the data.
    s->pos = 2;
    cbuffer_add_uint8(s, 99);
    EXPECT_EQ(s->size, 11);
    // Clearing resets size and pos but keeps the capacity and the bytes, and a null stream is
    // ignored.
    kesh_clear_buffer(s);
    kesh_clear_buffer(nullptr);
    EXPECT_EQ(s->size, 0);
    EXPECT_EQ(s->pos, 0);
    EXPECT_EQ(s->capacity, 22);
    EXPECT_EQ(s->data[2], 99);
    kesh_destroy_buffer(s);
}

TEST_F(Buffers, StringsGoInWithTheirZeroAndBytesComeOutInOrder)
{
    KeshStream *s = kesh_create_buffer(0);
    // Each string is stored with its terminating zero, so "hello" takes bytes 0-5 and "" takes
    // byte 6, for a size of 7.
    char *a = cbuffer_add_string(s, "hello");
    EXPECT_EQ(a, (char *)s->data);
    char *b = cbuffer_add_string(s, "");
    EXPECT_EQ(b, (char *)s->data + 6);
    EXPECT_STREQ((char *)s->data, "hello");
    EXPECT_EQ(s->size, 7);

    s->pos = 0;
    std::string read;
    for (int i = 0; i < 7; i++)
        read += (char)cbuffer_get_uint8(s);
    EXPECT_EQ(read, std::string("hello\0\0", 7));
    // Reading at the end returns 0 and leaves pos unchanged.
    EXPECT_EQ(cbuffer_get_uint8(s), 0);  // at the end: 0, no move
    EXPECT_EQ(s->pos, 7);
    kesh_destroy_buffer(s);
}

// The result points into the searched text, not into the copies, and an empty pattern matches at
// 0. The characters [ @ { and ` differ from each other by 0x20 in the same way as upper- and
// lowercase letters, yet they must not fold.
TEST(Strings, CaseInsensitiveSearchAnswersInTheSearchedText)
{
    struct Case {
        const char *text, *pattern;
        int at;  // -1: not found
    };
    const Case cases[] = {
        {"Hello World", "WORLD", 6},
        {"Hello World", "o w", 4},
        {"aBc aBC", "BC", 1},
        {"abc", "", 0},
        {"abc", "abcd", -1},
        {"", "a", -1},
        {"[@]", "{`}", -1},          // neighbours of the letters are not letters
        {"x\xC4y", "X\xE4Y", -1},    // only ASCII letters fold
    };
    // The search allocates copies, and the frees only release them with deferred_dealloc off, so
    // the defaults are set first.
    kesh_config_default();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
        Counters before;
        char *found = kesh_strcasestr(c.text, c.pattern);
        EXPECT_EQ(found, c.at < 0 ? nullptr : (char *)c.text + c.at);
        EXPECT_EQ(kesh_total_malloced, before.held);  // both copies freed
    }
}

TEST(Strings, LowercaseAndCopy)
{
    // kesh_lowercase works in place and changes only the letters.
    char text[] = "MiXeD 123 [Z]";
    kesh_lowercase(text);
    EXPECT_STREQ(text, "mixed 123 [z]");

    char target[16] = "old";
    EXPECT_EQ(kesh_strcpy(target, "new text"), target);
    EXPECT_STREQ(target, "new text");
    // kesh_strcpy returns the target, and copying a string onto itself leaves it unchanged.
    EXPECT_EQ(kesh_strcpy(target, target), target);
    EXPECT_STREQ(target, "new text");
}

}  // namespace
