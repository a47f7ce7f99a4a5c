// Key configuration and the controls page.
#include "player/keyconfig.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "cart/state.h"
#include "console/buttons.h"
#include "console/gfx_line.h"
#include "console/print.h"
#include "console/state.h"
#include "framework/gfx.h"
#include "framework/platform/joystick.h"
#include "framework/platform/keys0.h"
#include "framework/platform/mouse0.h"
#include "framework/pod.h"
#include "framework/text.h"
#include "runtime/state.h"

int key_index;
int ready;

const char *const button_name[13] = {
    "p1 left    ", "p1 right   ", "p1 up      ", "p1 down    ", "p1 \x8e       ",
    "p1 \x97       ", "p2 left    ", "p2 right   ", "p2 up      ", "p2 down    ",
    "p2 \x8e       ", "p2 \x97       ", "pause      ",
};

const char *const default_key_name[13] = {
    "left", "right", "up", "down", "z / c / n", "x / v / m", "s",
    "f",    "e",     "d",  "tab",  "q",         "p / enter",
};

namespace {

constexpr int ENTRIES = 13;
constexpr int BACKED_UP = 16;
constexpr int SCANCODES = 512;

int32_t backup[BACKED_UP];

void restore_backup()
{
    // Copies back only the BACKED_UP entries taken by keyconfig_init; any button_keys entries
    // after them keep whatever value they hold now.
    std::memcpy(pstate.button_keys, backup, sizeof backup);
}

// Returns the picture only when it is an 8-bit bitmap, so callers get null when there is no
// interface pod, the item is missing, or it has another depth.
KeshBitmap *gui_picture(int item)
{
    if (!pcart.gui_pod)
        return nullptr;
    auto *b = (KeshBitmap *)cpod_get_item(pcart.gui_pod, item, KESH_ITEM_BITMAP);
    return b && b->bits == 8 ? b : nullptr;
}

// Draws an interface picture in its own size; returns it (null when the
// interface pod lacks it).
KeshBitmap *draw_picture(KeshBitmap *page, int item, int x, int y)
{
    KeshBitmap *b = gui_picture(item);
    if (b)
        kesh_draw_sprite(b, page, 0, 0, x, y, b->width, b->height);
    return b;
}

void text(KeshBitmap *page, const char *s, int x, int y, int colour)
{
    // Every glyph is drawn in the one colour given, through the KESH_TEXT_COLOUR mode.
    kesh_draw_text_ex(page, s, font_pod, x, y, KESH_TEXT_COLOUR, (uint32_t)colour);
}

std::string lower(std::string s)
{
    // Only ASCII capitals change; every other byte, including the high glyph bytes in button_name,
    // passes through unchanged.
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return s;
}

// The name an entry shows: its key's, or the built-in keys' for 0.
std::string entry_key_name(int entry)
{
    int key = pstate.button_keys[entry];
    if (!key)
        return default_key_name[entry];
    // The key is clamped into 0..255 before it is named: a scancode of 300 shows the name of 255,
    // and a negative one shows the name of 0.
    return kesh_get_key_name(key < 0 ? 0 : key > 255 ? 255 : key);
}

// The picture beside the configuration: one per entry of a player, its own
// for the pause key, and the finished one.
int config_picture()
{
    if (key_index == 12)
        return 175;
    if (key_index >= 13)
        return 168;
    // Each player's six entries share the same six pictures: key_index 7 (p2 right) gives 169 + 7
    // % 6 = 170, the same as entry 1 (p1 right).
    return 169 + key_index % 6;
}

bool button_held(int button, int player)
{
    // A button counts as held when its key is down or when the player's button value is above 128.
    return player_key(button, player) || player_button(button, player) > 128;
}

// A 7x7 button picture with its label on top, one row lower while held.
void draw_button(KeshBitmap *page, int button, int player, int x, int y, int label)
{
    bool held = button_held(button, player);
    draw_picture(page, held ? 248 : 247, x, y);
    char s[2] = {(char)label, 0};
    text(page, s, x, y + (held ? 1 : 0), 7);
}

// A row of the controls page: the default text, or the keys of its
// entries at every second position.
std::string controls_row(int row)
{
    static const char *const defaults[4] = {"cursors", "z x/c v", "s f e d", "tab q w"};
    // first and count give the button_keys entries behind each row: row 1 is entries 4-5 and row 3
    // is entries 10-11.
    static const int first[4] = {0, 4, 6, 10};
    static const int count[4] = {4, 2, 4, 2};
    const int32_t *keys = pstate.button_keys + first[row];
    bool remapped = false;
    for (int k = 0; k < count[row]; k++)
        remapped = remapped || keys[k] != 0;
    // Row 0 holding exactly 80, 79, 82, 81 in left, right, up, down order is treated like all
    // zeros, so it shows its default text.
    if (row == 0 && keys[0] == 80 && keys[1] == 79 && keys[2] == 82 && keys[3] == 81)
        remapped = false;
    if (!remapped)
        return defaults[row];
    // Key k goes at position 2k of seven spaces, so four keys fill positions 0, 2, 4 and 6. A
    // one-character name is shown lowercased, a longer name as byte 16, and an entry of 0 leaves a
    // space.
    std::string s(7, ' ');
    for (int k = 0; k < count[row]; k++) {
        if (!keys[k])
            continue;
        std::string name = kesh_get_key_name(keys[k]);
        s[(size_t)(2 * k)] = name.size() == 1 ? lower(name)[0] : (char)16;
    }
    return s;
}

} // namespace

