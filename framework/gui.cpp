// The GUI element manager.
#include "framework/gui.h"

#include "framework/ctext.h"
#include "framework/gfx.h"
#include "framework/kesh.h"
#include "framework/platform/audio_device.h"
#include "framework/platform/mouse0.h"
#include "framework/platform/sdl2.h"
#include "framework/pod.h"

#include <cstring>

// The pod that holds every element; null until kesh_gui_init and again after kesh_gui_exit, and
// every function here checks it before use.
KeshPod *kesh_gui;
// lmb holds the buttons seen at the end of the last pass. It starts at 1, so a press only counts
// after one pass has seen the buttons up. lmb_drop is used to send DROP on the pass where the
// buttons come up.
int lmb = 1, lmb_drop;
// The time and place of the last press; click1b_t is the time of the last press that made a
// double.
int click1_t = KESH_GUI_NEVER, click1_x, click1_y;
int click1b_t = KESH_GUI_NEVER;
// The time and place of the last click, used to detect DOUBLE_RELEASE.
int click2_t = KESH_GUI_NEVER, click2_x, click2_y;

// Bumped by every add, so that a pass knows a slot refilled during it.
static uint32_t gui_serial[KESH_GUI_SLOTS];

// At most ms milliseconds from t to now, across the clock's wrap; never for
// a time not yet set.
static bool within(int t, int now, int ms)
{
    // The unsigned difference survives the clock's wrap. For example, t = -16 and now = 10 give
    // 26, which is within 399.
    return t != KESH_GUI_NEVER && (uint32_t)now - (uint32_t)t <= (uint32_t)ms;
}

static bool used(int slot)
{
    return kesh_gui && slot >= 0 && slot < kesh_gui->capacity &&
           kesh_gui->kinds[slot] != KESH_ITEM_FREE;
}

static KeshGuiElement *element_at(int slot)
{
    return (KeshGuiElement *)kesh_gui->items[slot];
}

static void send(KeshGuiElement *e, int a, int b, int c, int message)
{
    if (e->handler)
        e->handler(e, a, b, c, message);
}

void kesh_gui_init()
{
    // Re-initialising frees the old pod and its elements first.
    kesh_gui_exit();
    kesh_gui = kesh_create_pea_pod(KESH_GUI_SLOTS, sizeof(KeshGuiElement));
    lmb = 1;
    lmb_drop = 0;
    click1_t = click1b_t = click2_t = KESH_GUI_NEVER;
    click1_x = click1_y = click2_x = click2_y = 0;
}

void kesh_gui_exit()
{
    if (!kesh_gui)
        return;
    kesh_gui_clear();
    kesh_destroy_pod(kesh_gui);
    kesh_gui = nullptr;
}

int kesh_add_guie(KeshBitmap *target, int x, int y, int width, int height, int type,
                  KeshGuiHandler handler)
{
    // A negative slot means the pod has no free item; the caller gets -1.
    int slot = cpod_get_free_item(kesh_gui);
    if (slot < 0)
        return -1;
    KeshGuiElement *e = element_at(slot);
    std::memset(e, 0, sizeof *e);
    e->type = type;
    e->x = x;
    e->y = y;
    e->width = width;
    e->height = height;
    e->target = target;
    e->handler = handler;
    // A walk taken before this add sees a new serial, so it ignores the element that now fills
    // this slot.
    gui_serial[slot]++;
    return slot;
}

void kesh_delete_guie(int slot)
{
    if (!used(slot))
        return;
    KeshGuiElement *e = element_at(slot);
    // The field must not keep pointing at a slot another element may take.
    if (e->type == KESH_GUIE_CTEXT && e->attached) {
        KeshCtext *field = (KeshCtext *)e->attached;
        if (field->element == e)
            field->element = nullptr;
    }
    cpod_delete_item_soft(kesh_gui, slot);
}

void kesh_gui_clear()
{
    // Deletes from the end of the order. The loop ends only because each delete lowers count.
    while (kesh_gui && kesh_gui->count > 0)
        kesh_delete_guie(kesh_gui->order[kesh_gui->count - 1]);
    lmb = 1;
    lmb_drop = 0;
}

// The elements in order as they stand now, with their serials: handlers may
// delete and add elements while a walk sends messages.
struct GuiWalk {
    int count;
    int slots[KESH_GUI_SLOTS];
    uint32_t serials[KESH_GUI_SLOTS];
};

static void take_walk(GuiWalk *walk)
{
    // A missing pod gives an empty walk.
    walk->count = kesh_gui ? kesh_gui->count : 0;
    for (int i = 0; i < walk->count; i++) {
        walk->slots[i] = kesh_gui->order[i];
        walk->serials[i] = gui_serial[walk->slots[i]];
    }
}

// The element of walk entry i while it is still the one the walk began
// with; null once deleted or replaced.
static KeshGuiElement *walk_element(const GuiWalk *walk, int i)
{
    int slot = walk->slots[i];
    if (!used(slot) || gui_serial[slot] != walk->serials[i])
        return nullptr;
    return element_at(slot);
}

