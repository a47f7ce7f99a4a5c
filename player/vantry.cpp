// The cartridge browser's lists: items, favourites and the local folder.
#include "player/vantry.h"

#include "console/stand_in.h"
#include "console/state.h"
#include "framework/blit.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/kesh.h"
#include "framework/mem.h"
#include "framework/platform/p_common.h"
#include "framework/string.h"
#include "player/vantry_data.h"
#include "player/vantry_page.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <vector>

VantryList vantry_list[16];
int vantry_lists;
int list_index;
VantryItem running_item;
VantryItem dummy_vantry_item;

namespace {

struct ListSetup {
    const char *short_name;
    const char *title;
    const char *query;
};

const ListSetup list_setup[8] = {
    {"local", "local", ""},
    {"fav", "favourites", "cat=7&orderby=favourites&uid=1"},
    {"new", "new", "cat=7&sub=2"},
    {"top", "featured", "cat=7&sub=2&orderby=rating"},
    {"wip", "work in progress", "cat=7&sub=3"},
    {"jam", "jam", "cat=7&sub=8"},
    {"lucky", "lucky draw", "cat=7&orderby=lucky"},
    {"search", "search", ""},
};

bool list_exists(int list)
{
    return list >= 0 && list < 16 && vantry_list[list].buffer;
}

void favourites_path(char *out)
{
    kesh_prefix_with_appdata_path("favourites.txt", out);
}

// Copies at most 127 characters of text (n of them at most) into a field.
void copy_field(char *field, const char *text, size_t n)
{
    n = std::min<size_t>(n, 127);
    size_t i = 0;
    for (; i < n && text[i]; i++)
        field[i] = text[i];
    field[i] = 0;
}

// A decimal number with an optional sign after leading blanks, saturating
// at the 32-bit bounds; 0 without digits.
int read_decimal(const char *p, const char *end)
{
    while (p < end && (*p == ' ' || *p == '\t'))
        p++;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+'))
        negative = *p++ == '-';
    int64_t n = 0;
    for (; p < end && *p >= '0' && *p <= '9'; p++)
        n = std::min<int64_t>(n * 10 + (*p - '0'), (int64_t)INT32_MAX + 1);
    n = negative ? -n : std::min<int64_t>(n, INT32_MAX);
    return (int)n;
}

// One "|" line of the favourites file (without its line end) as a new item
// of the list, kept unless it matches an earlier one.
void read_favourite_line(int list, const char *line, const char *end)
{
    const char *field[6];
    size_t length[6];
    const char *p = line + 1;
    for (int f = 0; f < 6; f++) {
        const char *bar = std::find(p, end, '|');
        field[f] = p;
        length[f] = (size_t)(bar - p);
        p = bar < end ? bar + 1 : end;
    }
    VantryItem *item = add_vantry_item(list, 0);
    if (!item)
        return;
    item->kind = VANTRY_CART;
    copy_field(item->lid, field[0], length[0]);
    copy_field(item->mid, field[1], length[1]);
    item->catsub = read_decimal(field[2], field[2] + length[2]);
    copy_field(item->author, field[3], length[3]);
    copy_field(item->path, field[4], length[4]);
    copy_field(item->title, field[5], length[5]);
    sanitise_vantry_item(item);
    int last = vantry_list[list].count - 1;
    VantryItem *kept = get_vantry_item(list, last);
    if (find_item_index(list, kept->lid, kept->path) == last)
        kept->icon = get_icon_for_item(kept);
    else
        remove_vantry_item(list, last);
}

// A path that would split its favourites line: "|" or a control byte.
bool splits_line(const char *text)
{
    for (const char *p = text; *p; p++)
        if (*p == '|' || (unsigned char)*p < 32 || *p == 127)
            return true;
    return false;
}

}  // namespace

// ---- lists ----

void vantry_init()
{
    running_item = VantryItem{};
    kesh_debug("vantry_init\n");
    vantry_build_lists();
}

