// The cartridge browser's lists: items, favourites and the local folder.
#include "player/vantry.h"

#include "cart/capture.h"
#include "cart/files.h"
#include "cart/state.h"
#include "console/buttons.h"
#include "console/console_print.h"
#include "console/messages.h"
#include "console/print.h"
#include "console/state.h"
#include "editors/editor.h"
#include "framework/blit.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/kesh.h"
#include "framework/mem.h"
#include "framework/platform/fetch.h"
#include "framework/platform/keys0.h"
#include "framework/platform/p_common.h"
#include "framework/platform/video.h"
#include "framework/pod.h"
#include "framework/string.h"
#include "framework/text.h"
#include "player/download.h"
#include "player/state.h"
#include "player/vantry_data.h"
#include "player/vantry_page.h"
#include "runtime/command_line.h"
#include "runtime/program.h"
#include "runtime/state.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

// Only the first 8 of the 16 records are given buffers by vantry_build_lists, and list_exists is
// false for the rest.
VantryList vantry_list[16];
// 0 until vantry_build_lists runs and again after vantry_free_lists, 8 in between; it also serves
// as the built flag.
int vantry_lists;
int list_index;
// The cart item acted on last, copied with its label pointer cleared, because the list keeps
// ownership of the bitmap.
VantryItem running_item;
// Returned for any index out of range. It is zeroed on each such call, so writes to it are lost.
VantryItem dummy_vantry_item;

namespace {

struct ListSetup {
    const char *short_name;
    const char *title;
    const char *query;
};

// The index is the list's number. The query is copied into the list and later passed to
// download_list; the local and search lists start with none.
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
    // A list exists only inside the table and once its buffer has been made.
    return list >= 0 && list < 16 && vantry_list[list].buffer;
}

void favourites_path(char *out)
{
    kesh_prefix_with_appdata_path("favourites.txt", out);
}

// Copies at most 127 characters of text (n of them at most) into a field.
void copy_field(char *field, const char *text, size_t n)
{
    // The field must hold 128 bytes: with n capped at 127, the terminator lands at field[127] at
    // most.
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
    // Missing fields come out empty: "|abc|def" fills fields 0 and 1 and leaves the other four at
    // the line's end with length 0.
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
    // The new item is last, and find_item_index returns the first match. Only when that match is
    // the new item itself is there no earlier copy, so it is kept and given its icon; otherwise it
    // is removed.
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
    // "|" would split the field and a control byte could split the line, so neither could be read
    // back the same.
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
    // The lists are built once; later calls do nothing until vantry_free_lists sets vantry_lists
    // back to 0.
    if (vantry_lists)
        return;
    vantry_lists = 8;
    for (VantryList &l : vantry_list)
        l = VantryList{};
    for (int i = 0; i < 8; i++) {
        VantryList &l = vantry_list[i];
        l.buffer = kesh_create_buffer((int)sizeof(VantryItem));
        // With kiosk icons every list shows 178; otherwise list i shows 187 + i.
        l.icon = app.kiosk_icons ? 178 : 187 + i;
        std::snprintf(l.title, sizeof l.title, "%s", list_setup[i].title);
        l.short_name = list_setup[i].short_name;
        std::snprintf(l.query, sizeof l.query, "%s", list_setup[i].query);
    }
    char path[1024];
    favourites_path(path);
    populate_vantry_list_from_text_file(VANTRY_FAVOURITES, path);
    // Lists 2 to 7 load from an image named after their short name, for example bbs/new.pip.png
    // under appdata for list 2. Favourites come from the text file instead.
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
            // Clearing first destroys every item's label, and only then is the buffer itself
            // freed.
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
    // The buffer grows only when its capacity is short of count + 1 items; a nonzero result from
    // the allocation means failure, and the list is left unchanged.
    int bytes = (l.count + 1) * (int)sizeof(VantryItem);
    if (l.buffer->capacity < bytes && kesh_allocate_buffer_size(l.buffer, bytes))
        return nullptr;
    // items is read again after growing, since the buffer's data may move; a pointer returned by
    // an earlier call may no longer point into it.
    l.items = (VantryItem *)l.buffer->data;
    int at = l.count;
    // With before_carts, the new item goes ahead of the first cart and behind the entries before
    // it: [search, cartA] becomes [search, new, cartA]. With no cart in the list, it is appended.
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
    // Never null: an index out of range gets the dummy item, so callers can read fields without a
    // check.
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
    // Each item owns its label, so the bitmap is destroyed before the item is shifted over.
    kesh_destroy_bitmap(l.items[index].label);
    std::memmove(&l.items[index], &l.items[index + 1],
                 (size_t)(l.count - index - 1) * sizeof(VantryItem));
    l.count--;
    l.buffer->size = l.count * (int)sizeof(VantryItem);
}