static bool contains(const KeshGuiElement *e, int px, int py)
{
    return e->x <= px && px < e->x + e->width && e->y <= py && py < e->y + e->height;
}

// The quick-click button is the host's number (1 left, 2 middle, 3 right);
// messages carry button bits (1 left, 2 right, 4 middle).
static int button_bit(int button)
{
    // For example, host button 3 (right) becomes message bit 2.
    switch (button) {
    case 1: return 1;
    case 2: return 4;
    case 3: return 2;
    default: return 0;
    }
}

void kesh_process_gui()
{
    if (!kesh_gui || kesh_gui->count == 0)
        return;
    int x, y, b;
    kesh_get_mouse(&x, &y, &b);
    int now = kesh_host.time();
    // This is the squared distance from the last press, computed before this pass can move it. It
    // is 64-bit because the differences may span the whole int range.
    int64_t dx = (int64_t)x - click1_x, dy = (int64_t)y - click1_y;
    int64_t d1 = dx * dx + dy * dy;
    // Every path past this point reaches the unlock at the end, including the goto that skips an
    // element.
    kesh_lock_audio();

    GuiWalk walk_list;
    GuiWalk *walk = &walk_list;
    take_walk(walk);
    KeshGuiElement *hot = nullptr;
    // The hot element is the last one in order that contains the pointer. Once an ELEVATED element
    // is hot it stays hot, so the first elevated one that contains the pointer wins over any later
    // one.
    for (int i = 0; i < walk->count; i++) {
        KeshGuiElement *e = walk_element(walk, i);
        if (e && contains(e, x, y) && !(hot && (hot->flags & KESH_GUIE_ELEVATED)))
            hot = e;
    }

    // Messages go from the last order entry to the first.
    for (int i = walk->count - 1; i >= 0; i--) {
        KeshGuiElement *e = walk_element(walk, i);
        // Every send may delete the element; the rest of its turn is then
        // skipped.
#define GUI_SEND(a, bb, c, m)                                                                      \
    do {                                                                                           \
        send(e, a, bb, c, m);                                                                      \
        if (!walk_element(walk, i))                                                                \
            goto next;                                                                             \
    } while (0)
        if (!e)
            continue;
        if (e == hot) {
            // A press is taken only on a pass whose previous pass had no buttons down, so holding
            // a button does not repeat PRESS.
            if (b && !(e->flags & KESH_GUIE_PRESSED) && lmb == 0) {
                e->flags |= KESH_GUIE_PRESSED;
                // The near radius scales with the target's width. A 640-pixel target gives r = 10,
                // so the press must land within a squared distance of 100 of the last one. Without
                // a target, a press is never near.
                int r = e->target ? e->target->width / 64 : 0;
                bool near = d1 < (int64_t)r * r;
                // triple is tested before click1b_t moves, so it compares against the previous
                // double. The messages go out as PRESS, then TRIPLE, then DOUBLE.
                bool triple = near && within(click1b_t, now, 399);
                bool twice = near && within(click1_t, now, 399);
                if (twice)
                    click1b_t = now;
                click1_t = now;
                click1_x = x;
                click1_y = y;
                GUI_SEND(x, y, b, KESH_GUIM_PRESS);
                if (triple)
                    GUI_SEND(x, y, b, KESH_GUIM_TRIPLE);
                if (twice)
                    GUI_SEND(x, y, b, KESH_GUIM_DOUBLE);
            }
            if (!b && !(e->flags & KESH_GUIE_PRESSED))
                GUI_SEND(x, y, 0, KESH_GUIM_HOVER);
            if (!(e->flags & KESH_GUIE_HOVERED)) {
                e->flags |= KESH_GUIE_HOVERED;
                GUI_SEND(x, y, b, KESH_GUIM_ENTER);
            }
            // The wheel goes to the hot element alone, and it is zeroed before the send so that it
            // is delivered once.
            if (kesh_state.wheel_x || kesh_state.wheel_y) {
                int wx = kesh_state.wheel_x, wy = kesh_state.wheel_y;
                kesh_state.wheel_x = kesh_state.wheel_y = 0;
                GUI_SEND(wx, wy, b, KESH_GUIM_WHEEL);
            }
        } else {
            if (e->flags & KESH_GUIE_HOVERED) {
                e->flags &= ~KESH_GUIE_HOVERED;
                GUI_SEND(x, y, b, KESH_GUIM_LEAVE);
            }
            // Elevation lasts only while the element stays hot.
            e->flags &= ~KESH_GUIE_ELEVATED;
        }

        {
            // The flags are read after the hot block above has changed them.
            bool pressed = e->flags & KESH_GUIE_PRESSED;
            bool hovered = e->flags & KESH_GUIE_HOVERED;
            bool clicked = false;
            if (pressed && !b) {
                e->flags &= ~KESH_GUIE_PRESSED;
                GUI_SEND(x, y, 0, KESH_GUIM_RELEASE);
                // A release counts as a click within 399 ms of the last press and within a squared
                // distance of 399 of it. The click carries the previous pass's buttons.
                if (within(click1_t, now, 399) && d1 <= 399) {
                    clicked = true;
                    GUI_SEND(x, y, lmb, KESH_GUIM_CLICK);
                }
            } else if (hovered) {
                if (kesh_state.quick_click_button &&
                    within(kesh_state.quick_click_time, now, 499)) {
                    // lmb keeps this button bit for the rest of the pass, and later elements see
                    // it.
                    lmb = button_bit(kesh_state.quick_click_button);
                    clicked = true;
                    GUI_SEND(x, y, lmb, KESH_GUIM_CLICK);
                } else if (pressed) {
                    GUI_SEND(x, y, b, KESH_GUIM_DRAG);
                }
            } else if (pressed && b) {
                GUI_SEND(x, y, b, KESH_GUIM_DRAG);
            }
            if (clicked) {
                int64_t ex = (int64_t)x - click2_x, ey = (int64_t)y - click2_y;
                bool twice = within(click2_t, now, 399) && ex * ex + ey * ey <= 399;
                click2_t = now;
                click2_x = x;
                click2_y = y;
                if (twice)
                    GUI_SEND(x, y, lmb, KESH_GUIM_DOUBLE_RELEASE);
                // The release path has already cleared PRESSED, so only a quick click can reach
                // this DRAG.
                if ((e->flags & KESH_GUIE_PRESSED) && b)
                    GUI_SEND(x, y, b, KESH_GUIM_DRAG);
            }
            // DROP goes to a hovered element on the pass where the buttons come up after being
            // down.
            if ((e->flags & KESH_GUIE_HOVERED) && lmb_drop && !b)
                GUI_SEND(x, y, 0, KESH_GUIM_DROP);
        }
    next:;
#undef GUI_SEND
    }

    // A host quick click is used by one pass at most.
    kesh_state.quick_click_button = 0;
    lmb = b;
    lmb_drop = b;
    kesh_unlock_audio();
}

