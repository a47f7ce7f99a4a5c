// Undo stacks: pushes, undo and redo against the list of snapshots, the
// patch layout, and patches that do not fit.
#include "framework/mem.h"
#include "framework/undo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

KeshStream *snapshot_of(const std::string &bytes)
{
    // The buffer is made with room for exactly the snapshot's bytes; the copy is skipped for an
    // empty string.
    KeshStream *s = kesh_create_buffer((int)bytes.size());
    if (!bytes.empty())
        cbuffer_add_data(s, bytes.data(), (int)bytes.size());
    return s;
}

std::string bytes_of(const KeshStream *s)
{
    // "<null>" keeps a null stream apart from an empty one in a failed comparison.
    return s ? std::string((const char *)s->data, (size_t)s->size) : std::string("<null>");
}

struct StackOwner {
    KeshUndoStack *stack;
    // tail_length is set straight after creation, before any push, and the snapshots pushed later
    // keep a tail of that many bytes.
    explicit StackOwner(int tail) : stack(kesh_create_undo_stack()) { stack->tail_length = tail; }
    ~StackOwner() { kesh_destroy_undo_stack(stack); }
    // compare 0 compares every byte, a positive n only the first n bytes, and a negative n all but
    // the last -n, as CompareLengthDecidesWhatCounts shows.
    int push(const std::string &bytes, int compare = 0)
    {
        return kesh_push_undo_state(snapshot_of(bytes), stack, compare);
    }
};

// The top patch of the undo stack, as bytes.
std::string top_undo_patch(KeshUndoStack *stack)
{
    // The peeked patch is a new buffer, destroyed here once its bytes are copied.
    KeshStream *patch = kesh_undo_peek_patch(stack->undo_patches);
    std::string bytes = bytes_of(patch);
    kesh_destroy_buffer(patch);
    return bytes;
}

uint32_t word_at(const std::string &bytes, size_t at)
{
    uint32_t w;
    // memcpy reads the word in host byte order from any offset, aligned or not.
    std::memcpy(&w, bytes.data() + at, 4);
    return w;
}

// The next snapshot of a random history: inserts, deletes, same-length
// changes, growth and shrinking, over a small alphabet so that prefixes
// and suffixes often overlap.
std::string mutate(std::mt19937 &rng, const std::string &s, int tail)
{
    // The last tail bytes are split off so that every case but 5 leaves them as they were; each
    // snapshot keeps at least tail bytes because the first one holds tail 't's and every result
    // keeps end.
    std::string body = s.substr(0, s.size() - (size_t)tail);
    std::string end = s.substr(s.size() - (size_t)tail);
    // pick(n) gives a number from 0 to n - 1.
    auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
    auto random_text = [&](int n) {
        std::string t;
        for (int i = 0; i < n; i++)
            t += "ab\x90z"[pick(4)];
        return t;
    };
    switch (pick(7)) {
    case 0:  // insert
        // The position may equal the size, so text can also be inserted at the very end.
        body.insert((size_t)pick((int)body.size() + 1), random_text(1 + pick(20)));
        break;
    case 1:  // delete
        if (!body.empty()) {
            size_t at = (size_t)pick((int)body.size());
            // The length may be 0, so a delete can leave the snapshot unchanged, which the test
            // then expects push to report as 0.
            body.erase(at, (size_t)pick((int)(body.size() - at) + 1));
        }
        break;
    case 2:  // same length
        // Up to four bytes change, and a byte may get its own value back, so this case too can
        // produce an unchanged snapshot.
        for (int i = pick(4); i >= 0 && !body.empty(); i--)
            body[(size_t)pick((int)body.size())] = "ab\x90z"[pick(4)];
        break;
    case 3:  // growth at the end
        body += random_text(1 + pick(300));
        break;
    case 4:  // shrinking to a prefix
        body.resize((size_t)pick((int)body.size() + 1));
        break;
    case 5:  // only the tail
        end = random_text(tail);
        break;
    default:  // the body repeated, while it is short
        // The 2000-byte cap keeps repeated doubling from growing snapshots without bound.
        if (body.size() < 2000)
            body += body;
        break;
    }
    // An empty snapshot would count as no snapshot at all.
    return body.empty() && end.empty() ? std::string("z") : body + end;
}

}  // namespace