int item_matches(const VantryItem *item, const char *lid, const char *path)
{
    // A lid match wins. A path matches only items with neither lid nor mid, and an empty lid or
    // path never matches.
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
    // Labels are freed, but the buffer keeps its capacity for the next fill.
    for (int i = 0; i < l.count; i++) {
        kesh_destroy_bitmap(l.items[i].label);
        l.items[i].label = nullptr;
    }
    l.count = 0;
    l.buffer->size = 0;
}

void update_list_favourites(int list)
{
    // The favourites list is skipped; in every other list, each item's flag is set by a lookup in
    // favourites.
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
    // The cursor is kept within 0 to count - 1, and at 0 for an empty list.
    l.cursor = std::clamp(l.cursor, 0, std::max(l.count - 1, 0));
}

int get_icon_for_item(const VantryItem *item)
{
    if (item->kind != VANTRY_CART)
        return item->icon;
    // Board carts (lid or mid) get 176, local files whose path contains ".png" get 180, and other
    // files get 177.
    if (item->lid[0] || item->mid[0])
        return 176;
    return kesh_strcasestr(item->path, ".png") ? 180 : 177;
}

// ---- favourites ----

int is_favourite(const char *lid, const char *path)
{
    // Built on demand, so these calls work before the browser is entered.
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
    // The whole stream is read from its start into memory. Lines end at "\n", a "\r" before it is
    // dropped, and only lines starting with "|" are read.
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
        // Items are added to what the list already holds. A reload keeps the current entries, and
        // read_favourite_line drops lines that match them.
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
    // Written to a file that kesh_fclose_atomic completes, and its result is returned. Only cart
    // items are saved.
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
        // The padding does not affect reading catsub: read_decimal skips leading blanks and stops
        // at the first space, so "|12    |" reads back as 12.
        int n = std::snprintf(line, sizeof line, "|%-20s |%-20s |%-6d |%-16s |%-20s |%s\n", it.lid,
                              it.mid, (int)it.catsub, it.author, it.path, it.title);
        // snprintf returns the full length; the write is capped at the 1023 bytes the buffer
        // holds.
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
    // A cart already in favourites is removed and null is returned. A null result therefore means
    // removed, or that the item could not be added.
    int at = find_item_index(VANTRY_FAVOURITES, lid, path);
    if (at >= 0) {
        remove_vantry_item(VANTRY_FAVOURITES, at);
        return nullptr;
    }
    // New favourites go ahead of the carts, so they come first among them.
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
    // Copied by value, so it stays valid while favourites change and the list is saved.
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
    // A removal made while viewing favourites shrinks the list, so the cursor is clamped and the
    // flags are refreshed before the file is saved.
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
    // Saved after a removal as well as after an addition.
    save_vantry_favourites();
}

// ---- local folder ----

int compare_alphabetical(const VantryItem *a, const VantryItem *b)
{
    // Folders come first, then titles by strcmp. ".." sorts ahead of most names, since "." is
    // below letters and digits.
    bool fa = a->kind == VANTRY_FOLDER, fb = b->kind == VANTRY_FOLDER;
    if (fa != fb)
        return fa ? -1 : 1;
    if (int c = std::strcmp(a->title, b->title))
        return c;
    // Ties break by address: the later item in the array comes first.
    return a > b ? -1 : a < b ? 1 : 0;
}