void keyconfig_init()
{
    // The copy must come before any entry is changed, because both cancel and an unfinished close
    // restore from it.
    std::memcpy(backup, pstate.button_keys, sizeof backup);
    key_index = 0;
    // Starting with ready at 0 makes the first updates wait until every key is released, so the
    // key that opened this screen is not taken as entry 0.
    ready = 0;
}

void keyconfig_update()
{
    if (!ready) {
        ready = 1;
        for (int k = 0; k < SCANCODES; k++)
            if (kesh_get_key_state(k))
                ready = 0;
        // Once all 13 entries are set, ready stays 0, so no further key is ever recorded.
        if (key_index > 12)
            ready = 0;
        return;
    }
    // Keys are taken in scancode order, so two keys that go down in the same frame fill two
    // successive entries.
    for (int k = 0; k < SCANCODES; k++) {
        // Escape cancels; it is never taken as a key.
        if (k == SCANCODE_ESCAPE || !kesh_get_key_state(k))
            continue;
        if (key_index >= 25)
            break;
        // Storing 0 makes the entry use its built-in keys, which entry_key_name shows from
        // default_key_name.
        pstate.button_keys[key_index] = k == SCANCODE_DELETE || k == SCANCODE_BACKSPACE ? 0 : k;
        // Clearing ready means the next entry is only taken after every key has been released
        // again.
        ready = 0;
        key_index++;
        if (key_index > 12)
            keshkey_buffer_pos = 0;
    }
}

void keyconfig_keypress(int c)
{
    // Escape (27) cancels only while entries remain. The first display is redrawn so that it shows
    // the restored keys before the sub mode is left.
    if (c == 27 && key_index < 13) {
        restore_backup();
        if (pstate.displays[0])
            keyconfig_draw(pstate.displays[0]);
        prun.sub_mode = SUB_MODE_NONE;
    }
    // After the last entry, any typed character leaves the screen. An Escape that cancels never
    // reaches this, because key_index is still below 13 then.
    if (key_index > 12) {
        prun.sub_mode = SUB_MODE_NONE;
        pstate.cursor_y = 120;
    }
}

void keyconfig_close()
{
    // A close after finishing keeps the new keys, and one before finishing undoes them, as an
    // Escape would.
    if (key_index <= 12)
        restore_backup();
}

