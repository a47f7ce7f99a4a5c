// Pod files: chunks written and read back, pod sets, and damaged files.
#include "framework/pod_file.h"

#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/kesh.h"
#include "framework/mem.h"
#include "framework/vdisk.h"
#include "tests/framework/pod_bytes.h"
#include "tests/support/grid.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds a buffer stream holding text to serve as a file item. strncpy copies at most 63
// characters of the name and writes no terminator of its own for longer names.
KeshStream *file_item(const char *name, const std::string &text)
{
    KeshStream *s = kesh_create_buffer((int)text.size());
    kesh_fwrite(text.data(), 1, (int)text.size(), s);
    std::strncpy(s->name, name, 63);
    return s;
}

std::string text_of(const KeshStream *s)
{
    // Exactly size bytes, so the zero byte kept after a loaded file's data is not included.
    return std::string((const char *)s->data, (size_t)s->size);
}

// Items in this order: an 8-bit bitmap with a flags word, a file item, a
// palette, a 32-bit bitmap.
KeshPod *fixture_pod(int items = 4)
{
    KeshPod *pod = kesh_create_pod(0);
    std::strcpy(pod->name, "fixture");
    KeshBitmap *b8 = bitmap_of("123\n4.f");
    b8->flags = 0x55;
    KeshBitmap *b32 = kesh_create_bitmap(2, 1, 32);
    ((uint32_t *)b32->pixels)[0] = 0x80112233;
    ((uint32_t *)b32->pixels)[1] = 0xFFFFFFFF;
    KeshPalette *pal = kesh_create_palette();
    // Channel values are i * 7 cut to a byte. Entry 100, channel 1 is i = 301, 2107 mod 256 = 59,
    // which expect_fixture checks.
    for (int i = 0; i < 768; i++)
        pal->rgb[i / 3][i % 3] = (uint8_t)(i * 7);
    void *made[] = {b8, file_item("a.txt", "hello"), pal, b32};
    int kinds[] = {KESH_ITEM_BITMAP, KESH_ITEM_FILE, KESH_ITEM_PALETTE, KESH_ITEM_BITMAP};
    // Slots at or past items get a one-byte raw block instead, which writes no chunk. So the file
    // holds only the first items chunks, and chunk_starts relies on that.
    for (int i = 0; i < 4; i++) {
        if (i < items)
            cpod_add_item(pod, kinds[i], made[i]);
        else
            cpod_add_item(pod, KESH_ITEM_RAW, kesh_malloc(1));  // not stored
    }
    // Items made but not added belong to no pod, so they are freed here. Otherwise
    // kesh_items_created would not return to its starting value.
    for (int i = items; i < 4; i++) {
        if (kinds[i] == KESH_ITEM_BITMAP)
            kesh_destroy_bitmap((KeshBitmap *)made[i]);
        else if (kinds[i] == KESH_ITEM_FILE)
            kesh_fclose((KeshStream *)made[i]);
        else
            kesh_destroy_palette((KeshPalette *)made[i]);
    }
    return pod;
}

// Checks the first items items of the fixture and stops after the last one present. A failed
// ASSERT returns from this helper only, and the calling test goes on.
void expect_fixture(KeshPod *pod, int items = 4)
{
    ASSERT_NE(pod, nullptr);
    EXPECT_STREQ(pod->name, "fixture");
    EXPECT_EQ(pod->count, items);
    KeshBitmap *b8 = (KeshBitmap *)cpod_get_item(pod, 0, KESH_ITEM_BITMAP);
    ASSERT_NE(b8, nullptr);
    EXPECT_EQ(grid_of(b8), "123\n4.f");
    EXPECT_EQ(b8->flags, 0x55);
    if (items < 2)
        return;
    KeshStream *f = (KeshStream *)cpod_get_item(pod, 1, KESH_ITEM_FILE);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->name, "a.txt");
    EXPECT_EQ(text_of(f), "hello");
    EXPECT_EQ(f->pos, 0);
    // The loader keeps a zero byte one past a file's data.
    EXPECT_EQ(f->data[f->size], 0);  // readable as a C string
    if (items < 3)
        return;
    KeshPalette *pal = (KeshPalette *)cpod_get_item(pod, 2, KESH_ITEM_PALETTE);
    ASSERT_NE(pal, nullptr);
    EXPECT_EQ(pal->rgb[100][1], (uint8_t)(301 * 7));
    if (items < 4)
        return;
    KeshBitmap *b32 = (KeshBitmap *)cpod_get_item(pod, 3, KESH_ITEM_BITMAP);
    ASSERT_NE(b32, nullptr);
    EXPECT_EQ(b32->bits, 32);
    // 0x80112233 checks that the top (alpha) byte of a 32-bit pixel comes back unchanged.
    EXPECT_EQ(((uint32_t *)b32->pixels)[0], 0x80112233u);
}