void vantry_build_lists()
{
    if (vantry_lists)
        return;
    vantry_lists = 8;
    for (VantryList &l : vantry_list)
        l = VantryList{};
    for (int i = 0; i < 8; i++) {
        VantryList &l = vantry_list[i];
        l.buffer = kesh_create_buffer((int)sizeof(VantryItem));
        l.icon = app.kiosk_icons ? 178 : 187 + i;
        std::snprintf(l.title, sizeof l.title, "%s", list_setup[i].title);
        l.short_name = list_setup[i].short_name;
        std::snprintf(l.query, sizeof l.query, "%s", list_setup[i].query);
    }
    char path[1024];
    favourites_path(path);
    populate_vantry_list_from_text_file(VANTRY_FAVOURITES, path);
    for (int i = 2; i < 8; i++) {
        char name[64];
        std::snprintf(name, sizeof name, "bbs/%s.pip.png", list_setup[i].short_name);
        kesh_prefix_with_appdata_path(name, path);
        populate_vantry_list_from_png_file(i, path, 0);
    }
}

void vantry_free_lists()
{
    for (VantryList &l : vantry_list) {
        if (l.buffer) {
            clear_vantry_list((int)(&l - vantry_list));
            kesh_destroy_buffer(l.buffer);
        }
        l = VantryList{};
    }
    vantry_lists = 0;
    list_index = 0;
}

VantryItem *add_vantry_item(int list, int before_carts)
{
    if (!list_exists(list))
        return nullptr;
    VantryList &l = vantry_list[list];
    int bytes = (l.count + 1) * (int)sizeof(VantryItem);
    if (l.buffer->capacity < bytes && kesh_allocate_buffer_size(l.buffer, bytes))
        return nullptr;
    l.items = (VantryItem *)l.buffer->data;
    int at = l.count;
    if (before_carts) {
        for (int i = 0; i < l.count; i++)
            if (l.items[i].kind == VANTRY_CART) {
                at = i;
                break;
            }
    }
    std::memmove(&l.items[at + 1], &l.items[at], (size_t)(l.count - at) * sizeof(VantryItem));
    l.items[at] = VantryItem{};
    l.count++;
    l.buffer->size = bytes;
    return &l.items[at];
}

VantryItem *get_vantry_item(int list, int index)
{
    if (!list_exists(list) || index < 0 || index >= vantry_list[list].count) {
        dummy_vantry_item = VantryItem{};
        return &dummy_vantry_item;
    }
    return &vantry_list[list].items[index];
}

void remove_vantry_item(int list, int index)
{
    if (!list_exists(list) || index < 0 || index >= vantry_list[list].count)
        return;
    VantryList &l = vantry_list[list];
    kesh_destroy_bitmap(l.items[index].label);
    std::memmove(&l.items[index], &l.items[index + 1],
                 (size_t)(l.count - index - 1) * sizeof(VantryItem));
    l.count--;
    l.buffer->size = l.count * (int)sizeof(VantryItem);
}

int item_matches(const VantryItem *item, const char *lid, const char *path)
{
    if (lid && lid[0] && !std::strcmp(lid, item->lid))
        return 1;
    return path && path[0] && !item->lid[0] && !item->mid[0] && !std::strcmp(path, item->path);
}

int find_item_index(int list, const char *lid, const char *path)
{
    if (!list_exists(list))
        return -1;
    for (int i = 0; i < vantry_list[list].count; i++)
        if (item_matches(&vantry_list[list].items[i], lid, path))
            return i;
    return -1;
}

void clear_vantry_list(int list)
{
    if (!list_exists(list))
        return;
    VantryList &l = vantry_list[list];
    for (int i = 0; i < l.count; i++) {
        kesh_destroy_bitmap(l.items[i].label);
        l.items[i].label = nullptr;
    }
    l.count = 0;
    l.buffer->size = 0;
}

