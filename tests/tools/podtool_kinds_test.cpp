// podtool's cart and font items, as the build packed them: the cart's
// 32 KiB image and the font pod that fonttool writes, byte for byte.
#include "framework/disk.h"
#include "framework/kesh.h"
#include "framework/pod.h"
#include "framework/pod_file.h"
#include "tests/support/command.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string item_bytes(KeshPod *pod, int slot, std::string *name)
{
    KeshStream *s = (KeshStream *)cpod_get_item(pod, slot, KESH_ITEM_FILE);
    if (!s)
        return "";
    *name = s->name;
    return std::string((const char *)s->data, (size_t)s->size);
}

TEST(PodtoolKinds, CartAndFontItems)
{
    KeshPod *pod = kesh_load_pod(KINDS_POD);
    ASSERT_NE(pod, nullptr);
    EXPECT_EQ(pod->count, 2);
    std::string name;
    std::string cart = item_bytes(pod, 0, &name);
    EXPECT_EQ(name, "game.vt");
    ASSERT_EQ(cart.size(), 32768u);
    // Cart memory first: the sheet's first pixels two to a byte, low first.
    EXPECT_EQ((uint8_t)cart[0], 0x21);
    EXPECT_EQ((uint8_t)cart[3], 0x87);
    // The code area holds the code, compressed or not.
    EXPECT_NE(cart.substr(0x4300).find_first_not_of('\0'), std::string::npos);

    std::string font = item_bytes(pod, 1, &name);
    EXPECT_EQ(name, "font.pod");
    TempFolder tmp;
    std::string out = tmp / "font.pod";
    std::string command = program_words(FONTTOOL) + " pod " + SYSTEM_FONT_SOURCE + " " + out;
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(font, read_file(out));
    EXPECT_EQ(font, read_file(SYSTEM_FONT_POD));
    kesh_destroy_pod(pod);
}

}  // namespace
