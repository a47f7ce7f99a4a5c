// The data-file reader: the built data.pod, every refused variant, and the
// helpers start-up applies to its items.
#include "player/data_pod.h"

#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/kesh.h"
#include "framework/mem.h"
#include "tests/player/pod_fixtures.h"
#include "tests/support/grid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(DataPod, TheBuiltFileHasWhatStartUpNeeds)
{
    int items = kesh_items_created;
    VoletaDataPod d;
    const char *reason = nullptr;
    ASSERT_EQ(voleta_read_data_pod(DATA_POD, nullptr, 0, &d, &reason), 0) << reason;
    EXPECT_STREQ(reason, "");
    EXPECT_EQ(d.data->count, 3);
    EXPECT_NE(cpod_get_item(d.gui, 1, KESH_ITEM_PALETTE), nullptr);
    EXPECT_EQ(d.gui->count, 268);
    char title[256];
    voleta_pod_text_line(d.gui, 4, 2, title, sizeof title);
    EXPECT_STREQ(title, "voleta");
    KeshBitmap *amp = (KeshBitmap *)cpod_get_item(d.font, 38, KESH_ITEM_BITMAP);
    ASSERT_NE(amp, nullptr);
    voleta_free_data_pod(&d);
    EXPECT_EQ(d.data, nullptr);
    EXPECT_EQ(kesh_items_created, items);
}

TEST(DataPod, RefusesEveryBrokenVariant)
{
    int items = kesh_items_created;
    for (const PodFixture &f : broken_data_pods()) {
        if (!f.present)
            continue;
        SCOPED_TRACE(f.name);
        VoletaDataPod d;
        const char *reason = nullptr;
        EXPECT_EQ(voleta_read_data_pod(nullptr, f.bytes.data(), (int)f.bytes.size(), &d, &reason),
                  1);
        ASSERT_NE(reason, nullptr);
        EXPECT_NE(std::string(reason).find(f.item), std::string::npos) << reason;
        EXPECT_EQ(d.data, nullptr);
        EXPECT_EQ(d.gui, nullptr);
        EXPECT_EQ(d.font, nullptr);
    }
    EXPECT_EQ(kesh_items_created, items);
}

TEST(DataPod, MissingFile)
{
    VoletaDataPod d;
    const char *reason = nullptr;
    EXPECT_EQ(voleta_read_data_pod("/no/such/data.pod", nullptr, 0, &d, &reason), 1);
    EXPECT_NE(std::string(reason).find("no pod file"), std::string::npos);
}

TEST(DataPod, TitleLines)
{
    const struct {
        const char *text;
        int line;
        const char *expect;
    } cases[] = {
        {"a\nb\nGame\n", 2, "Game"},       {"a\r\nb\r\nGame", 2, "Game"},
        {"a\rb\rGame\rmore", 2, "Game"},   {"a\nb\n", 2, ""},
        {"a\nb", 2, ""},                   {"", 0, ""},
        {"\n\n\n", 2, ""},                 {"only", 0, "only"},
    };
    for (const auto &c : cases) {
        KeshPod *pod = pod_with_text(c.text, 4);
        char out[256] = "junk";
        voleta_pod_text_line(pod, 4, c.line, out, sizeof out);
        EXPECT_STREQ(out, c.expect) << c.text;
        kesh_destroy_pod(pod);
    }
    // A long line is cut to the buffer; a slot that is no file item is empty.
    std::string long_line(300, 't');
    KeshPod *pod = pod_with_text(long_line.c_str(), 4);
    char out[8];
    voleta_pod_text_line(pod, 4, 0, out, sizeof out);
    EXPECT_STREQ(out, "ttttttt");
    voleta_pod_text_line(pod, 3, 0, out, sizeof out);
    EXPECT_STREQ(out, "");
    voleta_pod_text_line(nullptr, 4, 0, out, sizeof out);
    EXPECT_STREQ(out, "");
    kesh_destroy_pod(pod);
}

TEST(DataPod, FlipAmpersandMirrorsGlyph38)
{
    KeshPod *font = kesh_create_pod(0);
    for (int i = 0; i < 38; i++)
        cpod_add_item(font, KESH_ITEM_BITMAP, kesh_create_bitmap(1, 1, 8));
    KeshBitmap *glyph = bitmap_of("12.\n1..\n.23\n..4\n5.6\n7.8");
    cpod_add_item(font, KESH_ITEM_BITMAP, glyph);
    voleta_flip_ampersand(font);
    EXPECT_EQ(grid_of(glyph), ".21\n..1\n32.\n4..\n6.5\n7.8");
    kesh_destroy_pod(font);

    // A glyph too small, or none, is left alone.
    font = kesh_create_pod(0);
    for (int i = 0; i < 38; i++)
        cpod_add_item(font, KESH_ITEM_BITMAP, kesh_create_bitmap(1, 1, 8));
    KeshBitmap *dot = kesh_create_bitmap(1, 1, 8);
    cpod_add_item(font, KESH_ITEM_BITMAP, dot);
    dot->pixels[0] = 5;
    voleta_flip_ampersand(font);
    EXPECT_EQ(dot->pixels[0], 5);
    kesh_destroy_pod(font);
    voleta_flip_ampersand(nullptr);
}

}  // namespace