void update_list_favourites(int list)
{
    if (list == VANTRY_FAVOURITES || !list_exists(list))
        return;
    for (int i = 0; i < vantry_list[list].count; i++) {
        VantryItem &it = vantry_list[list].items[i];
        it.favourite = find_item_index(VANTRY_FAVOURITES, it.lid, it.path) >= 0;
    }
}

void validate_current_list()
{
    if (!list_exists(list_index))
        return;
    VantryList &l = vantry_list[list_index];
    l.cursor = std::clamp(l.cursor, 0, std::max(l.count - 1, 0));
}

int get_icon_for_item(const VantryItem *item)
{
    if (item->kind != VANTRY_CART)
        return item->icon;
    if (item->lid[0] || item->mid[0])
        return 176;
    return kesh_strcasestr(item->path, ".png") ? 180 : 177;
}

// ---- favourites ----

int is_favourite(const char *lid, const char *path)
{
    vantry_build_lists();
    return find_item_index(VANTRY_FAVOURITES, lid, path) >= 0;
}

int save_vantry_favourites()
{
    vantry_build_lists();
    char path[1024];
    favourites_path(path);
    return save_vantry_list_to_file(VANTRY_FAVOURITES, path);
}

void reload_favourites()
{
    vantry_build_lists();
    char path[1024];
    favourites_path(path);
    populate_vantry_list_from_text_file(VANTRY_FAVOURITES, path);
}

void populate_vantry_list_from_stream(int list, KeshStream *s)
{
    if (!s || !list_exists(list))
        return;
    kesh_fseek(s, 0, SEEK_SET);
    std::vector<char> text;
    char block[4096];
    int n;
    while ((n = kesh_fread(block, 1, (int)sizeof block, s)) > 0)
        text.insert(text.end(), block, block + n);
    const char *p = text.data(), *end = p + text.size();
    while (p < end) {
        const char *line_end = std::find(p, end, '\n');
        const char *e = line_end;
        if (e > p && e[-1] == '\r')
            e--;
        if (p < e && *p == '|')
            read_favourite_line(list, p, e);
        p = line_end < end ? line_end + 1 : end;
    }
}

int populate_vantry_list_from_text_file(int list, const char *path)
{
    KeshStream *s = kesh_fopen(path, "rb");
    if (!s) {
        kesh_debugf("could not load favourites file: %s\n", path);
        return 1;
    }
    populate_vantry_list_from_stream(list, s);
    kesh_fclose(s);
    return 0;
}

int save_vantry_list_to_file(int list, const char *path)
{
    if (!list_exists(list))
        return 1;
    KeshStream *s = kesh_fopen_atomic(path);
    if (!s)
        return 1;
    for (int i = 0; i < vantry_list[list].count; i++) {
        const VantryItem &it = vantry_list[list].items[i];
        if (it.kind != VANTRY_CART)
            continue;
        if (splits_line(it.path)) {
            kesh_debugf("favourites: left out a file name holding '|' or a control byte: %s\n",
                        it.title);
            continue;
        }
        char line[1024];
        int n = std::snprintf(line, sizeof line, "|%-20s |%-20s |%-6d |%-16s |%-20s |%s\n", it.lid,
                              it.mid, (int)it.catsub, it.author, it.path, it.title);
        kesh_fwrite(line, 1, std::min(n, (int)sizeof line - 1), s);
    }
    return kesh_fclose_atomic(s);
}

VantryItem *vantry_toggle_favourite_0(const char *lid, const char *path)
{
    vantry_build_lists();
    // Neither lid nor path: nothing that a favourite could keep.
    if ((!lid || !lid[0]) && (!path || !path[0]))
        return nullptr;
    int at = find_item_index(VANTRY_FAVOURITES, lid, path);
    if (at >= 0) {
        remove_vantry_item(VANTRY_FAVOURITES, at);
        return nullptr;
    }
    VantryItem *item = add_vantry_item(VANTRY_FAVOURITES, 1);
    if (!item)
        return nullptr;
    item->kind = VANTRY_CART;
    vantry_set_id(item->lid, lid ? lid : "");
    if (path && path[0]) {
        copy_field(item->path, path, std::strlen(path));
        if (!item->title[0])
            get_title_from_filename(item, path);
    }
    return item;
}

