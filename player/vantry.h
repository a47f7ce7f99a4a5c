// The cartridge browser: its eight lists of carts (local folder,
// favourites and six lists of the online board), their items, the
// favourites file, and the screens, which the player neither draws nor
// operates.
#pragma once

#include <cstdint>

struct KeshBitmap;
struct KeshStream;

// Item kinds.
enum {
    VANTRY_CART = 1,
    VANTRY_FOLDER = 2,
    VANTRY_UPDATE = 3,
    VANTRY_LOAD_MORE = 5,
    VANTRY_SEARCH = 6,
};

// One entry of a list; all fields zero when created.
struct VantryItem {
    int32_t icon;  // glyph of folders and entry items (carts: get_icon_for_item)
    char title[128];
    char author[128];  // at most 16 characters after clean-up
    char path[128];    // local file relative to the root folder
    char lid[128];     // board cart id
    char mid[128];     // board post id
    int32_t catsub;
    KeshBitmap *label;  // 128x128 8-bit, owned; or null
    // The display colour of each of 16 slots, and the slot of each
    // second-set colour 128 + i the label uses (extract_label_palette).
    uint8_t label_palette[16];
    uint8_t label_remap[16];
    int32_t kind;
    int32_t favourite;
};

struct VantryList {
    KeshStream *buffer;  // the items, back to back
    VantryItem *items;   // inside the buffer; moves when it grows
    const char *short_name;
    char query[1024];
    int32_t icon;
    char title[32];
    int32_t count;
    int32_t cursor;
    int32_t entry_flag;  // 1 when the list begins with an "[update]" or "[search]" entry
    int64_t scroll;      // 16.16
    int32_t text_entry;  // 0 none, 1 opened, 2 typing, 3 choosing letters with buttons
    char search_text[64];
    int32_t search_cursor;
};

constexpr int VANTRY_FAVOURITES = 1;
constexpr int VANTRY_SEARCH_LIST = 7;

extern VantryList vantry_list[16];
extern int vantry_lists;  // 8 once built, 0 before
extern int list_index;    // the current list
// The cart last chosen (its label pointer cleared), and the item answered
// for an index out of range.
extern VantryItem running_item;
extern VantryItem dummy_vantry_item;

// ---- lists ----

// Logs "vantry_init" and builds the lists once: favourites.txt into list 1,
// the cached first pages into lists 2-7.
void vantry_init();
// The list part of vantry_init, when the lists do not exist yet.
void vantry_build_lists();
// Frees every list's items and labels; the lists no longer exist.
void vantry_free_lists();

// A zeroed item appended to the list, or inserted before its first cart
// (at the end when there is none); null when memory runs out. Earlier item
// pointers of the list are invalid afterwards.
VantryItem *add_vantry_item(int list, int before_carts);
// Item index of the list, or dummy_vantry_item (zeroed again) when the
// index is outside the list.
VantryItem *get_vantry_item(int list, int index);
// Removes item index (its label destroyed); later items move up.
void remove_vantry_item(int list, int index);
// The first item matching lid and path (the favourites' rule), or -1.
int find_item_index(int list, const char *lid, const char *path);
// Destroys the items' labels; the list is empty.
void clear_vantry_list(int list);
// Sets every item's favourite flag (not on list 1).
void update_list_favourites(int list);
// Clamps the current list's cursor into its items (0 for an empty list).
void validate_current_list();
// The icon glyph an item shows: carts by what they are, others their own.
int get_icon_for_item(const VantryItem *item);
// Whether an item matches lid and path: by a non-empty lid, else by a
// non-empty path on an item that has neither lid nor mid.
int item_matches(const VantryItem *item, const char *lid, const char *path);

// ---- favourites ----

int is_favourite(const char *lid, const char *path);
// Writes list 1 to favourites.txt (atomically); 0, or 1 when not written.
// The lists are built first when they are not, so a favourites.txt that
// exists is read before it is written over.
int save_vantry_favourites();
// Reads favourites.txt into list 1, after what it holds.
void reload_favourites();
// Reads a favourites file into the list; 0, or 1 when it cannot be opened.
int populate_vantry_list_from_text_file(int list, const char *path);
// The same over the text of a stream from its start (the fuzz target's way).
void populate_vantry_list_from_stream(int list, KeshStream *s);
// Writes the list's carts in the favourites format (atomically); 0, or 1.
int save_vantry_list_to_file(int list, const char *path);
// Removes the matching favourite (null) or adds one (the new item).
VantryItem *vantry_toggle_favourite_0(const char *lid, const char *path);
// Toggles the current cart of the current list.
void vantry_toggle_favourite();
// Toggles the running cart.
void vantry_toggle_favourite_ingame(const char *lid, const char *path);

// ---- local folder ----

// Lists root + folder: ".." unless at the root, then folders and carts.
void populate_vantry_list_from_directory(int list, const char *folder);
// Folders first, then titles byte by byte; equal titles keep the later first.
int compare_alphabetical(const VantryItem *a, const VantryItem *b);

// ---- screens (not drawn or operated in the player) ----

// The cart menu: the menu shown (0 none, 1 cart menu, 4 edit menu, 5
// options menu), its entries (action and text), the selected entry, and its
// drawing values (opening animation, top and bottom rows), which nothing in
// the player sets.
struct VantryCartMenu {
    int32_t menu;
    int32_t count, selection;
    int32_t action[8];
    char text[8][64];
    int32_t anim, top, bottom;
};
extern VantryCartMenu cart_menu;
// The exit menu of kiosk runs: open, and its entry 0-2.
extern int exit_menu_open, exit_menu_selection;
// The second screen copy the console banner leaves (made when missing).
extern KeshBitmap *vantry_screen_copy;

// Opens the browser on the current folder (sub_mode 2).
void vantry_enter();
// Per-frame hooks; both do nothing.
void vantry_update();
void vantry_draw();
// Reads the clock and does nothing else. The player itself never calls it.
void reset_vantry_animation();
// One typed character, or -1 for a key without one. The player itself never calls it.
void vantry_keypress(int ch);
// Player 0's buttons, once per frame. The player itself never calls it.
void vantry_controls();
// The current list's text-entry state, which the stopped state's keys ask
// before ending the program; cancelling empties the search.
int vantry_entering_text();
void vantry_cancel_text_entry();
// Requests page 0 of the current list's search.
void initiate_search();
void move_search_cursor(int delta);
// The letter under the search cursor turned on the wheel
// " abcdefghijklmnopqrstuvwxyz0123456789" (delta -1 up, 1 down).
void spin_letter_wheel(int delta);
// Acts on the current item of the current list: opens a folder, loads or
// fetches a cart, requests a page, opens the search entry.
void action_current_vantry_item();
void generate_cart_menu(int menu);
// Goes back one menu level.
void cart_menu_pop();
void process_cart_menu_action(int action);
// Draws the cart menu between its rows, when they are set. The player itself never calls it.
void draw_cart_menu();
// Eases the list's scroll position toward the cursor's rows. The player itself never calls it.
void update_list_y(int list);
// The console banner shown when the browser is left for the console.
void print_vantry_exit_message();
