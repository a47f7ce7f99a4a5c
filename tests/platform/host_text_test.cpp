// Framework text on the host screen: the fps counter, and the modal
// one-line input box fed from the typed-key buffer.
#include "framework/gfx.h"
#include "framework/kesh.h"
#include "framework/platform/keys0.h"
#include "framework/platform/video.h"
#include "framework/text.h"
#include "tests/platform/framework_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct FpsCase {
    const char *name;
    const char *software_blit;
    KeshBitmap **drawn;  // where the counter is drawn
    uint32_t lit, outline, untouched;
};

// 16 ms a frame: "062". Software path: the page shown gets it in white
// over a black outline; renderer: the counter's own bitmap gets "062 fps"
// in the 32-bit glyphs' grey, its alpha byte kept.
TEST(FpsCounter, DrawnInTheSmallFont)
{
    const FpsCase cases[] = {
        {"software", "1", &bmp32, 0x00FFFFFF, 0, 0xFF000000},
        {"renderer", "0", &fps_bmp, 0x00C0C0C0, 0, 0},
    };
    for (const FpsCase &c : cases) {
        SCOPED_TRACE(c.name);
        FrameworkRun run({"-windowed", "1", "-show_fps", "1", "-software_blit", c.software_blit});
        run.open_page(128, 8);
        FakeHost host;
        kesh_register_frame_start_for_fps();
        host.time += 16;
        kesh_register_frame_end_for_fps();
        kesh_blit_back_page();
        KeshBitmap *b = *c.drawn;
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(b->bits, 32);
        auto at = [&](int x, int y) { return ((uint32_t *)b->rows[y])[x]; };
        EXPECT_EQ(at(1, 1), c.lit);      // '0' top-left
        EXPECT_EQ(at(2, 2), c.outline);  // inside the '0'
        EXPECT_EQ(at(13, 1), c.lit);     // '2' top-left
        EXPECT_EQ(at(19, 1), c.untouched);
    }
}

void type_keys(const std::vector<int> &keys)
{
    keshkey_buffer_pos = 0;
    for (int k : keys)
        keshkey_buffer[keshkey_buffer_pos++] = k;
}

struct InputCase {
    const char *name;
    std::vector<int> keys;
    int maxlen, width;
    int result;
    const char *text;
};

// kesh_font1 in a box of `width`: a key is dropped when the text would be
// as wide as width - 5 or wider, or when maxlen - 1 bytes are typed.
TEST(KeyboardString, EditsUntilEnter)
{
    const InputCase cases[] = {
        {"enter ends", {'a', 'b', 13, 'c'}, 10, 100, 1, "ab"},
        {"backspace, also on nothing", {'a', 8, 8, 'b', 13}, 10, 100, 1, "b"},
        {"keys without a character", {-1, 'a', -1, 13}, 10, 100, 1, "a"},
        {"maxlen - 1 bytes", {'a', 'b', 'c', 8, 'd', 13}, 3, 100, 1, "ad"},
        {"width reached", {'a', 'b', 'c', 13}, 10, 22, 1, "ab"},
        {"width not reached", {'a', 'b', 'c', 13}, 10, 23, 1, "abc"},
        {"no Enter and no host", {'a', 'b'}, 10, 100, 0, "ab"},
    };
    FrameworkRun run({"-headless"});
    run.open_page();
    for (const InputCase &c : cases) {
        SCOPED_TRACE(c.name);
        char buffer[16];
        std::memset(buffer, 'x', sizeof buffer);
        type_keys(c.keys);
        EXPECT_EQ(kesh_get_keyboard_string_ex(buffer, 4, 4, kesh_font1, c.maxlen, c.width),
                  c.result);
        EXPECT_STREQ(buffer, c.text);
    }
}

TEST(KeyboardString, ClosingTheWindowEndsIt)
{
    FrameworkRun run({"-windowed", "1"});
    run.open_page();
    type_keys({});
    push(window_event(SDL_WINDOWEVENT_CLOSE));
    char buffer[8] = "old";
    EXPECT_EQ(kesh_get_keyboard_string(buffer, 0, 0, kesh_font1, 7), 0);
    EXPECT_EQ(kesh_quit, 1);
    EXPECT_STREQ(buffer, "");
}

TEST(KeyboardString, Refusals)
{
    FrameworkRun run({"-headless"});
    char buffer[8] = "old";
    type_keys({'a', 13});
    run.open_page();
    EXPECT_EQ(kesh_get_keyboard_string_ex(nullptr, 0, 0, kesh_font1, 7, 50), 0);
    EXPECT_EQ(kesh_get_keyboard_string_ex(buffer, 0, 0, kesh_font1, 0, 50), 0);
    EXPECT_EQ(kesh_get_keyboard_string_ex(buffer, 0, 0, nullptr, 7, 50), 0);
    EXPECT_EQ(kesh_get_keyboard_string_ex(buffer, 0, 0, kesh_font1, 7, 0), 0);
    EXPECT_STREQ(buffer, "old");
    EXPECT_EQ(keshkey_buffer_pos, 2);
}

}  // namespace