void populate_vantry_list_from_directory(int list, const char *folder)
{
    if (!list_exists(list))
        return;
    vantry_list[list].entry_flag = 0;
    // ".." is added only below the root, when folder is not empty.
    if (folder[0]) {
        VantryItem *up = add_vantry_item(list, 0);
        if (up) {
            up->icon = 185;
            up->kind = VANTRY_FOLDER;
            std::strcpy(up->title, "..");
        }
    }
    char where[1024];
    if (std::snprintf(where, sizeof where, "%s%s", pcart.root_path, folder) < (int)sizeof where) {
        KeshFind find;
        for (int r = kesh_find_first(where, "*", &find, 0x4000 | 0x8000); r == 0;
             r = kesh_find_next(&find)) {
            bool is_folder = find.mode & 0x4000;
            // Names starting with "." are skipped, as are files whose name lacks ".vt"; folders
            // are kept whatever their name.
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
            // A folder keeps its path and shows its own name as its title.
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
    // Sorting indices leaves every item at its address while the comparison's address tie-break
    // runs, then the copy writes the sorted order back.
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

VantryCartMenu cart_menu;
// The exit menu has three entries: 0 quits, 1 leaves for the console, and 2 closes the menu.
int exit_menu_open, exit_menu_selection;
KeshBitmap *vantry_screen_copy;

namespace {

// A space then letters and digits, 37 characters to match WHEEL_SIZE. The wheel steps through them
// in this order.
constexpr char WHEEL[] = " abcdefghijklmnopqrstuvwxyz0123456789";
constexpr int WHEEL_SIZE = 37;
// Search texts hold at most 22 characters; search_text must hold SEARCH_MAX + 1 bytes.
constexpr int SEARCH_MAX = 22;
constexpr int ITEM_POINTER = 245;

VantryList &current_list()
{
    // list_index is set from keys and menus: never a record outside the table.
    return vantry_list[std::clamp(list_index, 0, (int)(sizeof vantry_list / sizeof vantry_list[0]) - 1)];
}

// A key pressed now (or repeating).
bool key_new(int scancode)
{
    return keshkey[scancode] == 3;
}

// Player 0's button pressed now (or repeating).
bool button_new(int b)
{
    return pstate.button_btnp[0][b] != 0;
}

bool download_running()
{
    // Every state from DOWNLOAD_RUNNING upward counts as running.
    return prun.download_state >= DOWNLOAD_RUNNING;
}

void leave_browser()
{
    prun.sub_mode = SUB_MODE_NONE;
    update_window_title();
    reset_runtime_state();
}

void add_menu_entry(const char *text, int action)
{
    // A menu holds 8 entries at most; later ones are dropped, and each text is cut to its field.
    if (cart_menu.count >= 8)
        return;
    cart_menu.action[cart_menu.count] = action;
    std::snprintf(cart_menu.text[cart_menu.count], sizeof cart_menu.text[0], "%s", text);
    cart_menu.count++;
}

// Going back one level: menu 1 closes, menus 4 and 5 return to menu 1.
void cart_menu_back()
{
    // Menus other than 1, 4 and 5 are rebuilt in place, which puts the selection back at 0.
    if (cart_menu.menu == 1)
        cart_menu.menu = 0;
    else if (cart_menu.menu == 4 || cart_menu.menu == 5)
        generate_cart_menu(1);
    else if (cart_menu.menu)
        generate_cart_menu(cart_menu.menu);
}

// The search of list 7 for a text made from the current cart.
void search_for(const char *prefix, const char *text)
{
    // Joined before the list is written (the text may lie in a list's
    // record), then cut to what a search holds.
    std::string search = std::string(prefix) + text;
    // For example, "thread:" and a 20-character lid make 27 characters, cut to the first 22.
    search.resize(std::min(search.size(), (size_t)SEARCH_MAX));
    VantryList &l = vantry_list[VANTRY_SEARCH_LIST];
    std::memcpy(l.search_text, search.c_str(), search.size() + 1);
    l.search_text[SEARCH_MAX] = 0;
    l.search_cursor = (int32_t)std::strlen(l.search_text);
    // list_index must be set before initiate_search, which works on current_list().
    list_index = VANTRY_SEARCH_LIST;
    update_list_favourites(list_index);
    validate_current_list();
    initiate_search();
}

void insert_search_char(VantryList &l, int ch)
{
    // At 22 characters the insert is dropped. The memmove carries the terminator too: "ab" with
    // the cursor at 1 and "x" gives "axb" with the cursor at 2.
    size_t n = strnlen(l.search_text, sizeof l.search_text - 1);
    if (n >= (size_t)SEARCH_MAX)
        return;
    size_t at = (size_t)std::clamp(l.search_cursor, 0, (int)n);
    std::memmove(l.search_text + at + 1, l.search_text + at, n - at + 1);
    l.search_text[at] = (char)ch;
    l.search_cursor = (int32_t)at + 1;
}

void delete_search_char(VantryList &l, bool at_cursor)
{
    int n = (int)std::strlen(l.search_text);
    if (l.search_cursor <= 0)
        return;
    // Delete removes the character under the cursor and leaves the cursor where it is; backspace
    // removes the one before it and moves the cursor left. Both do nothing at position 0.
    int at = at_cursor ? l.search_cursor : l.search_cursor - 1;
    if (at >= n)
        return;
    std::memmove(l.search_text + at, l.search_text + at + 1, (size_t)(n - at));
    if (!at_cursor)
        l.search_cursor--;
}

// Moves the cursor a whole list page or to an end.
void page_keys(VantryList &l)
{
    int c = l.cursor;
    // These keys are read while held, not only when newly pressed, so each call moves the cursor
    // again; bound keys are left to the cart.
    if (keshkey[SCANCODE_PAGEUP] && !is_key_bound(SCANCODE_PAGEUP))
        c -= 6;
    if (keshkey[SCANCODE_PAGEDOWN] && !is_key_bound(SCANCODE_PAGEDOWN))
        c += 6;
    if (keshkey[SCANCODE_HOME])
        c = 0;
    if (keshkey[SCANCODE_END])
        c = l.count - 1;
    // End on an empty list gives -1, and the clamp brings it back to 0.
    l.cursor = std::clamp(c, 0, std::max(l.count, 1) - 1);
}

// A folder's path below the root, with "/" at its end ("" for the root
// itself); false when it lies outside the root or the names are too long.
bool folder_below_root(const char *title, char *out, size_t size)
{
    char root[PATH_MAX], joined[PATH_MAX], resolved[PATH_MAX];
    // Both the root and the joined path are resolved through realpath, so ".." and links are
    // followed, and a path that does not exist is refused.
    if (!realpath(pcart.root_path, root))
        return false;
    int n = std::snprintf(joined, sizeof joined, "%s%s%s/", pcart.root_path, pcart.current_dir,
                          title);
    if (n < 0 || n >= (int)sizeof joined || !realpath(joined, resolved))
        return false;
    size_t r = std::strlen(root);
    bool root_is_slash = r == 1;
    if (std::strcmp(resolved, root) == 0) {
        out[0] = 0;
        return true;
    }
    // The check needs a boundary after the root: with root /carts, /carts2/x matches as a prefix
    // but has "2" where "/" must be, so it is refused. A root of "/" needs no boundary.
    if (std::strncmp(resolved, root, r) || (!root_is_slash && resolved[r] != '/'))
        return false;
    const char *below = resolved + r + (root_is_slash ? 0 : 1);
    n = std::snprintf(out, size, "%s/", below);
    return n > 0 && n < (int)size;
}

}  // namespace

void vantry_enter()
{
    if (!vantry_lists)
        vantry_init();
    // The local list is read again from the current folder on every entry.
    clear_vantry_list(0);
    populate_vantry_list_from_directory(0, pcart.current_dir);
    if (app.kiosk_icons)
        list_index = VANTRY_FAVOURITES;
    validate_current_list();
    update_list_favourites(list_index);
    exit_menu_open = 0;
    prun.sub_mode = SUB_MODE_BROWSER;
}

void vantry_update() {}

void vantry_draw() {}

void reset_vantry_animation()
{
    kesh_get_time();
}

int vantry_entering_text()
{
    // 0 when the lists are not built.
    return vantry_lists ? current_list().text_entry : 0;
}

void vantry_cancel_text_entry()
{
    if (!vantry_lists)
        return;
    current_list().text_entry = 0;
    current_list().search_text[0] = 0;
}

void initiate_search()
{
    VantryList &l = current_list();
    // Formatted from a copy: the compiler cannot tell the list's own fields
    // apart from the ones written.
    char text[sizeof l.search_text];
    std::memcpy(text, l.search_text, sizeof text);
    text[sizeof text - 1] = 0;
    // A search always downloads from the start of its results.
    std::snprintf(l.query, sizeof l.query, "cat=7&search=%s&max=32", text);
    download_list(l.short_name, l.query, 0);
    std::snprintf(l.title, sizeof l.title, "%.*s", (int)sizeof l.title - 1, text);  // cut to fit
    l.text_entry = 0;
    block_buttons();
}

void move_search_cursor(int delta)
{
    VantryList &l = current_list();
    int n = (int)std::strlen(l.search_text);
    // Moving right past the end appends a space while the text is under 21 characters, so the
    // cursor lands on a new slot: "ab" with the cursor at 2 becomes "ab " with the cursor at 3.
    if (delta == 1 && l.search_cursor >= n && n < 21) {
        l.search_text[n++] = ' ';
        l.search_text[n] = 0;
    }
    l.search_cursor = std::clamp(l.search_cursor + delta, 0, n);
}

void spin_letter_wheel(int delta)
{
    VantryList &l = current_list();
    int n = (int)std::strlen(l.search_text);
    int at = std::clamp(l.search_cursor, 0, n);
    // At the end, a new character is appended: "a" when spinning down, "9" when spinning up,
    // unless 22 are already there.
    if (at >= n) {
        if (at >= SEARCH_MAX)
            return;
        l.search_text[at] = delta <= 0 ? 'a' : '9';
        l.search_text[at + 1] = 0;
        return;
    }
    const char *found = l.search_text[at] ? std::strchr(WHEEL, l.search_text[at]) : nullptr;
    int i = found ? (int)(found - WHEEL) : -1;
    // Steps by -delta and wraps: "a" (index 1) spun up becomes " ", and "9" (index 36) spun down
    // becomes " ". A character not on the wheel starts from -1, giving " " or "8".
    l.search_text[at] = WHEEL[((i - delta) % WHEEL_SIZE + WHEEL_SIZE) % WHEEL_SIZE];
}

void vantry_keypress(int ch)
{
    if (!vantry_lists)
        return;
    VantryList &l = current_list();
    if (l.text_entry) {
        // Entry state 1 picks a mode from the first input: up or down chooses the wheel (3), and
        // Enter or a typed character chooses typing (2).
        if (l.text_entry == 1) {
            if (key_new(SCANCODE_UP) || key_new(SCANCODE_DOWN))
                l.text_entry = 3;
            else if (ch == 13 || (ch != 127 && is_input_char(ch)))
                l.text_entry = 2;
        }
        // ch is -1 when the call carries no character, and then only the arrow and Delete keys
        // act.
        if (ch == -1) {
            if (key_new(SCANCODE_LEFT))
                move_search_cursor(-1);
            if (key_new(SCANCODE_RIGHT))
                move_search_cursor(1);
        } else if (ch == 27) {
            l.text_entry = 0;
            return;
        }
        if (l.text_entry == 2) {
            bool del = ch == -1 && key_new(SCANCODE_DELETE);
            if (ch == 8 || ch == 127 || del)
                delete_search_char(l, del);
            else if (ch == 13)
                initiate_search();
            else if (ch >= 0 && is_input_char(ch))
                insert_search_char(l, ch);
        } else if (l.text_entry == 3) {
            if (button_new(2))
                spin_letter_wheel(-1);
            if (button_new(3))
                spin_letter_wheel(1);
            if (button_new(4) || button_new(5)) {
                initiate_search();
            } else if (button_new(6)) {
                l.text_entry = 0;
                show_message("cancelled", 1400);
            }
        }
        return;
    }
    // Escape does the first of these that applies: cancel the download, step back in the menu,
    // leave the browser, or in kiosk mode toggle the exit menu.
    if (ch == 27) {
        if (download_running())
            cancel_download("download cancelled");
        else if (cart_menu.menu)
            cart_menu_back();
        else if (!app.kiosk)
            leave_browser();
        else
            exit_menu_open = !exit_menu_open, exit_menu_selection = 0;
        return;
    }
    if (exit_menu_open)
        return;
    if (ch == 'f' && list_index != VANTRY_FAVOURITES && !is_key_bound(SCANCODE_F))
        vantry_toggle_favourite();
    bool del = keshkey[SCANCODE_DELETE] && !is_key_bound(SCANCODE_DELETE);
    // Backspace or Delete removes the current item from favourites, but only on that list and with
    // no cart menu open.
    if ((ch == 8 || ch == 127 || del) && list_index == VANTRY_FAVOURITES && !cart_menu.menu)
        vantry_toggle_favourite();
    page_keys(l);
}

void vantry_controls()
{
    if (!vantry_lists)
        return;
    VantryList &l = current_list();
    if (app.kiosk && exit_menu_open) {
        if (button_new(2))
            exit_menu_selection = (exit_menu_selection + 2) % 3;
        if (button_new(3))
            exit_menu_selection = (exit_menu_selection + 1) % 3;
        if (button_new(4) || button_new(5) || button_new(6)) {
            if (exit_menu_selection == 0) {
                kesh_quit = 1;
            } else if (exit_menu_selection == 1) {
                print_vantry_exit_message();
                leave_browser();
                keshkey_buffer_pos = 0;
                exit_menu_open = 0;
            } else {
                exit_menu_open = 0;
            }
        }
        return;
    }
    if (l.text_entry) {
        if (button_pressed_nok(6, 0)) {
            l.text_entry = 0;
            show_message("cancelled", 1000);
        } else if (button_pressed_nok(4, 0) || button_pressed_nok(5, 0)) {
            initiate_search();
        } else {
            if (button_pressed_nok(2, 0))
                spin_letter_wheel(-1);
            if (button_pressed_nok(3, 0))
                spin_letter_wheel(1);
            if (button_pressed_nok(0, 0))
                move_search_cursor(-1);
            if (button_pressed_nok(1, 0))
                move_search_cursor(1);
        }
        return;
    }
    if (download_running()) {
        if (button_new(6))
            cancel_download("download cancelled");
        return;
    }
    if (cart_menu.menu) {
        // Moving past either end, or pressing button 0 or 1, steps back a menu. With 5 entries and
        // selection 4, moving down goes back.
        int sel = cart_menu.selection + (button_new(3) ? 1 : 0) - (button_new(2) ? 1 : 0);
        if (sel < 0 || sel >= cart_menu.count || button_new(0) || button_new(1))
            cart_menu_back();
        else
            cart_menu.selection = sel;
        // Rebuilding a menu can leave a selection from before, so it is wrapped into the new
        // count.
        if (cart_menu.menu && cart_menu.count)
            cart_menu.selection = (cart_menu.selection % cart_menu.count + cart_menu.count) %
                                  cart_menu.count;
        if (cart_menu.menu && (button_new(4) || button_new(5) || button_new(6)))
            process_cart_menu_action(cart_menu.action[cart_menu.selection]);
        return;
    }
    bool moved = false;
    if (button_new(2))
        l.cursor--, moved = true;
    if (button_new(3))
        l.cursor++, moved = true;
    if (app.kiosk_icons) {
        list_index = VANTRY_FAVOURITES;
    } else if (button_new(0) || button_new(1)) {
        // Adding 7 modulo 8 steps back one list with wraparound: list 0 goes to 7.
        list_index = (list_index + (button_new(1) ? 1 : 7)) % 8;
        update_list_favourites(list_index);
        moved = true;
    }
    if (moved || button_new(0) || button_new(1))
        validate_current_list();
    VantryItem *item = get_vantry_item(list_index, current_list().cursor);
    // With kiosk icons, button 6 acts on the item directly instead of opening its menu.
    if (button_new(6) && item->kind == VANTRY_CART && !app.kiosk_icons)
        generate_cart_menu(1);
    else if (button_new(4) || button_new(5) || button_new(6))
        action_current_vantry_item();
}

void action_current_vantry_item()
{
    if (!vantry_lists)
        return;
    VantryList &l = current_list();
    if (l.cursor < 0 || l.cursor >= l.count)
        return;
    // A copy, because a folder clears this very list before the item's fields would be read.
    VantryItem item = l.items[l.cursor];
    switch (item.kind) {
    case VANTRY_FOLDER: {
        char below[1024];
        // A folder outside the root, or one that does not resolve, is ignored.
        if (!folder_below_root(item.title, below, sizeof below))
            return;
        std::snprintf(pcart.current_dir, sizeof pcart.current_dir, "%s", below);
        clear_vantry_list(list_index);
        populate_vantry_list_from_directory(list_index, pcart.current_dir);
        l.cursor = 0;
        l.scroll = 0;
        break;
    }
    case VANTRY_CART:
        running_item = item;
        running_item.label = nullptr;
        if (item.lid[0]) {
            // A board cart is downloaded when it has no cached file or the cached one fails to
            // load. After a load, the info is fetched only when update checks are on.
            const char *cached = get_bbs_cart_filename(item.lid);
            if (!cached[0] || load_working_cart(cached) != 0)
                download_bbs_cart(item.lid);
            else if (app.check_for_cart_updates)
                download_bbs_nfo(item.lid, 1);
        } else {
            char path[2048];
            std::snprintf(path, sizeof path, "%s%s", pcart.root_path, item.path);
            bool loaded = load_working_cart(path) == 0;
            // A local file that is a board cart also gets its info fetched, with 2 in place of the
            // 1 used above.
            if (is_bbs_cart_file(path))
                download_bbs_nfo(get_lid_from_filename(path), 2);
            if (!loaded)
                show_message("could not load", 1500);
        }
        break;
    case VANTRY_UPDATE:
        download_list(l.short_name, l.query, 0);
        break;
    case VANTRY_LOAD_MORE:
        download_list(l.short_name, l.query, l.count - 2);
        break;
    case VANTRY_SEARCH:
        // Search entry starts in state 1, with an empty text and the typed-key buffer emptied.
        l.search_text[0] = 0;
        l.text_entry = 1;
        l.search_cursor = 0;
        keshkey_buffer_pos = 0;
        break;
    }
}

void generate_cart_menu(int menu)
{
    cart_menu.menu = menu;
    cart_menu.count = 0;
    cart_menu.selection = 0;
    const VantryItem *item = get_vantry_item(list_index, current_list().cursor);
    if (menu == 1) {
        add_menu_entry("run cart", 1);
        add_menu_entry("options", 5);
        add_menu_entry(list_index == VANTRY_FAVOURITES ? "remove from favourites" : "favourite", 3);
        // For a board cart, menu 1 gets four more entries and fills all 8 slots.
        if (item->lid[0]) {
            add_menu_entry(("carts by @" + std::string(item->author)).c_str(), 19);
            add_menu_entry("similar carts", 20);
            add_menu_entry("search bbs thread", 21);
            add_menu_entry("open thread in browser", 18);
        }
        add_menu_entry("[back]", 6);
    } else if (menu == 4) {
        add_menu_entry("edit cart", 16);
        add_menu_entry("re-download", 17);
        add_menu_entry("open in browser", 18);
        add_menu_entry("back", 6);
    } else if (menu == 5) {
        add_menu_entry("volume", 32);
        add_menu_entry("fullscreen", 33);
        add_menu_entry("shutdown voleta", 34);
        add_menu_entry("back", 6);
    }
}

void cart_menu_pop()
{
    cart_menu_back();
}

void process_cart_menu_action(int action)
{
    // Copied before acting, since favouriting or searching can change the list.
    VantryItem item = *get_vantry_item(list_index, current_list().cursor);
    switch (action) {
    case 1:
        action_current_vantry_item();
        break;
    case 3:
        vantry_toggle_favourite();
        // The favourite was removed from this list, so its menu closes.
        if (list_index == VANTRY_FAVOURITES)
            cart_menu.menu = 0;
        break;
    case 4:
    case 5:
        generate_cart_menu(action);
        break;
    case 6:
        cart_menu_back();
        break;
    case 16:
        leave_browser();
        set_view(1);
        cart_menu.menu = 0;
        break;
    case 18:
        // Only a board cart's thread on a board, by a checked lid.
        if (get_bbs_address()[0] && vantry_valid_id(item.lid)) {
            char url[1024];
            std::snprintf(url, sizeof url, "%s/bbs/?pid=%s", get_bbs_address(), item.lid);
            kesh_launch_html(url);
        }
        cart_menu.menu = 0;
        break;
    case 19:
    case 20:
    case 21:
        // A search fills in the search text and starts the download before the menu steps back.
        if (action == 19)
            search_for("by:", item.author);
        else if (vantry_valid_id(item.lid))
            search_for(action == 20 ? "similar:" : "thread:", strip_lid_version(item.lid));
        else
            show_message("download failed", 1500);
        cart_menu_back();
        break;
    case 32:
        // Toggles mute; unmuting restores prun.volume, or 256 when that is 0.
        if (cconfig.sound_volume != 0)
            cconfig.sound_volume = 0;
        else
            cconfig.sound_volume = prun.volume ? prun.volume : 256;
        break;
    case 33:
        kesh_toggle_fullscreen();
        break;
    case 34:
        kesh_quit = 1;
        break;
    default:
        break;
    }
}

void draw_cart_menu()
{
    KeshBitmap *target = pstate.draw_target;
    if (!cart_menu.anim || !cart_menu.bottom || !target || !cart_menu.menu)
        return;
    kesh_set_clip(target, 0, cart_menu.top, target->width, cart_menu.bottom);
    KeshBitmap *pointer = pcart.gui_pod ? (KeshBitmap *)cpod_get_item(pcart.gui_pod, ITEM_POINTER,
                                                                       KESH_ITEM_BITMAP)
                                         : nullptr;
    for (int i = 0; i < cart_menu.count; i++) {
        // The selected row stays at top + 20 once the selection reaches 2 (at selection 5, row 5
        // is at top + 20); below that, row i sits at top + 4 + 8i.
        int y = cart_menu.top - 8 * std::max(cart_menu.selection, 2) + 20 + 8 * i;
        const char *text = cart_menu.text[i];
        // These entries show the live setting in place of their stored text.
        if (cart_menu.action[i] == 32)
            text = cconfig.sound_volume ? "sound:on" : "sound:off";
        else if (cart_menu.action[i] == 33)
            text = kesh_get_windowed() ? "fullscreen:off" : "fullscreen:on";
        bool selected = i == cart_menu.selection;
        kesh_draw_text_ex(target, text, font_pod, selected ? 25 : 24, y, KESH_TEXT_COLOUR, 7);
        if (selected && pointer && pointer->bits == 8)
            kesh_draw_sprite(pointer, target, 0, 0, 14, y - 1, 7, 7);
    }
    kesh_reset_clip(target);
}

void update_list_y(int list)
{
    VantryList &l = vantry_list[list];
    int c = l.cursor, n = l.count, f = l.entry_flag;
    // The target row is two above the cursor, held at most six from the end. With cursor 10 and
    // count 30, 9 ≤ 24 gives 8, and entry_flag 0 leaves it at 8.
    int r = c - 1 <= n - 6 ? c - 2 : n - 6;
    r = std::max(r, std::min(c, f));
    // In 16.16 fixed point, 7 units a row plus one half: row 8 gives 3702784.
    int64_t target = (int64_t)7 * r * 65536 + 0x8000;
    int64_t old = l.scroll;
    // Each call moves one eighth of the way, at least 0x1000 and never past the target. From 0
    // toward 3702784, the first step gives 462848.
    int64_t next = (target + 7 * old) / 8;
    if (next < target)
        next = std::min(std::max(next, old + 0x1000), target);
    else if (next > target)
        next = std::max(std::min(next, old - 0x1000), target);
    l.scroll = next;
}

void print_vantry_exit_message()
{
    pstate.cursor_x = pstate.cursor_y = 0;
    pstate.clip_rect[0] = pstate.clip_rect[1] = 0;
    pstate.clip_rect[2] = pstate.clip_rect[3] = 128;
    // The console is reset to a full 128 × 128 clip and cleared before the message is printed.
    if (pstate.draw_target)
        kesh_clear_bitmap(pstate.draw_target);
    voleta_print_col("::::::  voleta console  ::::::", 7);
    voleta_print("");
    pstate.pen = 13;
    voleta_print_col("type vantry to return to vantry", 13);
    voleta_print_col("type help for help", 13);
    voleta_print_col("", 13);
    KeshBitmap *target = pstate.draw_target;
    if (!target)
        return;
    if (!vantry_screen_copy)
        vantry_screen_copy = kesh_create_bitmap(128, 128, 8);
    // The drawn screen is copied only into bitmaps of the same size and depth as the target; the
    // saved copy is made once, 128 × 128 at 8 bits.
    for (KeshBitmap *copy : {pstate.composed_screen, vantry_screen_copy})
        if (copy && copy->width == target->width && copy->height == target->height &&
            copy->bits == target->bits)
            kesh_blit(target, copy, 0, 0, 0, 0, target->width, target->height);
}