TEST(PodFile, EveryStorableKindComesBack)
{
    for (bool compress : {false, true}) {
        SCOPED_TRACE(compress ? "compressed" : "raw");
        // Comparing the counter before and after shows that destroying both pods releases
        // everything made in between, in both forms.
        int items = kesh_items_created;
        KeshPod *pod = fixture_pod();
        Bytes bytes = pod_bytes(pod, compress);
        KeshPod *back = load_bytes(bytes);
        expect_fixture(back);
        kesh_destroy_pod(back);
        kesh_destroy_pod(pod);
        EXPECT_EQ(kesh_items_created, items);
    }
}

// A bitmap, a raw block and a file item: CPOD (count 3), CBMP, CFIL.
TEST(PodFile, ChunksAreLaidOutAsStored)
{
    KeshPod *pod = kesh_create_pod(0);
    cpod_add_item(pod, KESH_ITEM_BITMAP, kesh_create_bitmap(8, 8, 8));
    cpod_add_item(pod, KESH_ITEM_RAW, kesh_malloc(4));
    cpod_add_item(pod, KESH_ITEM_FILE, file_item("x", "abc"));
    Bytes raw = pod_bytes(pod, false);
    EXPECT_EQ(tag_at(raw, 0), "CPOD");
    // The CPOD payload is 68 bytes, so the first item chunk starts at 8 + 68 = 76.
    EXPECT_EQ(word_at(raw, 4), 68);
    EXPECT_EQ(word_at(raw, 8), 1);
    // The stored count is 3, counting the raw block, yet only two chunks follow and the loaded pod
    // below has count 2.
    EXPECT_EQ(word_at(raw, 44), 3);
    EXPECT_EQ(tag_at(raw, 76), "CBMP");
    EXPECT_EQ(word_at(raw, 80), 84);
    EXPECT_EQ(tag_at(raw, 76 + 8 + 84), "CFIL");
    // The CFIL size word is 0. The expected total adds this chunk's 8 header bytes and then 4 + 64
    // + 3 bytes, the 3 being the text.
    EXPECT_EQ(word_at(raw, 76 + 8 + 84 + 4), 0);
    EXPECT_EQ(raw.size(), 76u + 92 + 8 + 4 + 64 + 3);

    Bytes packed = pod_bytes(pod, true);
    EXPECT_EQ(tag_at(packed, 76), "cBMP");
    EXPECT_EQ(word_at(packed, 80), 84);  // the uncompressed size
    EXPECT_EQ(word_at(packed, 84), 8);
    EXPECT_EQ(word_at(packed, 92), 8);
    // The word at 104 is the length of the block that starts at 108, so the next chunk's tag
    // follows it directly.
    int32_t c = word_at(packed, 104);
    EXPECT_EQ(tag_at(packed, 108 + c), "cFIL");

    KeshPod *back = load_bytes(packed);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->count, 2);
    EXPECT_NE(cpod_get_item(back, 0, KESH_ITEM_BITMAP), nullptr);
    EXPECT_EQ(text_of((KeshStream *)cpod_get_item(back, 1, KESH_ITEM_FILE)), "abc");
    kesh_destroy_pod(back);
    kesh_destroy_pod(pod);
}

