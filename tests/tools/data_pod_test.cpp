// The data.pod-shaped fixture that podtool packed at build time, read the
// way the player starts: the outer pod by name, the nested pods from the
// streams of its file items.
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/kesh.h"
#include "framework/pod.h"
#include "framework/pod_file.h"
#include "tests/support/grid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// name is checked only for file items, and width and height only for bitmaps.
struct Slot {
    int kind;
    const char *name;  // file items
    int size;          // file items: bytes (-1: not checked); bitmaps: bits
    int width, height;
};

void expect_slots(KeshPod *pod, const std::vector<Slot> &slots)
{
    // An ASSERT inside a void helper returns only from the helper, so the test goes on. That is
    // why the test checks the pod again before using it.
    ASSERT_NE(pod, nullptr);
    ASSERT_EQ(pod->count, (int)slots.size());
    for (size_t i = 0; i < slots.size(); i++) {
        SCOPED_TRACE(i);
        const Slot &s = slots[i];
        // The item is fetched with the kind the slot expects, so a slot of another kind fails the
        // non-null check.
        void *item = cpod_get_item(pod, (int)i, s.kind);
        ASSERT_NE(item, nullptr);
        if (s.kind == KESH_ITEM_FILE) {
            EXPECT_STREQ(((KeshStream *)item)->name, s.name);
            if (s.size >= 0) {
                EXPECT_EQ(((KeshStream *)item)->size, s.size);
            }
        } else if (s.kind == KESH_ITEM_BITMAP) {
            KeshBitmap *b = (KeshBitmap *)item;
            EXPECT_EQ(b->bits, s.size);
            EXPECT_EQ(b->width, s.width);
            EXPECT_EQ(b->height, s.height);
        }
    }
}

// The pod held by a file item, and the tag of its first item chunk.
KeshPod *nested(KeshPod *pod, int slot, std::string *first_tag)
{
    // The tag is read from the raw bytes at offset 76, the same place where the outer file holds
    // "CFIL". Reading it does not move pos. The stream is then handed to the loader with an empty
    // name.
    KeshStream *s = (KeshStream *)cpod_get_item(pod, slot, KESH_ITEM_FILE);
    *first_tag = std::string((const char *)s->data + 76, 4);
    s->pos = 0;
    return kesh_load_pod_file("", s);
}

TEST(DataPod, LoadsAsThePlayerLoadsIt)
{
    // Counted before any loading. The last check shows that every item created by the three pods
    // was destroyed with them.
    int items = kesh_items_created;
    KeshPod *data = kesh_load_pod(FIXTURE_POD);
    // 31 is the length of "a text item with an empty name\n". 32768 is the cart item's size, 32
    // KiB.
    expect_slots(data, {{KESH_ITEM_FILE, "", 31, 0, 0},
                        {KESH_ITEM_FILE, "interface.pod", -1, 0, 0},
                        {KESH_ITEM_FILE, "font.pod", -1, 0, 0},
                        {KESH_ITEM_FILE, "game.vt", 32768, 0, 0}});
    ASSERT_NE(data, nullptr);
    KeshStream *text = (KeshStream *)cpod_get_item(data, 0, KESH_ITEM_FILE);
    // STREQ compares C strings, so this passes only if a zero byte follows the 31 stored bytes in
    // memory.
    EXPECT_STREQ((const char *)text->data, "a text item with an empty name\n");

    std::string tag;
    KeshPod *ui = nested(data, 1, &tag);
    EXPECT_EQ(tag, "CPAL");
    // Slot 1 is a 32-bit 4x2 bitmap; the others are 8-bit.
    expect_slots(ui, {{KESH_ITEM_PALETTE, nullptr, 0, 0, 0},
                      {KESH_ITEM_BITMAP, nullptr, 32, 4, 2},
                      {KESH_ITEM_BITMAP, nullptr, 8, 5, 4},
                      {KESH_ITEM_BITMAP, nullptr, 8, 8, 8},
                      {KESH_ITEM_BITMAP, nullptr, 8, 8, 8},
                      {KESH_ITEM_BITMAP, nullptr, 8, 8, 8}});
    if (ui) {
        KeshPalette *p = (KeshPalette *)cpod_get_item(ui, 0, KESH_ITEM_PALETTE);
        EXPECT_EQ(p->rgb[1][0], 0x1d);
        EXPECT_EQ(p->rgb[1][2], 0x53);
        EXPECT_EQ(p->rgb[255][1], 0xFF);
        EXPECT_EQ(p->rgb[2][0] | p->rgb[2][1] | p->rgb[2][2], 0);
        KeshBitmap *logo = (KeshBitmap *)cpod_get_item(ui, 1, 0);
        EXPECT_EQ(pixel32(logo, 0, 0), 0xFFFF0000u);
        EXPECT_EQ(pixel32(logo, 3, 0), 0x80FFFFFFu);
        EXPECT_EQ(pixel32(logo, 0, 1), 0u);
        EXPECT_EQ(pixel32(logo, 1, 1), 0xFF102030u);
        // grid_of gives one character per pixel and one line per row, so 5 characters by 4 lines
        // matches slot 2's 5x4.
        EXPECT_EQ(grid_of((KeshBitmap *)cpod_get_item(ui, 2, 0)), "1....\n171..\n1771.\n11...");
        KeshBitmap *blank = (KeshBitmap *)cpod_get_item(ui, 5, 0);
        // 64 is the 8 x 8 pixels of slot 5.
        for (int i = 0; i < 64; i++)
            EXPECT_EQ(blank->pixels[i], 0) << i;
    }

    KeshPod *font = nested(data, 2, &tag);
    EXPECT_EQ(tag, "cBMP");  // the nested pods are compressed
    expect_slots(font, {{KESH_ITEM_BITMAP, nullptr, 8, 6, 2},
                        {KESH_ITEM_BITMAP, nullptr, 8, 3, 5},
                        {KESH_ITEM_BITMAP, nullptr, 8, 3, 5}});
    if (font) {
        EXPECT_EQ(grid_of((KeshBitmap *)cpod_get_item(font, 0, 0)), ".11.23\n1..132");
    }
    // The nested pods are destroyed before the outer pod whose file items they were loaded from.
    kesh_destroy_pod(font);
    kesh_destroy_pod(ui);
    kesh_destroy_pod(data);
    EXPECT_EQ(kesh_items_created, items);
}

// The outer pod is written uncompressed, as the manifest leaves it.
TEST(DataPod, OuterFileItemsAreStoredRaw)
{
    KeshStream *s = kesh_fopen(FIXTURE_POD, "rb");
    ASSERT_NE(s, nullptr);
    char header[80];
    // 80 bytes are read so that offsets 76 to 79, where nested() reads the first chunk tag, are
    // included.
    ASSERT_EQ(kesh_fread(header, 1, 80, s), 80);
    kesh_fclose(s);
    EXPECT_EQ(std::string(header + 76, 4), "CFIL");
}

}  // namespace