TEST(UndoStack, RandomHistoriesUndoToTheStartAndRedoToTheEnd)
{
    for (int tail : {0, 3, 24}) {
        // Three tails times 40 seeds give 120 histories of up to 31 kept snapshots each.
        for (unsigned seed = 1; seed <= 40; seed++) {
            SCOPED_TRACE("tail " + std::to_string(tail) + " seed " + std::to_string(seed));
            std::mt19937 rng(seed);
            StackOwner owner(tail);
            std::vector<std::string> kept;
            std::string s(tail, 't');
            s.insert(0, "start of the text");
            EXPECT_EQ(owner.push(s), 0);  // the first push only sets the current snapshot
            kept.push_back(s);
            for (int step = 0; step < 30; step++) {
                std::string next = mutate(rng, kept.back(), tail);
                int stored = owner.push(next);
                // A push returns 1 only when the snapshot differs from the current one, so kept
                // holds exactly the snapshots the stack can return to.
                EXPECT_EQ(stored, next != kept.back() ? 1 : 0);
                if (stored)
                    kept.push_back(next);
            }
            ASSERT_EQ(bytes_of(owner.stack->current), kept.back());
            // Undo returns the older snapshots newest first, down to kept[0], and after that null.
            for (size_t i = kept.size() - 1; i > 0; i--)
                ASSERT_EQ(bytes_of(kesh_undo(owner.stack)), kept[i - 1]) << "undo to " << i - 1;
            EXPECT_EQ(kesh_undo(owner.stack), nullptr);
            // Redo then walks forward again to the last snapshot, after which it returns null.
            for (size_t i = 1; i < kept.size(); i++)
                ASSERT_EQ(bytes_of(kesh_redo(owner.stack)), kept[i]) << "redo to " << i;
            EXPECT_EQ(kesh_redo(owner.stack), nullptr);
            EXPECT_EQ(bytes_of(owner.stack->current), kept.back());
        }
    }
}

TEST(UndoStack, PushingTheSameSnapshotTwiceStoresNoPatch)
{
    StackOwner owner(0);
    owner.push("hello");
    EXPECT_EQ(owner.push("hello"), 0);
    // No patch was stored, so the undo stream stays empty and there is nothing to undo.
    EXPECT_EQ(owner.stack->undo_patches->size, 0);
    EXPECT_EQ(kesh_undo(owner.stack), nullptr);
}

TEST(UndoStack, CompareLengthDecidesWhatCounts)
{
    struct Row {
        const char *later;
        int compare;
        int stored;
    } rows[] = {
        {"abcdEF", 4, 0},   // only the first four bytes compared
        {"abcXef", 4, 1},   // a change inside them
        {"abcdEF", -2, 0},  // all but the last two
        {"abcdeF", 0, 1},   // every byte
        {"abcdefg", 6, 1},  // another size always counts
    };
    for (const Row &row : rows) {
        StackOwner owner(0);
        owner.push("abcdef");
        // A fresh stack for each row holds "abcdef"; with -2 only "abcd" is compared, which
        // "abcdEF" shares.
        EXPECT_EQ(owner.push(row.later, row.compare), row.stored) << row.later << " " << row.compare;
    }
}

TEST(UndoStack, UndoAndRedoOfTwoTextsAndAPushAfterUndo)
{
    StackOwner owner(0);
    EXPECT_EQ(kesh_undo(owner.stack), nullptr);  // fresh stack
    owner.push("A");
    EXPECT_EQ(owner.push("AB"), 1);
    KeshStream *older = kesh_undo(owner.stack);
    EXPECT_EQ(bytes_of(older), "A");
    EXPECT_EQ(older->pos, 0);
    EXPECT_EQ(bytes_of(kesh_redo(owner.stack)), "AB");
    EXPECT_EQ(bytes_of(kesh_undo(owner.stack)), "A");
    EXPECT_GT(owner.stack->redo_patches->size, 0);
    // A push after an undo empties the redo patches, so "AB" can no longer be reached, and undo
    // from "AC" leads back to "A".
    EXPECT_EQ(owner.push("AC"), 1);
    EXPECT_EQ(owner.stack->redo_patches->size, 0);
    EXPECT_EQ(kesh_redo(owner.stack), nullptr);
    EXPECT_EQ(bytes_of(kesh_undo(owner.stack)), "A");
}