// Sends the message to every element of the walk that is still there.
static void send_to_all(int message, int type, int a, int b, int c, bool focused_ctext)
{
    GuiWalk walk;
    take_walk(&walk);
    for (int i = 0; i < walk.count; i++) {
        KeshGuiElement *e = walk_element(&walk, i);
        if (!e)
            continue;
        // Key mode reaches ALL_KEYS elements and focused CTEXT elements only. Otherwise, type 0
        // means every element.
        if (focused_ctext) {
            if (e->type != KESH_GUIE_ALL_KEYS &&
                !(e->type == KESH_GUIE_CTEXT && (e->flags & KESH_GUIE_FOCUS)))
                continue;
        } else if (type != 0 && e->type != type) {
            continue;
        }
        send(e, a, b, c, message);
    }
}

void kesh_gui_broadcast(int message, int type)
{
    if (!kesh_gui || kesh_gui->count == 0)
        return;
    int x, y, b;
    kesh_get_mouse(&x, &y, &b);
    // Broadcasts carry the mouse position and buttons.
    send_to_all(message, type, x, y, b, false);
}

void kesh_gui_message(int slot, int message)
{
    if (!used(slot))
        return;
    int x, y, b;
    kesh_get_mouse(&x, &y, &b);
    send(element_at(slot), x, y, b, message);
}

void kesh_gui_message_ex(int slot, int message, int a, int b, int c)
{
    if (used(slot))
        send(element_at(slot), a, b, c, message);
}

void kesh_gui_key_event(int c)
{
    // The key code goes in the first argument.
    send_to_all(KESH_GUIM_KEY, 0, c, 0, 0, true);
}

void kesh_gui_set_keyboard_focus(KeshGuiElement *element)
{
    // Only the matching element keeps FOCUS; passing null or an unknown element clears focus
    // everywhere.
    for (int i = 0; kesh_gui && i < kesh_gui->count; i++) {
        KeshGuiElement *e = element_at(kesh_gui->order[i]);
        if (e == element)
            e->flags |= KESH_GUIE_FOCUS;
        else
            e->flags &= ~KESH_GUIE_FOCUS;
    }
}

KeshGuiElement *kesh_gui_get_keyboard_focus()
{
    // Returns the first focused element in order.
    for (int i = 0; kesh_gui && i < kesh_gui->count; i++) {
        KeshGuiElement *e = element_at(kesh_gui->order[i]);
        if (e->flags & KESH_GUIE_FOCUS)
            return e;
    }
    return nullptr;
}

void kesh_gui_elevate_element(KeshGuiElement *element)
{
    if (element)
        element->flags |= KESH_GUIE_ELEVATED;
}

KeshGuiElement *kesh_get_gui_element(int slot)
{
    return used(slot) ? element_at(slot) : nullptr;
}

int kesh_gui_num_elements()
{
    return kesh_gui ? kesh_gui->count : 0;
}

int kesh_gui_cursor_element()
{
    // Scans slots from the highest down, not in order, and returns the highest hovered slot.
    for (int slot = kesh_gui ? kesh_gui->capacity - 1 : -1; slot >= 0; slot--)
        if (used(slot) && (element_at(slot)->flags & KESH_GUIE_HOVERED))
            return slot;
    return -1;
}
