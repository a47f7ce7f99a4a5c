// The exported game's data pod, built after the player's own start-up.
#include "cart/export.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "cart/state.h"
#include "console/state.h"
#include "framework/disk.h"
#include "framework/mem.h"
#include "framework/pod_file.h"
#include "player/data_pod.h"
#include "record/disk.h"
#include "tests/cart/export/export_fixture.h"
#include "tests/player/export/export_session.h"

namespace {

std::string stream_bytes(KeshStream *s)
{
    // A null stream gives an empty string, so the later finds fail instead of reading through
    // null.
    return s ? std::string((const char *)s->data, (size_t)s->size) : std::string();
}

// Code of random letters, far too much for the image's code area.
std::string incompressible_code()
{
    // The fixed seed 7 makes the 60000 random letters the same on each run.
    std::mt19937 random(7);
    std::string code = "-- ";
    for (int i = 0; i < 60000; i++)
        code += (char)('a' + random() % 26);
    return code;
}

TEST(ExportDatFile, ItemsNamesAndCompression)
{
    ExportSession session({{"game.vt", text_cart("printh('game')")},
                           {"level.vt", text_cart("printh('level')")},
                           {"more/lvl.png", text_cart("printh('lvl')")}});
    // The cart file is set inside the session's carts folder as game.vt.png.
    std::snprintf(pcart.cart_file, sizeof pcart.cart_file, "%s", (session.carts + "/game.vt.png").c_str());
    // The setting is saved so the test can check that generate_dat_file puts it back.
    int compress = cconfig.compress_pod_chunks;
    KeshPod *pod = generate_dat_file(extract_parameters("game level.vt more/lvl.png"));
    ASSERT_NE(pod, nullptr);
    EXPECT_EQ(cconfig.compress_pod_chunks, compress);
    // The pod holds three unnamed items and then one per cart. "game" gets ".vt" and
    // "more/lvl.png" loses its folder.
    EXPECT_EQ(pod->count, 6);
    const char *names[] = {"", "", "", "game.vt", "level.vt", "lvl.png"};
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        KeshStream *s = (KeshStream *)cpod_get_item(pod, i, KESH_ITEM_FILE);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->name, names[i]);
        if (i >= 3) {
            // Each stored cart is 32768 bytes.
            EXPECT_EQ(s->size, 32768);
        }
    }
    // rfind at position 0 checks that item 0 starts with the text.
    EXPECT_EQ(stream_bytes((KeshStream *)cpod_get_item(pod, 0, 0)).rfind("voleta cartridge", 0), 0u);
    // Items 1 and 2 must contain "cBMP" and not "CBMP".
    for (int i : {1, 2}) {
        SCOPED_TRACE(i);
        std::string bytes = stream_bytes((KeshStream *)cpod_get_item(pod, i, 0));
        EXPECT_NE(bytes.find("cBMP"), std::string::npos);
        EXPECT_EQ(bytes.find("CBMP"), std::string::npos);
    }
    // The whole pod passes the player's own checks.
    KeshStream *file = kesh_create_buffer(4096);
    ASSERT_EQ(kesh_save_pod_file(nullptr, pod, file), 0);
    VoletaDataPod d;
    const char *reason = "";
    // On failure the reader's reason string is printed with the assertion.
    EXPECT_EQ(voleta_read_data_pod(nullptr, file->data, file->size, &d, &reason), 0) << reason;
    voleta_free_data_pod(&d);
    kesh_fclose(file);
    kesh_destroy_pod(pod);
}

TEST(ExportDatFile, CartsThatCannotBeStored)
{
    ExportSession session({{"game.vt", text_cart("printh('game')")},
                           {"big.vt", text_cart(incompressible_code())}});
    {
        PrintedLines printed;
        // A name not found returns null and prints the name.
        EXPECT_EQ(generate_dat_file(extract_parameters("game missing.vt")), nullptr);
        EXPECT_TRUE(printed.has("** missing.vt not found"));
    }
    {
        PrintedLines printed;
        // A second cart that is too large fails; its position, #1, is printed after the reason.
        EXPECT_EQ(generate_dat_file(extract_parameters("game big.vt")), nullptr);
        EXPECT_EQ(printed.texts(), (std::vector<std::string>{"failed: code block too large", "  (cart #1)\n"}));
    }
    {
        std::string code = incompressible_code();
        // The large code goes into pitem[0]'s own cart, so the exporting cart itself fails, and no
        // cart number is printed.
        std::snprintf(pitem[0].cart->code, CART_CODE_SIZE, "%s", code.c_str());
        PrintedLines printed;
        EXPECT_EQ(generate_dat_file(extract_parameters("game")), nullptr);
        EXPECT_EQ(printed.texts(), std::vector<std::string>{"failed: code block too large"});
    }
}

} // namespace
