// The data-file reader: the built data.pod, every refused variant, and the
// helpers start-up applies to its items.
#include "player/data_pod.h"

#include "cart/image.h"
#include "cart/text.h"
#include "cart/working.h"
#include "console/state.h"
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
    EXPECT_EQ(d.data->count, 7);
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

// Every slot of the interface pod the player draws from, with its kind
// and size; all others a 1x1 blank.
TEST(DataPod, TheInterfacePictures)
{
    VoletaDataPod d;
    const char *reason = nullptr;
    ASSERT_EQ(voleta_read_data_pod(DATA_POD, nullptr, 0, &d, &reason), 0) << reason;
    struct Picture {
        int first, last, bits, w, h;  // w, h 0: checked below
    };
    const Picture pictures[] = {
        {2, 2, 8, 40, 10},     {6, 6, 32, 128, 128},  {89, 89, 8, 0, 0},
        {145, 145, 32, 160, 205}, {168, 175, 8, 0, 0}, {188, 188, 8, 7, 6},
        {212, 223, 8, 12, 12}, {226, 226, 8, 15, 15}, {227, 227, 8, 17, 15},
        {229, 244, 8, 12, 12}, {245, 245, 8, 7, 7},   {246, 246, 8, 100, 88},
        {247, 248, 8, 7, 7},   {249, 249, 32, 0, 0},  {267, 267, 8, 7, 5},
    };
    EXPECT_EQ(d.gui->count, 268);
    EXPECT_NE(cpod_get_item(d.gui, 1, KESH_ITEM_PALETTE), nullptr);
    for (int slot = 0; slot < 268; slot++) {
        SCOPED_TRACE(slot);
        if (slot == 1 || slot == 4)
            continue;
        KeshBitmap *b = (KeshBitmap *)cpod_get_item(d.gui, slot, KESH_ITEM_BITMAP);
        ASSERT_NE(b, nullptr);
        Picture want = {slot, slot, 8, 1, 1};
        for (const Picture &p : pictures)
            if (slot >= p.first && slot <= p.last)
                want = p;
        EXPECT_EQ(b->bits, want.bits);
        if (want.w) {
            EXPECT_EQ(b->width, want.w);
            EXPECT_EQ(b->height, want.h);
        }
        if (b->bits == 8) {
            for (int i = 0; i < b->width * b->height; i++)
                ASSERT_LE(b->pixels[i], 15) << i;
        }
    }
    // The cursor, 8x8 at most; the key pictures left of x 60 and above the
    // panel at y 41, drawn at (6, 8).
    KeshBitmap *cursor = (KeshBitmap *)cpod_get_item(d.gui, 89, KESH_ITEM_BITMAP);
    EXPECT_LE(cursor->width, 8);
    EXPECT_LE(cursor->height, 8);
    for (int slot = 168; slot <= 175; slot++) {
        KeshBitmap *b = (KeshBitmap *)cpod_get_item(d.gui, slot, KESH_ITEM_BITMAP);
        EXPECT_LE(6 + b->width, 60) << slot;
        EXPECT_LE(8 + b->height, 41) << slot;
    }
    // The controls picture, drawn centred: each button of both players
    // falls on a drawn place (no transparent pixel under it).
    KeshBitmap *controls = (KeshBitmap *)cpod_get_item(d.gui, 246, KESH_ITEM_BITMAP);
    int hw = controls->width / 2, hh = controls->height / 2;
    const int rows[][2] = {{78, 4}, {89, 2}, {105, 4}, {116, 2}};
    for (const auto &r : rows) {
        for (int b = 0; b < r[1]; b++) {
            int x = 82 - hw + 8 * b - (64 - hw), y = r[0] - hh - (64 - hh);
            for (int j = 0; j < 7; j++)
                for (int i = 0; i < 7; i++)
                    ASSERT_NE(controls->rows[y + j][x + i], 0) << x << " " << y;
        }
    }
    // The key rows (y 34, 44, 61, 72 on the screen) lie on the buttons' rows.
    EXPECT_EQ(34 - (64 - hh), 78 - hh - (64 - hh));
    // The TV frame's texture: every channel at most 204.
    KeshBitmap *texture = (KeshBitmap *)cpod_get_item(d.gui, 249, KESH_ITEM_BITMAP);
    EXPECT_GE(texture->width, 3);
    for (int y = 0; y < texture->height; y++) {
        for (int x = 0; x < texture->width; x++) {
            uint32_t p = pixel32(texture, x, y);
            for (int shift : {0, 8, 16})
                ASSERT_LE((p >> shift) & 0xFF, 204u) << x << " " << y;
        }
    }
    // The string list: the name, the version, the title.
    const char *strings[] = {"voleta", "0.2.6b", "voleta"};
    for (int i = 0; i < 3; i++) {
        char line[64];
        voleta_pod_text_line(d.gui, 4, i, line, sizeof line);
        EXPECT_STREQ(line, strings[i]) << i;
    }
    voleta_free_data_pod(&d);
}

// The system cart has only its boot sound, whose audible part ends before
// boot frame 76: 50 logical frames of 735 samples after frame 26.
TEST(DataPod, TheBootSoundIsShort)
{
    VoletaDataPod d;
    const char *reason = nullptr;
    ASSERT_EQ(voleta_read_data_pod(DATA_POD, nullptr, 0, &d, &reason), 0) << reason;
    const VoletaSfx &sfx = d.system_cart->sfx[0];
    int last = -1;
    for (int n = 0; n < 32; n++)
        if (sfx.notes[n][NOTE_VOLUME] > 0)
            last = n;
    ASSERT_GE(last, 2);
    EXPECT_GT(sfx.speed, 0);
    EXPECT_LT((last + 1) * sfx.speed * 183, 50 * 735);
    EXPECT_EQ(sfx.loop_start, 0);
    EXPECT_EQ(sfx.loop_end, 0);
    // Nothing but the sfx section: the code is empty and no music is set.
    EXPECT_STREQ(d.system_cart->code, "");
    for (int i = 1; i < 64; i++)
        for (int n = 0; n < 32; n++)
            ASSERT_EQ(d.system_cart->sfx[i].notes[n][NOTE_VOLUME], 0);
    voleta_free_data_pod(&d);
}

// Item 3 is the head cart, Lamplighter: the 32 KiB image of the text cart
// in assets, whose conversion loses nothing the cart hash counts.
TEST(DataPod, TheHeadCartIsLamplighter)
{
    VoletaDataPod d;
    const char *reason = nullptr;
    ASSERT_EQ(voleta_read_data_pod(DATA_POD, nullptr, 0, &d, &reason), 0) << reason;
    KeshStream *s = (KeshStream *)cpod_get_item(d.data, 3, KESH_ITEM_FILE);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->size, 32768);
    EXPECT_STREQ(s->name, "lamplighter.vt");
    VoletaCart *from_pod = kesh_create_voleta_cart();
    ASSERT_NE(from_pod, nullptr);
    load_voleta_cart_32k(from_pod, s->data);
    VoletaCart *from_text = kesh_load_voleta_cart(HEAD_CART);
    ASSERT_NE(from_text, nullptr);
    char pod_hash[41], text_hash[41];
    hash_cart(from_pod, pod_hash);
    hash_cart(from_text, text_hash);
    EXPECT_STREQ(pod_hash, text_hash);
    EXPECT_STREQ(from_pod->code, from_text->code);
    kesh_destroy_voleta_cart(from_pod);
    kesh_destroy_voleta_cart(from_text);
    voleta_free_data_pod(&d);
}

}  // namespace