TEST(PodFile, NamesAreCutToTheirFields)
{
    KeshPod *pod = kesh_create_pod(0);
    // The loaded name must be the first 31 'p's, so at most 31 characters plus a terminator are
    // written. File names are cut the same way, to 63.
    std::memset(pod->name, 'p', 32);  // no NUL at all
    KeshStream *f = kesh_create_buffer(4);
    std::memset(f->name, 'n', 64);
    cpod_add_item(pod, KESH_ITEM_FILE, f);
    Bytes bytes = pod_bytes(pod, false);
    std::memset(f->name, 0, 64);  // leave the source pod sound
    KeshPod *back = load_bytes(bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string(back->name), std::string(31, 'p'));
    EXPECT_EQ(std::string(((KeshStream *)cpod_get_item(back, 0, 0))->name), std::string(63, 'n'));
    kesh_destroy_pod(back);
    kesh_destroy_pod(pod);
}

// After a deletion a live slot may lie at or above the count: it is saved.
TEST(PodFile, SavingAfterDeletionsKeepsEveryLiveSlot)
{
    KeshPod *pod = kesh_create_pod(0);
    cpod_add_item(pod, KESH_ITEM_FILE, file_item("0", "zero"));
    cpod_add_item(pod, KESH_ITEM_FILE, file_item("1", "one"));
    cpod_add_item(pod, KESH_ITEM_FILE, file_item("2", "two"));
    // After deleting slot 0 the live items sit in slots 1 and 2, and slot 2 may lie at or above
    // the count. When loaded back they fill slots 0 and 1 in their old order.
    cpod_delete_item(pod, 0);
    KeshPod *back = load_bytes(pod_bytes(pod, false));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->count, 2);
    EXPECT_EQ(text_of((KeshStream *)cpod_get_item(back, 0, 0)), "one");
    EXPECT_EQ(text_of((KeshStream *)cpod_get_item(back, 1, 0)), "two");
    kesh_destroy_pod(back);
    kesh_destroy_pod(pod);
}

// Pods whose chunks end early, or that hold nothing.
TEST(PodFile, StreamsThatHoldNoPod)
{
    KeshPod *one = fixture_pod(1);
    Bytes bytes = pod_bytes(one, false);
    kesh_destroy_pod(one);
    // The first 76 bytes are the CPOD chunk alone. A header with no items loads as null, and so
    // does a header followed by a zero tag.
    Bytes header(bytes.begin(), bytes.begin() + 76);
    EXPECT_EQ(load_bytes(header), nullptr);
    Bytes zero_tag = header;
    zero_tag.insert(zero_tag.end(), 8, 0);
    EXPECT_EQ(load_bytes(zero_tag), nullptr);
    // An empty stream and a null stream also give null.
    EXPECT_EQ(load_bytes(Bytes{}), nullptr);
    EXPECT_EQ(kesh_load_pod_file("", nullptr), nullptr);
    // A tag of 0 ends a pod that has items.
    Bytes ended = bytes;
    ended.insert(ended.end(), 8, 0);
    // A complete second pod after the zero tag is not read into this one, so only the single
    // bitmap comes back.
    ended.insert(ended.end(), bytes.begin(), bytes.end());
    KeshPod *pod = load_bytes(ended);
    expect_fixture(pod, 1);
    kesh_destroy_pod(pod);
}

