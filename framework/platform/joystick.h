// Game controllers and plain joysticks in eight numbered slots: opened at
// start, followed through hot-plugging, read as a left stick and fifteen
// buttons. A reading counts only once the device has shown it is at rest:
// an axis after it was once seen near its centre, a button after it was
// once seen released.
//
// Every host call goes through kesh_joy_host, SDL's game-controller and
// joystick API by default; tests put scripted devices behind it.
#pragma once

#include <cstdint>

// What the controller code asks of the host. Handles are the host's own
// (opaque here); a device index counts the devices present now.
struct KeshJoyHost {
    int (*count)();                       // devices present
    int (*has_mapping)(int index);        // the device is a game controller
    void *(*controller_open)(int index);  // null when it cannot be opened
    void (*controller_close)(void *controller);
    void *(*controller_joystick)(void *controller);  // its own joystick, or null
    void *(*joystick_open)(int index);
    void (*joystick_close)(void *joystick);
    int (*instance_id)(void *joystick);
    int (*device_instance_id)(int index);  // -1 when there is no such device
    const char *(*controller_name)(void *controller);
    const char *(*joystick_name)(void *joystick);
    int (*num_axes)(void *joystick);
    int (*num_buttons)(void *joystick);
    int (*num_balls)(void *joystick);
    // The controller's mapping text into out (size bytes, always ended).
    void (*controller_mapping)(void *controller, char *out, int size);
    int (*controller_attached)(void *controller);
    int (*controller_axis)(void *controller, int axis);  // -32768..32767
    int (*controller_button)(void *controller, int button);
    int (*joystick_axis)(void *joystick, int axis);
    int (*joystick_button)(void *joystick, int button);
    // Adds a mapping string: 1 added, 0 updated an existing one, -1 failed.
    int (*add_mapping)(const char *mapping);
};

extern KeshJoyHost kesh_joy_host;
// Puts SDL behind every entry of kesh_joy_host again.
void kesh_joy_host_use_sdl();

// One slot. In use while either handle is set; a game controller keeps its
// own joystick in joystick too.
struct KeshControllerSlot {
    void *controller;
    void *joystick;
    int32_t instance_id;
    int32_t axis_validated[32];  // 1 once the axis was seen within +-16383
    uint32_t button_validated;   // bit i: button i was once seen released
};

extern KeshControllerSlot metacon[8];
extern int kesh_joystick_inited;
// The built-in mapping strings, added at start without log lines (empty:
// the host carries its own list).
extern const char *const controller_db_mapping[];
extern const int controller_db_mapping_count;

// kesh_joystick_init and kesh_joystick_exit are declared in sdl2.h.

// The number of devices the host reports.
int kesh_count_joysticks();
// The left stick (-32768..32767) and buttons 0-14 as bits (the host's
// controller order: A, B, X, Y, back, guide, start, sticks, shoulders,
// d-pad up, down, left, right) of a slot; each output may be null, all 0
// for a slot not in use.
void kesh_get_joystick(int slot, int *x, int *y, uint32_t *buttons);
// Two validated axis readings of a slot; each output may be null.
void kesh_get_joystick_axes(int slot, int ax, int ay, int *x, int *y);
// The buttons of a plain joystick in the slot; 0 otherwise.
int kesh_count_joystick_buttons(int slot);
// Opens device index into the slot (the start-up uses the same number).
void connect_joystick(int index, int slot);
// Adds the mappings of sdl_controllers.txt in the program's folder, then in
// the per-user folder, which gets a file with a comment line when it has
// none.
void add_sdl_controllers();
// The mappings of one such file, a line at a time (up to 1022 characters),
// trimmed; empty lines and lines starting with '/' are skipped. Nothing
// when it cannot be opened.
void add_sdl_controller_file(const char *path);
// Moves the slots in use to the front, in order, and zeroes the rest.
void repack_metacon();
// Prints the slots in use to standard output.
void debug_metacon_state();
// Hot-plug, from the event pump: a device came at a host index, or the
// device of an instance id went away. Both set the framework's notices.
void kesh_joystick_added(int index);
void kesh_joystick_removed(int instance_id);
