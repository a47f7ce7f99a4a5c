// The editors' clipboard records.
#include "editors/clipboard.h"

#include <cstring>

#include "console/state.h"
#include "editors/state.h"
#include "framework/blit.h"
#include "framework/gfx.h"
#include "framework/mem.h"
#include "record/disk.h"

namespace {

// The cart in the first item slot; every use below checks it for null first.
VoletaCart *loaded_cart()
{
    return pitem[0].cart;
}

// Swaps the pair when needed so that a <= b afterwards, e.g. (9, 3) becomes (3, 9).
void order(int32_t &a, int32_t &b)
{
    if (a > b) {
        int32_t t = a;
        a = b;
        b = t;
    }
}

// The editor's area when nothing is selected.
void default_area(Dbmp *d, int32_t r[4])
{
    const VoletaEditorWords &w = peditor.editor_words;
    if (d == peditor.map_dbmp) {
        // The map area spans 127 / s columns past map_view_x: at map_zoom 0, s = 8 and the area
        // runs from x to x + 15; at zoom 1, s = 4 and it runs to x + 31. Rows use 67 pixels, or
        // 111 when map_tall is set.
        int s = 8 >> w.map_zoom;
        int h = w.map_tall ? 111 : 67;
        r[0] = w.map_view_x;
        r[1] = w.map_view_y;
        r[2] = w.map_view_x + 127 / s;
        r[3] = w.map_view_y + h / s;
        return;
    }
    // Sprite n sits at cell column n % 16 and cell row n / 16 of 8-pixel cells, so sprite 17 with
    // a 1 x 1 selection gives (8, 8) to (15, 15).
    int n = peditor.selected_sprite;
    r[0] = (n % 16) * 8;
    r[1] = (n / 16) * 8;
    r[2] = r[0] + w.sprite_sel_w * 8 - 1;
    r[3] = r[1] + w.sprite_sel_h * 8 - 1;
    int s = 8 >> w.sprite_zoom;
    int vx = peditor.sprite_view_x, vy = w.sprite_view_y;
    // Canvas modes 1 and 3 replace the sprite's cell with the whole view (111 or 127 pixels tall);
    // in other modes the 64-pixel view is used whenever the selection's corner is not the view's
    // corner.
    if (w.sprite_canvas_mode == 1 || w.sprite_canvas_mode == 3) {
        int h = w.sprite_canvas_mode == 1 ? 111 : 127;
        r[0] = vx;
        r[1] = vy;
        r[2] = vx + 127 / s;
        r[3] = vy + h / s;
    } else if (r[0] != vx || r[1] != vy) {
        r[0] = vx;
        r[1] = vy;
        r[2] = vx + 63 / s;
        r[3] = vy + 63 / s;
    }
}

} // namespace

Dbmp *create_dbmp(int w, int h)
{
    // kesh_calloc leaves floating null and floating_a, floating_b and flag_backup zero.
    Dbmp *d = (Dbmp *)kesh_calloc(sizeof(Dbmp));
    if (!d)
        return nullptr;
    d->sel_mask = kesh_create_bitmap(w, h, 8);
    d->backup = kesh_create_bitmap(w, h, 8);
    d->sel_backup = kesh_create_bitmap(w, h, 8);
    // A partial failure goes through destroy_dbmp, so the bitmaps already made are released along
    // with the record.
    if (!d->sel_mask || !d->backup || !d->sel_backup) {
        destroy_dbmp(d);
        return nullptr;
    }
    return d;
}

void destroy_dbmp(Dbmp *d)
{
    if (!d)
        return;
    kesh_destroy_bitmap(d->sel_mask);
    kesh_destroy_bitmap(d->backup);
    kesh_destroy_bitmap(d->sel_backup);
    kesh_free(d);
}

int get_selected_area(Dbmp *d, int32_t rect[4])
{
    KeshBitmap *mask = d ? d->sel_mask : nullptr;
    bool found = false;
    if (mask)
        for (int y = 0; y < mask->height; y++)
            for (int x = 0; x < mask->width; x++) {
                if (!mask->rows[y][x])
                    continue;
                // Rows are scanned top to bottom, so the first cell found fixes rect[1] and each
                // later cell's row is the largest so far; only x needs a running min and max.
                if (!found) {
                    rect[0] = rect[2] = x;
                    rect[1] = rect[3] = y;
                    found = true;
                }
                rect[0] = x < rect[0] ? x : rect[0];
                rect[2] = x > rect[2] ? x : rect[2];
                rect[3] = y;
            }
    if (!found)
        default_area(d, rect);
    order(rect[0], rect[2]);
    order(rect[1], rect[3]);
    return found ? 1 : 0;
}

int selection_active(KeshBitmap *bitmap)
{
    if (!bitmap)
        return 0;
    size_t n = size_t(bitmap->width) * bitmap->height;
    for (size_t i = 0; i < n; i++)
        if (bitmap->pixels[i])
            return 1;
    return 0;
}

void backup_bmp(KeshBitmap *bitmap, Dbmp *d)
{
    if (!bitmap || !d)
        return;
    kesh_blit(bitmap, d->backup, 0, 0, 0, 0, bitmap->width, bitmap->height);
    // The mask is copied as its top-left 128 x 128 area.
    if (d->sel_mask)
        kesh_blit(d->sel_mask, d->sel_backup, 0, 0, 0, 0, 128, 128);
    else
        kesh_clear_bitmap(d->sel_backup);  // a missing mask is an empty one
    if (d == peditor.sprite_dbmp && loaded_cart())
        std::memcpy(d->flag_backup, loaded_cart()->sprite_flags, sizeof d->flag_backup);
}

void restore_bmp(KeshBitmap *bitmap, Dbmp *d)
{
    if (!bitmap || !d)
        return;
    // Swapping through a scratch bitmap keeps the replaced picture in backup, so a second call
    // puts the edit back; if the scratch bitmap cannot be made, nothing changes.
    KeshBitmap *t = kesh_create_bitmap(bitmap->width, bitmap->height, 8);
    if (!t)
        return;
    kesh_blit(bitmap, t, 0, 0, 0, 0, bitmap->width, bitmap->height);
    kesh_blit(d->backup, bitmap, 0, 0, 0, 0, bitmap->width, bitmap->height);
    kesh_blit(t, d->backup, 0, 0, 0, 0, bitmap->width, bitmap->height);
    kesh_destroy_bitmap(t);
    // The loaded cart's sprite flags swap with flag_backup in the same way, for the sprite record
    // only.
    if (d == peditor.sprite_dbmp && loaded_cart())
        for (int i = 0; i < 256; i++) {
            int32_t v = d->flag_backup[i];
            d->flag_backup[i] = loaded_cart()->sprite_flags[i];
            loaded_cart()->sprite_flags[i] = v;
        }
    // The restored picture starts with nothing selected.
    if (d->sel_mask)
        kesh_clear_bitmap(d->sel_mask);
}
