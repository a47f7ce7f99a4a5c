// Console print.
#include "console/console_print.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "console/print.h"
#include "console/print_screen.h"
#include "console/state.h"
#include "framework/mem.h"
#include "framework/text.h"

namespace {

constexpr int ROW_CHARS = 32;
constexpr int ROW_HEIGHT = 6;

// Rows y0..y1 (inclusive) of the target to colour 0, within the bitmap.
void clear_rows(KeshBitmap *target, int y0, int y1)
{
    y0 = std::max(y0, 0);
    y1 = std::min(y1, target->height - 1);
    for (int y = y0; y <= y1; y++)
        std::memset(target->rows[y], 0, (size_t)std::min(target->width, 128));
}

} // namespace

void (*voleta_print_observer)(const char *text, int colour);

void voleta_print_col(const char *text, int colour)
{
    // The observer sees every line, even in a headless run or with no draw target.
    if (voleta_print_observer)
        voleta_print_observer(text, colour);
    if (pstate.headless_run) {
        std::printf("%s\n", text);
        std::fflush(stdout);
        return;
    }
    KeshBitmap *target = pstate.draw_target;
    if (!target)
        return;
    int n = (int)std::strlen(text);
    // The rows the wrapped text takes. For example, 70 characters give 3, and an empty string
    // gives 1.
    int rows = (n - 1) / ROW_CHARS + 1;
    // Room for the rows after the first: the screen scrolls as they need.
    int extra = n >= ROW_CHARS + 1 ? (n - ROW_CHARS - 1) / ROW_CHARS + 1 : 0;
    // Each carriage return moves down a row, scrolling at the bottom, to make room. The cursor
    // then steps back up to the first row.
    for (int i = 0; i < extra; i++)
        cursor_cr();
    pstate.cursor_y -= extra * ROW_HEIGHT;
    int y = pstate.cursor_y;
    // Clears every pixel line the text will cover, down to the last row's sixth line.
    clear_rows(target, y, y + (rows - 1) * ROW_HEIGHT + 5);
    kesh_draw_text_ex(target, text, font_pod, pstate.cursor_x, y, KESH_TEXT_COLOUR | KESH_TEXT_WRAP,
                      (uint32_t)colour);
    // Back to the last row, so the final cursor_cr lands below the message.
    pstate.cursor_y += extra * ROW_HEIGHT;
    cursor_cr();
}

void voleta_print(const char *text)
{
    voleta_print_col(text, 6);
}

void voleta_print_2_col(const char *format, int a, int b, int colour)
{
    char line[4096];
    // A longer result is cut to 4095 characters.
    std::snprintf(line, sizeof line, format, a, b);
    voleta_print_col(line, colour);
}

void voleta_print_2(const char *format, int a, int b)
{
    voleta_print_2_col(format, a, b, 6);
}

void error_voleta_print_col(const char *text, int colour)
{
    voleta_print_col(text, colour);
    // The buffer is created on first use. If creation fails, the append is skipped, but the
    // message has already been printed.
    if (!pstate.error_text && !(pstate.error_text = kesh_create_buffer(16)))
        return;
    cbuffer_add_data(pstate.error_text, text, (int)std::strlen(text));
    cbuffer_add_uint8(pstate.error_text, '\n');
}
