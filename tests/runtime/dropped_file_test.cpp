// Files dropped on the window: carts refused, nothing handed over with no
// cart running, pictures and files sized before they are read and handed to
// the running cart's serial streams, the rest refused with a message.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/console_print.h"
#include "console/state.h"
#include "editors/clipboard.h"
#include "editors/state.h"
#include "editors/undo_states.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/image.h"
#include "framework/kesh.h"
#include "record/cart.h"
#include "record/disk.h"
#include "runtime/dropped.h"
#include "tests/support/console_state.h"
#include "tests/support/temp_folder.h"

namespace {

// Filled by the two serial functions below, as "file <size>" or "image <w>x<h> <bits>". It is
// compared with each case's handed text.
std::vector<std::string> handed;  // what the serial streams received

} // namespace

// The serial streams are stand-ins: these record what they are given.
void serial_set_dropped_file(KeshStream *s)
{
    // Only the stream's size is kept. For example, fits.bin with a cart running gives "file
    // 262144".
    handed.push_back("file " + std::to_string(s->size));
}

void serial_set_dropped_image_file(KeshBitmap *b)
{
    // The pictures are saved at 32 bits, yet the expected entries show 8, e.g. "image 128x128 8"
    // for small.png.
    handed.push_back("image " + std::to_string(b->width) + "x" + std::to_string(b->height) + " " +
                     std::to_string(b->bits));
}