TEST(UndoStack, PatchOfOneChangedByteHasItsLayout)
{
    StackOwner owner(0);
    owner.push("0123456789");
    owner.push("01234X6789");
    std::string patch = top_undo_patch(owner.stack);
    // 12 header bytes, one mask byte, one old byte and a final 4-byte word make 18.
    ASSERT_EQ(patch.size(), 12u + 1 + 1 + 4);
    // The three header words hold 10, the length of "0123456789"; 5, the index of the changed
    // byte; and 4, the count of bytes after it.
    EXPECT_EQ(word_at(patch, 0), 10u);  // L
    EXPECT_EQ(word_at(patch, 4), 5u);   // P
    EXPECT_EQ(word_at(patch, 8), 4u);   // S
    EXPECT_EQ(patch[12], 0x01);         // mask
    EXPECT_EQ(patch[13], '5');          // the old byte
    EXPECT_EQ(word_at(patch, 14), 0u);  // T
    // The stack's record: the patch, then its length.
    const KeshStream *undo = owner.stack->undo_patches;
    // The stack keeps the 18 patch bytes followed by their length as a 4-byte word, 22 bytes in
    // all, so the last word of the stream gives the size of the top patch.
    ASSERT_EQ(undo->size, 22);
    EXPECT_EQ(word_at(bytes_of(undo), 18), 18u);
}

TEST(UndoStack, SharedPrefixOfDifferentLengthsRebuildsEitherWay)
{
    // Growth, shrinking, growth from an empty body and shrinking to one, each rebuilt in both
    // directions.
    for (auto [first, second] : {std::pair<std::string, std::string>{"abc", "abcdefgh"},
                                 {"abcdefgh", "abc"}, {"", "xyz"}, {"xyz", ""}}) {
        StackOwner owner(0);
        owner.push(first + "!");  // a snapshot is never empty: the first would be dropped
        owner.push(second + "!");
        EXPECT_EQ(bytes_of(kesh_undo(owner.stack)), first + "!");
        EXPECT_EQ(bytes_of(kesh_redo(owner.stack)), second + "!");
    }
}

TEST(UndoStack, TailIsRestoredWholeEvenWhenOnlyItChanged)
{
    StackOwner owner(24);
    std::string body = "the body stays the same";
    std::string a = body + std::string(24, 'a'), b = body + std::string(23, 'a') + "b";
    owner.push(a);
    // Only the last byte of the 24-byte tail changes, which still counts as a change.
    EXPECT_EQ(owner.push(b), 1);
    std::string patch = top_undo_patch(owner.stack);
    EXPECT_EQ(word_at(patch, 0), (uint32_t)body.size());
    // The patch's first word is the body's size, 23, and the 24 bytes before its final word are
    // the old tail in full.
    EXPECT_EQ(patch.substr(patch.size() - 28, 24), std::string(24, 'a'));
    EXPECT_EQ(bytes_of(kesh_undo(owner.stack)), a);
    EXPECT_EQ(bytes_of(kesh_redo(owner.stack)), b);
}

