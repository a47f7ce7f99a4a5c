// The GUI element manager: a pool of rectangular elements, each with a
// message handler, and the per-frame pass that turns the mouse into hover,
// press, drag, release, click, double and triple click, wheel and drop
// messages for them. Typed keys reach elements through kesh_gui_key_event,
// which a program hosting elements calls itself.
#pragma once

#include <cstdint>

struct KeshBitmap;
struct KeshPod;
struct KeshGuiElement;

// The message handler: element, a, b, c (mouse x, y and button bits unless
// the message says otherwise), message.
using KeshGuiHandler = void (*)(KeshGuiElement *element, int a, int b, int c, int message);

// Element kinds the framework knows.
constexpr int KESH_GUIE_CTEXT = 4;     // a code-text field
constexpr int KESH_GUIE_ALL_KEYS = 7;  // receives every key

// Element flags.
constexpr int KESH_GUIE_HOVERED = 1;
constexpr int KESH_GUIE_PRESSED = 2;
constexpr int KESH_GUIE_FOCUS = 0x10;     // keyboard focus
constexpr int KESH_GUIE_ELEVATED = 0x20;  // wins the hit test over elements above it

struct KeshGuiElement {
    int32_t type;
    int32_t x, y, width, height;  // back-page pixels; x <= px < x + width
    int32_t flags;
    KeshBitmap *target;  // what the element draws on; its width sets the double-click radius
    KeshGuiHandler handler;
    void *attached;  // the code-text field of a type-4 element
};

// Messages; a, b, c are the mouse x, y and button bits unless noted.
constexpr int KESH_GUIM_ENTER = 1;
constexpr int KESH_GUIM_LEAVE = 2;
constexpr int KESH_GUIM_HOVER = 3;  // moving over it without buttons; c is 0
constexpr int KESH_GUIM_PRESS = 4;
constexpr int KESH_GUIM_DRAG = 5;     // buttons held after a press on it
constexpr int KESH_GUIM_RELEASE = 6;  // c is 0
constexpr int KESH_GUIM_DRAW = 7;     // never sent by the pass; the host draws with it
constexpr int KESH_GUIM_KEY = 9;      // a is the character
constexpr int KESH_GUIM_DOUBLE = 11;  // double click on press
constexpr int KESH_GUIM_CLICK = 12;   // c is the button bits of the click
constexpr int KESH_GUIM_DOUBLE_RELEASE = 15;
constexpr int KESH_GUIM_WHEEL = 16;  // a, b are the wheel totals
constexpr int KESH_GUIM_DROP = 17;   // buttons released while hovering; c is 0
constexpr int KESH_GUIM_TRIPLE = 18;

constexpr int KESH_GUI_SLOTS = 1024;

// A time no click has: the click times start as it.
constexpr int KESH_GUI_NEVER = INT32_MIN;

// The pool: a packed pod of KESH_GUI_SLOTS elements whose order list is
// the elements' order (the last on top); null outside init .. exit.
extern KeshPod *kesh_gui;
// Pass state: button bits of the previous pass, the same for the drop
// message, the last press, the last double click, the last click on
// release.
extern int lmb, lmb_drop;
extern int click1_t, click1_x, click1_y;
extern int click1b_t;
extern int click2_t, click2_x, click2_y;

// Creates the pool; lmb 1 (a button held at start is no press), lmb_drop 0,
// no click yet.
void kesh_gui_init();
// Destroys the pool.
void kesh_gui_exit();
// Takes a free slot, zeroes and fills it; the slot, or -1 when the pool is
// full or missing.
int kesh_add_guie(KeshBitmap *target, int x, int y, int width, int height, int type,
                  KeshGuiHandler handler);
// Frees the slot (a code-text field attached to it loses its element).
void kesh_delete_guie(int slot);
// Frees every element; lmb 1, lmb_drop 0.
void kesh_gui_clear();
// The per-frame pass, under the audio lock; with no element it reads
// neither mouse nor clock and takes no lock.
void kesh_process_gui();
// Sends the message with the mouse's x, y and buttons to every element in
// order, or only to those of the type when it is not 0. The player itself never calls it.
void kesh_gui_broadcast(int message, int type);
// Sends the message with the mouse's x, y and buttons, or with a, b, c, to
// the element of a slot; nothing for an empty slot or one outside the pool.
void kesh_gui_message(int slot, int message);
void kesh_gui_message_ex(int slot, int message, int a, int b, int c);
// Sends message 9 with the character to every element of type 7 and to
// each of type 4 that has the keyboard focus. The player itself never calls it.
void kesh_gui_key_event(int c);
// Gives the element the keyboard focus and takes it from all others (null:
// from all).
void kesh_gui_set_keyboard_focus(KeshGuiElement *element);
// The first element in order with the focus, or null. The player itself never calls it.
KeshGuiElement *kesh_gui_get_keyboard_focus();
// The element wins the hit test over those above it until the mouse
// leaves it. The player itself never calls it.
void kesh_gui_elevate_element(KeshGuiElement *element);
// The element of a used slot, or null.
KeshGuiElement *kesh_get_gui_element(int slot);
int kesh_gui_num_elements();
// The highest used slot whose element is hovered, or -1. The player itself never calls it.
int kesh_gui_cursor_element();