namespace {

class DroppedFile : public ConsoleTest {
protected:
    void SetUp() override
    {
        ConsoleTest::SetUp();
        handed.clear();
        lines.clear();
        // A lambda with no captures can serve as the observer only because lines is static. It
        // keeps the text and drops the colour.
        voleta_print_observer = [](const char *text, int) { lines.push_back(text); };
    }
    void TearDown() override
    {
        voleta_print_observer = nullptr;
        ConsoleTest::TearDown();
    }
    static void png(const std::string &path, int w, int h)
    {
        KeshBitmap *b = kesh_create_bitmap(w, h, 32);
        // ASSERT_EQ inside this helper returns only from the helper. The calling test goes on
        // after a failed save.
        ASSERT_EQ(kesh_save_png(path.c_str(), b), 0);
        kesh_destroy_bitmap(b);
    }
    // A PNG signature and an IHDR chunk claiming w x h, and nothing more.
    static void png_header(const std::string &path, uint32_t w, uint32_t h)
    {
        // The length is given explicitly because the literal holds NUL bytes, which would
        // otherwise end the string early.
        std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
        // Width, then height, each written most significant byte first. For example, 20000 is
        // 0x4E20, written as 00 00 4E 20.
        for (uint32_t v : {w, h})
            for (int shift = 24; shift >= 0; shift -= 8)
                bytes += (char)(v >> shift);
        // These 5 bytes plus the 8 of width and height make the 13 the chunk length claims. No CRC
        // or image data follows, so only the size can be read.
        bytes += std::string("\x08\x06\0\0\0", 5);
        ASSERT_TRUE(write_file(path, bytes));
    }
    static inline std::vector<std::string> lines;
    // Every file of the test is created inside this folder.
    TempFolder folder;
};

TEST_F(DroppedFile, EachKindOfFile)
{
    std::string cart = folder / "game.vt";
    ASSERT_TRUE(write_file(cart, "voleta cartridge // https://voleta.example\nversion 42\n"
                                 "__lua__\nprint(1)\n"));
    png(folder / "small.png", 128, 128);
    png(folder / "wide.png", 129, 128);
    png(folder / "music.VTM.PNG", 16, 16);
    png_header(folder / "huge.png", 20000, 20000);
    // 262144 is 256 × 1024 bytes, exactly the limit. over.bin is one byte more.
    ASSERT_TRUE(write_file(folder / "fits.bin", std::string(262144, 'x')));
    ASSERT_TRUE(write_file(folder / "over.bin", std::string(262145, 'x')));
    struct Case {
        // message is the timed status text, printed is the one console line expected, and handed
        // is what a serial function should receive. An empty string means nothing of that kind.
        std::string name;
        bool running;
        std::string message, printed, handed;
    } cases[] = {
        {"game.vt", true, "can not load", "", ""},
        {"game.vt", false, "can not load", "", ""},
        {"fits.bin", false, "", "could not load cartridge", ""},
        {"music.VTM.PNG", true, "vtm.png not supported", "", ""},
        {"small.png", true, "", "", "image 128x128 8"},
        {"wide.png", true, "image is too large (128 max)", "", ""},
        {"huge.png", true, "image is too large (128 max)", "", ""},
        {"fits.bin", true, "", "", "file 262144"},
        {"over.bin", true, "file is too large (256k max)", "", ""},
        {"missing.bin", true, "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name + (c.running ? " running" : " stopped"));
        handed.clear();
        lines.clear();
        pstate.message_text[0] = 0;
        pstate.machine_mode = c.running;
        pstate.cart_running = c.running;
        peditor.machine_view = 0;
        std::string path = folder / c.name;
        std::snprintf(kesh_state.dropped_file, sizeof kesh_state.dropped_file, "%s", path.c_str());
        // Kept so that a case with no message can be checked to leave the message's end time
        // untouched.
        int before = pstate.message_end_ms;
        handle_dropped_file();
        // The dropped path is cleared in every case, whether the file was taken, refused or
        // missing.
        EXPECT_STREQ(kesh_state.dropped_file, "");
        EXPECT_EQ(std::string(pstate.message_text), c.message);
        if (!c.message.empty())
            EXPECT_EQ(pstate.message_end_ms - pstate.message_start_ms, 2400);
        else
            EXPECT_EQ(pstate.message_end_ms, before);
        EXPECT_EQ(lines, c.printed.empty() ? std::vector<std::string>{}
                                           : std::vector<std::string>{c.printed});
        EXPECT_EQ(handed, c.handed.empty() ? std::vector<std::string>{}
                                           : std::vector<std::string>{c.handed});
    }
    // No dropped path: nothing at all.
    handle_dropped_file();
    EXPECT_TRUE(handed.empty());
}

// A picture dropped on a running cart is the sheet's undo state first, as
// the editors push it before a change.
TEST_F(DroppedFile, APicturePushesTheSheetState)
{
    VoletaCart *kept = pitem[0].cart;
    // The current cart is swapped for a fresh one and restored at the end, so other tests keep
    // theirs.
    VoletaCart *cart = pitem[0].cart = kesh_create_voleta_cart();
    ASSERT_NE(cart, nullptr);
    peditor.sprite_dbmp = create_dbmp(128, 128);
    peditor.map_dbmp = create_dbmp(128, 64);
    std::string path = folder / "picture.png";
    png(path, 16, 16);
    // A non-zero pixel makes the expected undo state differ from one taken from a blank sheet.
    cart->sprite_sheet->pixels[300] = 12;
    // Taken before the drop, from the sheet as it is now. The drop must push this same state.
    KeshStream *expected = create_undo_bmp_state(cart->sprite_sheet, 0);
    pstate.machine_mode = MACHINE_RUNNING;
    pstate.cart_running = 1;
    std::snprintf(kesh_state.dropped_file, sizeof kesh_state.dropped_file, "%s", path.c_str());
    handle_dropped_file();
    EXPECT_EQ(handed, std::vector<std::string>{"image 16x16 8"});
    // The undo state held after the drop must match the expected one byte for byte.
    KeshStream *held = cart->undo[0]->current;
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(held->size, expected->size);
    EXPECT_EQ(std::memcmp(held->data, expected->data, size_t(held->size)), 0);
    // The sprite bitmap's backup also holds the sheet as it was before the picture, including
    // pixel 300.
    EXPECT_EQ(std::memcmp(peditor.sprite_dbmp->backup->pixels, cart->sprite_sheet->pixels, 128 * 128), 0);
    EXPECT_EQ(peditor.sprite_dbmp->backup->pixels[300], 12);
    // Everything this test created is freed here, and the kept cart is put back last.
    kesh_fclose(expected);
    destroy_dbmp(peditor.sprite_dbmp);
    destroy_dbmp(peditor.map_dbmp);
    peditor.sprite_dbmp = peditor.map_dbmp = nullptr;
    kesh_destroy_voleta_cart(cart);
    pitem[0].cart = kept;
}

} // namespace
