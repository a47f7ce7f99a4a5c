// The GUI element manager.
#pragma once

#include <cstdint>

struct KeshBitmap;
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

// Creates the element pool.
void kesh_gui_init();
// Destroys the element pool.
void kesh_gui_exit();
// The per-frame pass over the elements.
void kesh_process_gui();
