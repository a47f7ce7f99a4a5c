// fonttool sheet.
#include "tools/fonttool/sheet.h"

#include <algorithm>
#include <cstdio>

#include "console/print.h"
#include "console/registers.h"
#include "console/mem.h"
#include "console/state.h"
#include "framework/gfx.h"
#include "framework/image.h"
#include "framework/pod.h"
#include "framework/pod_file.h"
#include "framework/text.h"

namespace {

// Pixel values of the 32-bit sheet: the page background, the grid lines, an empty cell, the shaded
// glyph box, lit glyph pixels and the label text.
constexpr uint32_t PAGE = 0xFFFFFFFF;
constexpr uint32_t GRID = 0xFF9A9A9A;
constexpr uint32_t CELL = 0xFFF4F1EA;
constexpr uint32_t BOX = 0xFFD6DFEC;
constexpr uint32_t INK = 0xFF000000;
constexpr uint32_t LABEL = 0xFF505050;

// Prints "FILE: message" and returns 1, so callers can return its result as the exit status.
int fail(const std::string &file, const char *message)
{
    std::fprintf(stderr, "%s: %s\n", file.c_str(), message);
    return 1;
}

// The glyphs of the pod, drawn by the print engine in colour 1 on 0.
KeshBitmap *print_glyphs(KeshPod *pod)
{
    // A 128 x 128 8-bit page holds 16 x 16 cells of 8 x 8, one for each code. The console state
    // must exist before the draw palette registers are poked.
    KeshBitmap *page = kesh_create_bitmap(128, 128, 8);
    if (!page || voleta_create_console_state() != 0) {
        kesh_destroy_bitmap(page);
        return nullptr;
    }
    for (int i = 0; i < 128; i++)
        voleta_poke(&pstate, pstate.ram_cart, REG_DRAW_PAL + i, initial_state[i]);
    // font_pod is set before init_bitwise_font so the font is built from this pod. It is cleared
    // again after drawing because the caller destroys the pod as soon as this returns.
    font_pod = pod;
    init_bitwise_font();
    init_print_context();
    reset_print_context();
    VoletaPrintContext *p = &print_context;
    p->target = page;
    p->foreground = 1;
    // Code 0 is skipped. For example, c = 0x41 (65) puts the cursor at x = 8 * 1 = 8 and y = 8 * 4
    // = 32. Glyph bytes start at 8 * c, and the width is char_w below 128, else wide_w.
    for (int c = 1; c < 256; c++) {
        pstate.cursor_x = 8 * (c % 16);
        pstate.cursor_y = 8 * (c / 16);
        draw_character(p, bitwise_font_dat + 8 * c, c < 128 ? p->char_w : p->wide_w, p->char_h, 0);
    }
    voleta_destroy_console_state();
    font_pod = nullptr;
    return page;
}

// Text in kesh_font1 with its top-left at (x, y), every pixel k x k.
void draw_label(KeshBitmap *sheet, const char *text, int x, int y, int k)
{
    // Text is drawn into a 32 x 8 scratch bitmap at its origin. Each nonzero pixel then becomes a
    // k x k LABEL block on the sheet, and only what fits the scratch is copied.
    KeshBitmap *small = kesh_create_bitmap(32, 8, 32);
    if (!small)
        return;
    kesh_draw_text_ex(small, text, kesh_font1, 0, 0, KESH_TEXT_COLOUR, LABEL);
    for (int py = 0; py < small->height; py++)
        for (int px = 0; px < small->width; px++)
            if (((uint32_t *)small->rows[py])[px])
                kesh_rectfill(sheet, x + px * k, y + py * k, x + px * k + k - 1, y + py * k + k - 1, LABEL);
    kesh_destroy_bitmap(small);
}

// The sheet of the printed glyphs at the scale; null when memory runs out.
KeshBitmap *compose(const KeshBitmap *glyphs, int scale)
{
    // With scale 1 the max keeps k at 1. Scale 4 and scale 5 both give k = 2.
    const int k = std::max(1, scale / 2);  // label pixels
    const int pitch = 8 * scale + 1;       // a cell and its grid line
    // The left margin is the width of "F0" plus 3, in label pixels, and the top margin is one
    // 8-pixel label row. The extra +1 in each side of the sheet is the closing grid line.
    const int left = (kesh_get_text_width("F0", kesh_font1) + 3) * k, top = 8 * k;
    KeshBitmap *sheet = kesh_create_bitmap(left + 16 * pitch + 1, top + 16 * pitch + 1, 32);
    if (!sheet)
        return nullptr;
    kesh_rectfill(sheet, 0, 0, sheet->width - 1, sheet->height - 1, PAGE);
    // The whole grid area is filled grey first. The cells are drawn over it, which leaves 1-pixel
    // grid lines between them.
    kesh_rectfill(sheet, left, top, sheet->width - 1, sheet->height - 1, GRID);
    char label[4];
    for (int i = 0; i < 16; i++) {
        std::snprintf(label, sizeof label, "%X", i);
        // Centres a span 5k wide in an 8 * scale cell. With scale 4 the offset is (32 - 10) / 2 =
        // 11.
        draw_label(sheet, label, left + i * pitch + 1 + (8 * scale - 5 * k) / 2, k, k);
        std::snprintf(label, sizeof label, "%X0", i);
        draw_label(sheet, label, k, top + i * pitch + 1 + (8 * scale - 5 * k) / 2, k);
    }
    for (int c = 0; c < 256; c++) {
        // For c = 0x41 at scale 4 (pitch 33), the cell is at x = left + 1 + 33 and y = top + 1 + 4
        // * 33.
        int x = left + 1 + c % 16 * pitch, y = top + 1 + c / 16 * pitch;
        kesh_rectfill(sheet, x, y, x + 8 * scale - 1, y + 8 * scale - 1, CELL);
        if (c)
            kesh_rectfill(sheet, x, y, x + (c < 128 ? 3 : 7) * scale - 1, y + 5 * scale - 1, BOX);
        for (int gy = 0; gy < 8; gy++)
            for (int gx = 0; gx < 8; gx++)
                if (glyphs->rows[c / 16 * 8 + gy][c % 16 * 8 + gx])
                    kesh_rectfill(sheet, x + gx * scale, y + gy * scale, x + gx * scale + scale - 1,
                                  y + gy * scale + scale - 1, INK);
    }
    return sheet;
}

}  // namespace

int make_font_sheet(const std::string &pod_path, const std::string &png_path, int scale)
{
    KeshPod *pod = kesh_load_pod(pod_path.c_str());
    if (!pod)
        return fail(pod_path, "cannot read the font pod");
    KeshBitmap *glyphs = print_glyphs(pod);
    // The pod is destroyed right after printing, since print_glyphs has already cleared font_pod.
    kesh_destroy_pod(pod);
    if (!glyphs)
        return fail(pod_path, "out of memory");
    // The text system brackets compose, because both the margin width and draw_label use
    // kesh_font1.
    kesh_text_init();
    KeshBitmap *sheet = compose(glyphs, scale);
    kesh_text_exit();
    kesh_destroy_bitmap(glyphs);
    int failed = !sheet || kesh_save_png(png_path.c_str(), sheet) != 0;
    kesh_destroy_bitmap(sheet);
    return failed ? fail(png_path, "cannot write the picture") : 0;
}
