// The online lists' pages decoded into list items.
#include "player/vantry_page.h"

#include "console/gfx_display.h"
#include "framework/blit.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/image.h"
#include "framework/platform/video.h"
#include "player/vantry.h"
#include "player/vantry_data.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr int CELL_WIDTH = 128, CELL_HEIGHT = 136;
constexpr int CELLS = 32;
// Text rows of a cell, below its label.
constexpr int ROW_NUMBERS = 128, ROW_TITLE = 129, ROW_AUTHOR = 130, ROW_LID = 131, ROW_MID = 132;

// The text of a cell's row: the green byte of each pixel, ending at a zero
// or after 127 characters.
void read_row(KeshBitmap *page, int x, int y, char *out)
{
    const uint32_t *p = (const uint32_t *)page->rows[y] + x;
    int n = 0;
    for (; n < 127; n++) {
        char c = (char)(p[n] >> 8 & 255);
        if (!c)
            break;
        out[n] = c;
    }
    out[n] = 0;
}

// Reads one number (blanks, an optional sign, digits; saturating) at *p;
// 0 when there are no digits, and then *p stays.
bool read_number(const char **p, int *out)
{
    const char *s = *p;
    while (*s == ' ' || (*s >= 9 && *s <= 13))
        s++;
    bool negative = *s == '-';
    if (*s == '-' || *s == '+')
        s++;
    if (*s < '0' || *s > '9')
        return false;
    int64_t n = 0;
    for (; *s >= '0' && *s <= '9'; s++)
        n = std::min<int64_t>(n * 10 + (*s - '0'), (int64_t)INT32_MAX + 1);
    n = negative ? -n : std::min<int64_t>(n, INT32_MAX);
    *out = (int)n;
    *p = s;
    return true;
}

void add_entry_item(int list)
{
    VantryItem *entry = add_vantry_item(list, 0);
    if (!entry)
        return;
    bool search = !std::strcmp(vantry_list[list].short_name, "search");
    entry->icon = 178;
    entry->kind = search ? VANTRY_SEARCH : VANTRY_UPDATE;
    std::strcpy(entry->title, search ? "[search]" : "[update]");
}

// Cell e of the page as a new item of the list; false for an empty cell.
bool read_cell(int list, KeshBitmap *page, KeshBitmap *area, int e)
{
    int x = CELL_WIDTH * (e % 8), y = CELL_HEIGHT * (e / 8);
    char text[128];
    read_row(page, x, y + ROW_NUMBERS, text);
    int numbers[3] = {0, 0, 0};
    const char *p = text;
    for (int &n : numbers)
        if (!read_number(&p, &n))
            break;
    if (numbers[0] == 0)
        return false;
    VantryItem *item = add_vantry_item(list, 0);
    if (!item)
        return true;
    item->catsub = numbers[2];
    read_row(page, x, y + ROW_TITLE, item->title);
    read_row(page, x, y + ROW_AUTHOR, item->author);
    read_row(page, x, y + ROW_LID, text);
    vantry_set_id(item->lid, text);
    read_row(page, x, y + ROW_MID, text);
    vantry_set_id(item->mid, text);
    if (!item->lid[0])
        std::snprintf(item->lid, sizeof item->lid, "%d", numbers[0]);
    if (!item->mid[0])
        std::snprintf(item->mid, sizeof item->mid, "%d", numbers[1]);
    sanitise_title_string(item->title);
    sanitise_author_string(item->author);
    item->kind = VANTRY_CART;
    if (area && (item->label = kesh_create_bitmap(128, 128, 8))) {
        // The area's rows are the cell's rows of the page.
        for (int r = 0; r < 128; r++)
            area->rows[r] = page->rows[y + r] + 4 * x;
        voleta_convert_bitmap(area, item->label, kesh_palette);
        extract_label_palette(item);
    }
    return true;
}

}  // namespace

const char *get_string_from_rgb(const uint32_t *pixels)
{
    static char text[1024];
    std::memset(text, 0, sizeof text);
    for (int i = 0; i < 128; i++) {
        char c = (char)(pixels[i] & 255);
        if (!c)
            break;
        text[i] = c;
    }
    return text;
}

int vantry_png_header_size(KeshStream *s, uint32_t *w, uint32_t *h)
{
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t b[24];
    if (!s || kesh_fseek(s, 0, SEEK_SET) != 0)
        return 0;
    int n = kesh_fread(b, 1, (int)sizeof b, s);
    kesh_fseek(s, 0, SEEK_SET);
    if (n != (int)sizeof b || std::memcmp(b, signature, 8) || std::memcmp(b + 12, "IHDR", 4))
        return 0;
    *w = (uint32_t)b[16] << 24 | (uint32_t)b[17] << 16 | (uint32_t)b[18] << 8 | b[19];
    *h = (uint32_t)b[20] << 24 | (uint32_t)b[21] << 16 | (uint32_t)b[22] << 8 | b[23];
    return 1;
}

int populate_vantry_list_from_png_stream(int list, KeshStream *s, int append)
{
    if (list < 0 || list >= 16 || !vantry_list[list].buffer)
        return 1;
    VantryList &l = vantry_list[list];
    // Only a picture of the page's size is decoded; any other readable
    // header counts as a picture of the wrong size.
    uint32_t w = 0, h = 0;
    bool header = vantry_png_header_size(s, &w, &h);
    bool right_size = header && w == VANTRY_PAGE_WIDTH && h == VANTRY_PAGE_HEIGHT;
    KeshBitmap *page = right_size ? kesh_load_png_from_file(s) : nullptr;
    bool picture = page || (header && !right_size);
    l.entry_flag = 0;
    if (append) {
        if (!picture)
            return 1;
        if (l.count > 0 && l.items[l.count - 1].kind == VANTRY_LOAD_MORE)
            remove_vantry_item(list, l.count - 1);
    } else if (!std::strcmp(l.short_name, "fav")) {
        if (!picture)
            return 1;
    } else if (!picture && l.count > 0) {
        return 1;
    } else {
        clear_vantry_list(list);
        add_entry_item(list);
        l.entry_flag = 1;
        if (!picture)
            return 1;
    }
    if (!page)
        return 2;
    // A view of one cell's label: a 128x128 record whose rows point into
    // the page (its own rows are put back before it is destroyed).
    KeshBitmap *area = kesh_create_bitmap(128, 128, 32);
    uint8_t *own_rows[128];
    if (area)
        std::copy(area->rows, area->rows + 128, own_rows);
    bool empty_cell = false;
    for (int e = 0; e < CELLS; e++)
        empty_cell = !read_cell(list, page, area, e) || empty_cell;
    if (area)
        std::copy(own_rows, own_rows + 128, area->rows);
    kesh_destroy_bitmap(area);
    kesh_destroy_bitmap(page);
    if (l.count > 1 && !empty_cell) {
        if (VantryItem *more = add_vantry_item(list, 0)) {
            more->icon = 178;
            more->kind = VANTRY_LOAD_MORE;
            std::strcpy(more->title, "[load more]");
            more->label = kesh_create_bitmap(128, 128, 8);
        }
    }
    update_list_favourites(list);
    return 0;
}

int populate_vantry_list_from_png_file(int list, const char *path, int append)
{
    KeshStream *s = kesh_fopen(path, "rb");
    int result = populate_vantry_list_from_png_stream(list, s, append);
    kesh_fclose(s);
    return result;
}