TEST(PodFile, UnknownChunksAreSkippedOrHandedToTheHook)
{
    KeshPod *two = fixture_pod(2);
    Bytes bytes = pod_bytes(two, false);
    kesh_destroy_pod(two);
    Bytes with = bytes;
    // Tag XXXX, size 12 in little-endian, then 12 payload bytes: 20 bytes inserted right after the
    // CPOD chunk, ahead of both items.
    static const uint8_t unknown[] = {'X', 'X', 'X', 'X', 12, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    with.insert(with.begin() + 76, std::begin(unknown), std::end(unknown));
    KeshPod *pod = load_bytes(with);
    expect_fixture(pod, 2);
    kesh_destroy_pod(pod);

    // The hook reads the payload and adds its own item.
    static int token;
    // Returning 1 for other tags leaves those chunks to the loader. Returning 0 claims the chunk,
    // so the hook must read its whole 12-byte payload for the next chunk to be found where
    // expected.
    kesh_set_load_item_func([](KeshStream *s, KeshPod *pod, int32_t tag) {
        if (std::memcmp(&tag, "XXXX", 4) != 0)
            return 1;
        uint8_t payload[12];
        kesh_fread(payload, 1, 12, s);
        // Kind 100 is an application kind. The item is a static int, so the destroy hook below
        // only counts it and frees nothing.
        cpod_add_item(pod, 100, &token);
        return 0;
    });
    // Static so that the captureless lambda can reach it. It is reset to 0 before each load that
    // is counted.
    static int destroyed;
    destroyed = 0;
    kesh_set_destroy_item_func([](void *, int kind) { destroyed += kind == 100; });
    pod = load_bytes(with);
    ASSERT_NE(pod, nullptr);
    // The hook's item takes slot 0 because its chunk comes before the fixture's two.
    EXPECT_EQ(pod->count, 3);
    EXPECT_EQ(pod->kinds[0], 100);
    kesh_destroy_pod(pod);
    EXPECT_EQ(destroyed, 1);
    kesh_set_load_item_func(nullptr);
    kesh_set_destroy_item_func(nullptr);

    // The save hook writes the chunks of application kinds.
    kesh_set_save_item_func([](KeshStream *s, KeshPod *, int) { kesh_fwrite(unknown, 1, 20, s); });
    KeshPod *app = fixture_pod(1);
    cpod_add_item(app, 150, &token);  // no hook destroys it
    Bytes saved = pod_bytes(app, false);
    kesh_set_save_item_func(nullptr);
    EXPECT_EQ(tag_at(saved, saved.size() - 20), "XXXX");
    kesh_destroy_pod(app);
}

// One corruption: the word at offset in item chunk chunk is replaced by value. compressed says
// which form of the file the case applies to.
struct Damage {
    const char *name;
    int chunk;   // item chunk index in the fixture
    int offset;  // from the chunk's start
    int32_t value;
    bool compressed;
};

// Offsets of the item chunks of the fixture pod, and its end.
std::vector<size_t> chunk_starts(bool compress)
{
    // Saving the fixture with 0..4 real items gives where each item chunk begins: starts[k] for
    // chunk k, and starts[4] is the full length. The CPOD chunk keeps its size whatever its count.
    std::vector<size_t> starts;
    for (int items = 0; items <= 4; items++) {
        KeshPod *pod = fixture_pod(items);
        starts.push_back(pod_bytes(pod, compress).size());
        kesh_destroy_pod(pod);
    }
    return starts;
}

TEST(PodFile, DamagedFieldsGiveNull)
{
    // Offsets count from the chunk's tag. In a raw bitmap chunk the width is at 8, the height at
    // 12 and the bits at 16. In a compressed bitmap chunk the block length is at 28, and in a
    // compressed file chunk it is at 76.
    const Damage cases[] = {
        {"negative width", 0, 8, -3, false},
        {"width past the data", 0, 8, 1000, false},
        {"width past 1 GiB", 0, 8, 0x7FFFFFFF, false},
        {"zero height", 0, 12, 0, false},
        {"negative height", 0, 12, -1, false},
        {"16 bits", 0, 16, 16, false},
        {"negative file length", 1, 8, -1, false},
        {"file length past the data", 1, 8, 1000, false},
        {"file length past 1 GiB", 1, 8, 0x7FFFFFF0, false},
        {"compressed bitmap past 1 GiB", 0, 8, 0x40000000, true},
        {"negative compressed length", 0, 28, -1, true},
        {"compressed length past the data", 0, 28, 100000, true},
        {"compressed length past LZ4's bound", 1, 76, 40, true},
        {"block cut short", 1, 76, 2, true},
        {"file longer than its block", 1, 8, 6, true},
    };
    for (bool compress : {false, true}) {
        KeshPod *pod = fixture_pod();
        Bytes bytes = pod_bytes(pod, compress);
        kesh_destroy_pod(pod);
        std::vector<size_t> starts = chunk_starts(compress);
        for (const Damage &d : cases) {
            if (d.compressed != compress)
                continue;
            SCOPED_TRACE(d.name);
            Bytes bad = bytes;
            put_word(bad, starts[d.chunk] + d.offset, d.value);
            EXPECT_EQ(load_bytes(bad), nullptr);
        }
        // An unknown chunk whose size is negative or runs past the end.
        for (int32_t size : {-8, -1, 13}) {
            Bytes bad = bytes;
            const uint8_t unknown[] = {'Y', 'Y', 'Y', 'Y', 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
            bad.insert(bad.end(), std::begin(unknown), std::end(unknown));
            // The size word of the appended YYYY chunk, which carries 8 payload bytes. -8 and -1
            // are negative, and 13 runs 5 bytes past the end.
            put_word(bad, bytes.size() + 4, size);
            EXPECT_EQ(load_bytes(bad), nullptr) << size;
        }
    }
}

// Every cut of a pod file: the items before the cut when it falls between
// chunks, else null; from memory and from a file.
TEST(PodFile, CutsGiveNullUnlessBetweenChunks)
{
    TempFolder tmp;
    for (bool compress : {false, true}) {
        KeshPod *pod = fixture_pod();
        Bytes bytes = pod_bytes(pod, compress);
        kesh_destroy_pod(pod);
        std::vector<size_t> starts = chunk_starts(compress);
        // Every prefix shorter than the whole file. A cut equal to starts[i] ends after i whole
        // items and must load with count i. A cut at starts[0] is the header alone and must give
        // null.
        for (size_t cut = 0; cut < bytes.size(); cut++) {
            Bytes part(bytes.begin(), bytes.begin() + (long)cut);
            int items = -1;
            for (int i = 1; i <= 4; i++)
                if (starts[i] == cut)
                    items = i;
            KeshPod *from_memory = load_bytes(part);
            std::string path = tmp / "cut.pod";
            write_file(path, std::string(part.begin(), part.end()));
            // The same prefix read from a file path must follow the same rule as the memory
            // stream.
            KeshPod *from_file = kesh_load_pod(path.c_str());
            for (KeshPod *p : {from_memory, from_file}) {
                if (items < 0) {
                    EXPECT_EQ(p, nullptr) << "cut " << cut << (compress ? " compressed" : "");
                } else {
                    ASSERT_NE(p, nullptr) << "cut " << cut;
                    EXPECT_EQ(p->count, items);
                }
                kesh_destroy_pod(p);
            }
        }
    }
}

TEST(PodFile, SetsKeepTheirEmptyEntries)
{
    TempFolder tmp;
    KeshPodSet set, back;
    cpod_set_init(&set);
    // Only entries 0 and 2 are filled. Saving and loading must keep entry 1 empty and must not
    // move entry 2 down.
    set.pods[0] = fixture_pod(1);
    set.pods[2] = fixture_pod(2);
    std::string path = tmp / "set.pod";
    ASSERT_EQ(kesh_save_pod_set(path.c_str(), &set), 0);
    ASSERT_EQ(kesh_load_pod_set(path.c_str(), &back), 0);
    expect_fixture(back.pods[0], 1);
    EXPECT_EQ(back.pods[1], nullptr);
    expect_fixture(back.pods[2], 2);
    for (int i = 3; i < 256; i++)
        EXPECT_EQ(back.pods[i], nullptr) << i;
    cpod_set_clear(&back);

    std::string text = read_file(path);
    // The saved file's bytes loaded from memory give the same set.
    ASSERT_EQ(kesh_load_pod_set_from_memory(text.data(), (int)text.size(), &back), 0);
    expect_fixture(back.pods[2], 2);
    EXPECT_EQ(back.pods[1], nullptr);
    cpod_set_clear(&back);

    // A stream beginning with CNOP: null, and the next read starts after it.
    Bytes stream;
    // A CNOP chunk of size 0: the load returns null but uses up those 8 bytes, so the next call on
    // the same stream reads the pod that follows.
    stream.insert(stream.end(), {'C', 'N', 'O', 'P', 0, 0, 0, 0});
    Bytes one = pod_bytes(set.pods[0], false);
    stream.insert(stream.end(), one.begin(), one.end());
    KeshStream *s = kesh_fopen_memory(stream.data(), (int)stream.size());
    EXPECT_EQ(kesh_load_pod_file("", s), nullptr);
    KeshPod *next = kesh_load_pod_file("", s);
    expect_fixture(next, 1);
    kesh_destroy_pod(next);
    kesh_fclose(s);

    // A missing set file returns 1, and entry 0 of back is null afterwards.
    EXPECT_EQ(kesh_load_pod_set((tmp / "missing.pod").c_str(), &back), 1);
    EXPECT_EQ(back.pods[0], nullptr);
    cpod_set_clear(&set);
}

TEST(PodFile, TextListsNameThePodsOfASet)
{
    TempFolder tmp;
    KeshPod *pod = fixture_pod(2);
    ASSERT_EQ(kesh_save_pod((tmp / "a.pod").c_str(), pod), 0);
    kesh_destroy_pod(pod);
    std::string a = tmp / "a.pod";
    // The list holds a comment, a bare index, indices outside 0..255, a missing pod and a repeated
    // index. Only 3 and 5 end up filled, entry 7 stays empty for the missing pod, and the load
    // still returns 0.
    write_file(tmp / "list.txt", "// pods\n"
                                 "1\n"
                                 "3 " + a + "\n"
                                 "300 " + a + "\n"
                                 "-1 " + a + "\n"
                                 "7 " + tmp / "missing.pod" + "\n"
                                 "5 " + a + "\n"
                                 "5 " + a + "\n");
    KeshPodSet set;
    ASSERT_EQ(kesh_load_pod_set_from_text_file((tmp / "list.txt").c_str(), &set), 0);
    expect_fixture(set.pods[3], 2);
    expect_fixture(set.pods[5], 2);
    for (int i : {0, 1, 7, 255})
        EXPECT_EQ(set.pods[i], nullptr) << i;
    cpod_set_clear(&set);
    // A list file that does not exist gives 1.
    EXPECT_EQ(kesh_load_pod_set_from_text_file((tmp / "none.txt").c_str(), &set), 1);
}

TEST(PodFile, SavesReportFailureAndLoadsFallBackToTheVirtualDisk)
{
    TempFolder tmp;
    KeshPod *pod = fixture_pod(1);
    EXPECT_EQ(kesh_save_pod((tmp / "con.pod").c_str(), pod), 1);  // a device name
    EXPECT_EQ(kesh_save_pod((tmp / "no/such/folder.pod").c_str(), pod), 1);
    EXPECT_EQ(kesh_save_pod("/dev/full", pod), 1);  // the write fails when flushed
    KeshPodSet set;
    cpod_set_init(&set);
    // Even an empty set reports the failed write.
    EXPECT_EQ(kesh_save_pod_set("/dev/full", &set), 1);

    // The pod is written to the virtual disk under a bare name. The load of tmp's path with that
    // file name finds no file there and still returns the pod, while absent.pod exists on neither
    // and gives null.
    KeshStream *v = kesh_fopen_vdisk("fallback_test.pod", "w");
    ASSERT_EQ(kesh_save_pod_file("", pod, v), 0);
    kesh_destroy_pod(pod);
    KeshPod *back = kesh_load_pod((tmp / "fallback_test.pod").c_str());
    expect_fixture(back, 1);
    kesh_destroy_pod(back);
    EXPECT_EQ(kesh_load_pod((tmp / "absent.pod").c_str()), nullptr);
}

}  // namespace
