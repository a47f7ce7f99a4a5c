// The print tests' fixture: a fresh console in the reset draw state whose
// default font is a synthetic one, easy to draw by hand. Row r of glyph c
// lights the single column (c + r) mod 4, so every glyph is a diagonal
// that starts in column c mod 4 and runs down to the right, wrapping after
// column 3. The header is the system font's: width 4, wide width 8, height
// 6, no offsets, no flags.
#pragma once

#include <cstring>
#include <string>

#include "console/mem.h"
#include "console/print.h"
#include "console/registers.h"
#include "console/state.h"
#include "tests/support/picture.h"

inline void make_test_font(uint8_t *font)
{
    std::memset(font, 0, 2048);
    for (int c = 1; c < 256; c++)
        for (int r = 0; r < 8; r++)
            font[8 * c + r] = (uint8_t)(1 << ((c + r) & 3));
    font[0] = 4;
    font[1] = 8;
    font[2] = 6;
}

// Glyph c of the test font, drawn alone at the picture's origin: the
// picture diagonal[c % 4].
inline const char *const diagonal[4] = {
    "7...\n.7..\n..7.\n...7\n7...\n.7..",
    ".7..\n..7.\n...7\n7...\n.7..\n..7.",
    "..7.\n...7\n7...\n.7..\n..7.\n...7",
    "...7\n7...\n.7..\n..7.\n...7\n7...",
};
// Glyph 0x10 in colour 7 with its pad column and row, on background 5 and
// inverted, the picture's origin one up and left of the cursor.
inline const char *const padded_on_5 = R"(
    55555
    57555
    55755
    55575
    55557
    57555
    55755)";
inline const char *const inverted_padded = R"(
    77777
    7.777
    77.77
    777.7
    7777.
    7.777
    77.77)";

class PrintTest : public DrawTest {
protected:
    void SetUp() override
    {
        DrawTest::SetUp();
        init_print_context();
        make_test_font(bitwise_font_dat);
        bitwise_font_inited = 1;
        print_max_x = print_max_y = 0;
    }
    void TearDown() override
    {
        destroy_print_buffer();
        bitwise_font_inited = 0;
        font_pod = nullptr;
        DrawTest::TearDown();
    }

    // 0x5F36 bit 2: no newline after the text.
    static void no_newline(bool on = true) { poke(REG_FEATURES, on ? FEATURE_NO_NEWLINE : 0); }
    static void cursor(int x, int y)
    {
        pstate.cursor_x = x;
        pstate.cursor_y = y;
    }
    // Prints into the draw target in colour 7 on 5.
    int print(const std::string &text, int mode = 0, int colours = 0x57)
    {
        return voleta_print_text(target, text.data(), (int)text.size(), mode, colours);
    }
    // spend_cpu units charged since the console state was made or the
    // counter last cleared.
    static int units() { return pstate.api_cycles / 2; }
};