void vantry_toggle_favourite()
{
    vantry_build_lists();
    VantryItem current = *get_vantry_item(list_index, vantry_list[list_index].cursor);
    if (current.kind != VANTRY_CART)
        return;
    if (VantryItem *added = vantry_toggle_favourite_0(current.lid, current.path)) {
        *added = current;
        added->label = nullptr;
        if (current.label && (added->label = kesh_create_bitmap(128, 128, 8)))
            kesh_blit(current.label, added->label, 0, 0, 0, 0, 128, 128);
        if (added->lid[0])
            save_bbs_cart_label(added);
        extract_label_palette(added);
    }
    validate_current_list();
    update_list_favourites(list_index);
    save_vantry_favourites();
}

void vantry_toggle_favourite_ingame(const char *lid, const char *path)
{
    VantryItem *added = vantry_toggle_favourite_0(lid, path);
    // The running item's fields only when they are of this cart.
    if (added && added->lid[0] && !std::strcmp(running_item.lid, added->lid)) {
        *added = running_item;
        added->label = nullptr;
        added->kind = VANTRY_CART;
        added->favourite = 0;
    }
    save_vantry_favourites();
}

// ---- local folder ----

int compare_alphabetical(const VantryItem *a, const VantryItem *b)
{
    bool fa = a->kind == VANTRY_FOLDER, fb = b->kind == VANTRY_FOLDER;
    if (fa != fb)
        return fa ? -1 : 1;
    if (int c = std::strcmp(a->title, b->title))
        return c;
    return a > b ? -1 : a < b ? 1 : 0;
}

void populate_vantry_list_from_directory(int list, const char *folder)
{
    if (!list_exists(list))
        return;
    vantry_list[list].entry_flag = 0;
    if (folder[0]) {
        VantryItem *up = add_vantry_item(list, 0);
        if (up) {
            up->icon = 185;
            up->kind = VANTRY_FOLDER;
            std::strcpy(up->title, "..");
        }
    }
    char where[1024];
    if (std::snprintf(where, sizeof where, "%s%s", pstate.root_path, folder) < (int)sizeof where) {
        KeshFind find;
        for (int r = kesh_find_first(where, "*", &find, 0x4000 | 0x8000); r == 0;
             r = kesh_find_next(&find)) {
            bool is_folder = find.mode & 0x4000;
            if (find.name[0] == '.' || (!is_folder && !kesh_strcasestr(find.name, ".vt")))
                continue;
            char path[1024];
            // A longer path cut to its field would name another file.
            if (std::snprintf(path, sizeof path, "%s%s", folder, find.name) > 127)
                continue;
            VantryItem *item = add_vantry_item(list, 0);
            if (!item)
                break;
            std::strcpy(item->path, path);
            item->kind = VANTRY_CART;
            if (is_folder) {
                item->icon = 181;
                item->kind = VANTRY_FOLDER;
                copy_field(item->title, find.name, sizeof find.name);
            } else {
                get_title_from_filename(item, find.name);
            }
        }
        kesh_find_close(&find);
    }
    VantryList &l = vantry_list[list];
    std::vector<int> order(l.count);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        return compare_alphabetical(&l.items[a], &l.items[b]) < 0;
    });
    std::vector<VantryItem> sorted(l.count);
    for (int i = 0; i < l.count; i++)
        sorted[i] = l.items[order[i]];
    std::copy(sorted.begin(), sorted.end(), l.items);
    update_list_favourites(list);
}

// ---- screens ----

void vantry_update()
{
    voleta_stand_in_called("vantry_update");
}

void vantry_draw()
{
    voleta_stand_in_called("vantry_draw");
}

void vantry_enter()
{
    voleta_stand_in_called("vantry_enter");
}

void action_current_vantry_item()
{
    voleta_stand_in_called("action_current_vantry_item");
}