TEST(UndoStack, OverlappingPrefixAndSuffixRebuildExactly)
{
    // The old snapshot shorter: prefix and suffix overlap; longer: they
    // cannot, and it rebuilds all the same.
    struct Row {
        const char *old, *base;
    } rows[] = {{"aaaa", "aaaaaa"}, {"aaaaaa", "aaaa"}, {"abab", "ababab"},
                {"abababab", "abab"}, {"aXa", "aXaXa"}, {"aa", "aaa"}};
    for (const Row &row : rows) {
        std::string old = row.old, base = row.base;
        // The patch buffer is made with room for only 4 bytes, and make_patch returns 0.
        KeshStream *patch = kesh_create_buffer(4);
        ASSERT_EQ(kesh_undo_make_patch((const uint8_t *)old.data(), (int)old.size(),
                                       (const uint8_t *)base.data(), (int)base.size(), 0, patch),
                  0);
        std::string bytes = bytes_of(patch);
        if (old.size() < base.size()) {
            // For each shorter old row, the words at offsets 4 and 8 sum past the word at 0, e.g.
            // "aaaa" against "aaaaaa".
            EXPECT_GT(word_at(bytes, 4) + word_at(bytes, 8), word_at(bytes, 0)) << old << " " << base;
        }
        KeshStream *rebuilt = kesh_undo_apply_patch(patch->data, patch->size,
                                                    (const uint8_t *)base.data(), (int)base.size());
        EXPECT_EQ(bytes_of(rebuilt), old);
        kesh_destroy_buffer(rebuilt);
        kesh_destroy_buffer(patch);
    }
}

TEST(UndoStack, DamagedPatchesAreRefused)
{
    std::string old = "function f() return 1 end" + std::string(24, 'v');
    std::string base = "function g() return 22 end" + std::string(24, 'w');
    KeshStream *patch = kesh_create_buffer(4);
    kesh_undo_make_patch((const uint8_t *)old.data(), (int)old.size(),
                         (const uint8_t *)base.data(), (int)base.size(), 24, patch);
    std::string good = bytes_of(patch);
    kesh_destroy_buffer(patch);
    // Every cut and every single flipped byte: either refused or a result
    // built inside the buffers (ASan watches).
    for (size_t n = 0; n < good.size(); n++) {
        // Each cut to n bytes and each flip of byte n by 0xA5 is applied, and whatever comes back
        // is destroyed, null or not.
        KeshStream *r = kesh_undo_apply_patch((const uint8_t *)good.data(), (int)n,
                                              (const uint8_t *)base.data(), (int)base.size());
        kesh_destroy_buffer(r);
        std::string bad = good;
        bad[n] ^= 0xA5;
        r = kesh_undo_apply_patch((const uint8_t *)bad.data(), (int)bad.size(),
                                  (const uint8_t *)base.data(), (int)base.size());
        kesh_destroy_buffer(r);
    }
    KeshStream *r = kesh_undo_apply_patch((const uint8_t *)good.data(), (int)good.size(),
                                          (const uint8_t *)base.data(), 10);
    EXPECT_EQ(r, nullptr);  // a base shorter than the tail
    kesh_destroy_buffer(r);
}

TEST(UndoStack, ClearStartsANewHistoryAndShortSnapshotsAreRefused)
{
    StackOwner owner(3);
    owner.push("abc123");
    owner.push("abd123");
    kesh_clear_undo_stack(owner.stack);
    EXPECT_EQ(kesh_undo(owner.stack), nullptr);
    // After clearing, the first push again only sets the current snapshot and returns 0.
    EXPECT_EQ(owner.push("xyz123"), 0);
    EXPECT_EQ(bytes_of(owner.stack->current), "xyz123");
    // "12" is 2 bytes, below the tail length of 3, so it is refused and current stays as it was.
    EXPECT_EQ(owner.push("12"), 0);  // shorter than the tail
    EXPECT_EQ(bytes_of(owner.stack->current), "xyz123");
    // Pushing the stack's own current stream stores nothing and leaves current as it was.
    EXPECT_EQ(kesh_push_undo_state(owner.stack->current, owner.stack, 0), 0);  // its own
    EXPECT_EQ(bytes_of(owner.stack->current), "xyz123");
    EXPECT_EQ(kesh_undo_peek_patch(nullptr), nullptr);
    EXPECT_EQ(kesh_undo_peek_patch(owner.stack->undo_patches), nullptr);
    kesh_clear_undo_stack(nullptr);
    kesh_destroy_undo_stack(nullptr);
}