void keyconfig_draw(KeshBitmap *page)
{
    kesh_rectfill(page, 0, 0, page->width - 1, page->height - 1, 1);
    kesh_rectfill(page, 4, 41, 123, 124, 6);
    kesh_rectfill(page, 0, 0, 127, 6, 7);
    text(page, "player key config", 6, 1, 12);
    draw_picture(page, config_picture(), 6, 8);
    if (key_index < ENTRIES) {
        text(page, "press key for:", 60, 12, 6);
        text(page, button_name[key_index], 60, 19, 7);
        text(page, "del for default", 60, 26, 13);
        text(page, "esc to cancel", 60, 33, 13);
    } else {
        text(page, "saved config.", 60, 12, 11);
        text(page, "press escape", 60, 22, 12);
        text(page, "to continue", 60, 29, 12);
    }
    for (int i = 0; i < ENTRIES; i++) {
        // Rows are 6 pixels apart from y 44, so entry 12 sits at y 116. The highlight covers y - 1
        // to y + 5.
        int y = 44 + 6 * i;
        std::string line = lower(std::string(button_name[i]) + " : " + entry_key_name(i));
        bool current = i == key_index;
        if (current)
            kesh_rectfill(page, 7, y - 1, 120, y + 5, 14);
        text(page, line.c_str(), 10, y, current ? 1 : 5);
    }
}

void draw_controls_button(KeshBitmap *page, int button, int player, int x, int y)
{
    if (button < 0 || button > BUTTON_PAUSE)
        return;
    // The label is the letter of "lrudoxp" at the button's index plus 31, so button 0 uses the
    // code of 'l' + 31.
    draw_button(page, button, player, x, y, "lrudoxp"[button] + 31);
}

void draw_paused_controls_menu(KeshBitmap *page)
{
    KeshBitmap *picture = gui_picture(246);
    // Without picture 246, w and h are 0 and the frame shrinks to the centre pixels, but the rows
    // and buttons are still drawn.
    int w = picture ? picture->width : 0, h = picture ? picture->height : 0;
    int hw = w / 2, hh = h / 2;
    // The tint reaches one pixel past the border on each side: with w 80 (hw 40) it spans 23..104,
    // the border 24..103, and the picture is drawn at 24.
    draw_tinted_rect_adaptive(page, 63 - hw, 63 - hh, 64 + hw, 64 + hh, 1);
    kesh_rect(page, 64 - hw, 64 - hh, 63 + hw, 63 + hh, 7);
    draw_picture(page, 246, 64 - hw, 64 - hh);

    static const int row_y[4] = {34, 44, 61, 72};
    for (int row = 0; row < 4; row++) {
        std::string s = controls_row(row);
        // The x position moves left 2 pixels per character, so a seven-character row starts at x
        // 76.
        text(page, s.c_str(), 90 - 2 * (int)s.size(), row_y[row], 13);
    }

    static const char direction_labels[4] = {'l', 'r', 'u', 'd'};
    for (int player = 0; player < 2; player++) {
        // Player 1's buttons sit 27 pixels below player 0's. The action buttons sit 11 pixels
        // below each player's direction buttons.
        int y = player ? 105 - hh : 78 - hh;
        for (int b = 0; b < 4; b++)
            draw_button(page, b, player, 82 - hw + 8 * b, y, direction_labels[b] + 31);
        draw_button(page, 4, player, 82 - hw, y + 11, 142);
        draw_button(page, 5, player, 90 - hw, y + 11, 151);
    }

    char line[40];
    std::snprintf(line, sizeof line, "%d joysticks detected", kesh_count_joysticks());
    text(page, line, 69 - hw, 144 - hh, 13);

    // The cursor is drawn last, centred on the mouse position, and only when its picture exists.
    if (KeshBitmap *cursor = gui_picture(89)) {
        int mx = 0, my = 0;
        kesh_get_mouse(&mx, &my, nullptr);
        kesh_draw_sprite(cursor, page, 0, 0, mx - cursor->width / 2, my - cursor->height / 2,
                         cursor->width, cursor->height);
    }
}
