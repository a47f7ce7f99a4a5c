// The editors' leftovers.
#include "editors/editor.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "console/map.h"
#include "console/state.h"
#include "editors/clipboard.h"
#include "editors/state.h"
#include "editors/undo_states.h"
#include "framework/mem.h"
#include "framework/undo.h"
#include "record/disk.h"

void init_editor_state()
{
    // Value-initialising the words sets every editor word to 0 before the player-reset fields get
    // their starting values.
    peditor.editor_words = VoletaEditorWords{};
    peditor.selected_sprite = 1;
    peditor.sprite_view_x = 8;
    invalidate_capacity_cache();
    peditor.current_tab = 0;
}

void backup_gfx()
{
    VoletaCart *cart = pitem[0].cart;
    if (!cart || !cart->sprite_sheet)
        return;
    KeshBitmap *sheet = cart->sprite_sheet;
    KeshUndoStack *stack = cart->undo[0];
    // Without an undo stack no snapshot is made, but the backup layer below is still refreshed.
    // For a 128 x 128 sheet with a state held, the compare length is 2 * 16384 + 260 = 33028.
    if (stack) {
        // The compare length: the whole snapshot against one already held,
        // else all but the caller's word.
        bool held = stack->current && stack->current->size > 0;
        kesh_push_undo_state(create_undo_bmp_state(sheet, 0), stack,
                             held ? 2 * sheet->width * sheet->height + 260 : -4);
    }
    KeshBitmap *backup = peditor.sprite_dbmp ? peditor.sprite_dbmp->backup : nullptr;
    // The copy is made only when the backup layer has the sheet's size, since it moves width x
    // height bytes between the two.
    if (backup && backup->width == sheet->width && backup->height == sheet->height)
        std::memcpy(backup->pixels, sheet->pixels, (size_t)sheet->width * sheet->height);
}

namespace {

// Whether the map editor has any cell selected.
bool map_selection(KeshBitmap *&mask)
{
    // The out parameter is set even when false is returned, so the caller gets null or a mask with
    // no set cell.
    mask = peditor.map_dbmp ? peditor.map_dbmp->sel_mask : nullptr;
    if (!mask)
        return false;
    size_t n = (size_t)mask->width * mask->height;
    return std::any_of(mask->pixels, mask->pixels + n, [](uint8_t v) { return v != 0; });
}

}  // namespace

void move_map_sprites(int x, int y, int w, int h)
{
    VoletaCart *cart = pitem[0].cart;
    if (w < 8 || h < 8 || !cart || !cart->sprite_sheet || !cart->map)
        return;
    KeshBitmap *sheet = cart->sprite_sheet;
    // The rectangle is clipped to the sheet: x = -4, w = 20 on a 128-wide sheet gives x0 = 0 and
    // x1 = 16.
    int x0 = std::max(x, 0), y0 = std::max(y, 0);
    int x1 = std::min(x + w, sheet->width), y1 = std::min(y + h, sheet->height);
    if (x1 <= x0 || y1 <= y0)
        return;
    sync_shared_gfx_to_map(cart);

    // The pixels, through a copy, so that old and new places may overlap.
    const int s = peditor.selected_sprite & 255;
    // The destination is the selected sprite's cell: sprite 18 gives dx = 16, dy = 8.
    const int dx = (s & 15) * 8, dy = (s >> 4) * 8, cw = x1 - x0, ch = y1 - y0;
    std::vector<uint8_t> copy((size_t)cw * ch);
    for (int r = 0; r < ch; r++) {
        std::memcpy(&copy[(size_t)r * cw], sheet->rows[y0 + r] + x0, (size_t)cw);
        std::memset(sheet->rows[y0 + r] + x0, 0, (size_t)cw);
    }
    // Rows and row width are cut at the sheet's edges, so part of the block can fall off the
    // sheet.
    for (int r = 0; r < ch && dy + r < sheet->height; r++)
        std::memcpy(sheet->rows[dy + r] + dx, &copy[(size_t)r * cw],
                    (size_t)std::min(cw, sheet->width - dx));

    // The sprites wholly inside move by d, their flags with them.
    const int d = s - ((y0 >> 3) * 16 + (x0 >> 3));
    bool moved[256] = {};
    int32_t flags[256];
    // Flags are read from this copy, and the moved sprites' slots are cleared first, so a slot the
    // move leaves behind loses its flag and overlapping moves never read a flag already rewritten;
    // flags landing outside 0-255 are dropped.
    std::memcpy(flags, cart->sprite_flags, sizeof flags);
    for (int n = 0; n < 256; n++) {
        int sx = (n & 15) * 8, sy = (n >> 4) * 8;
        moved[n] = sx >= x0 && sy >= y0 && sx + 8 <= x1 && sy + 8 <= y1;
        if (moved[n])
            cart->sprite_flags[n] = 0;
    }
    for (int n = 0; n < 256; n++)
        if (moved[n] && n + d >= 0 && n + d < 256)
            cart->sprite_flags[n + d] = flags[n];

    // The shared half now shows the moved pixels; the cells follow, then
    // the shared half goes back into the sheet.
    sync_shared_gfx_to_map(cart);
    KeshBitmap *mask = nullptr;
    bool selected = map_selection(mask);
    KeshBitmap *map = cart->map;
    for (int r = 0; r < map->height; r++) {
        for (int c = 0; c < map->width; c++) {
            bool in_area = selected ? c < mask->width && r < mask->height && mask->rows[r][c] : r < 32;
            uint8_t &v = map->rows[r][c];
            if (in_area && moved[v])
                v = (uint8_t)(v + d);
        }
    }
    sync_shared_map_to_gfx(cart);
}

// Receives the view word that restore_undo_sfx64_state reads from a state; nothing is done with
// it.
void set_view(int)
{
}

void move_keyboard_cursor()
{
}

void draw_code_tab_preview()
{
}

void invalidate_capacity_cache()
{
}

void set_code_tab(int)
{
}

void calculate_dormant_tokens()
{
}

void invalidate_ctext_colors()
{
}

void map_deselect()
{
}
