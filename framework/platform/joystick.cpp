// Game controllers: the slots, hot-plugging, mapping files and readings.
#include "framework/platform/joystick.h"

#include <cstdio>
#include <cstring>

#include "framework/disk.h"
#include "framework/filename.h"
#include "framework/kesh.h"
#include "framework/platform/p_common.h"
#include "framework/platform/sdl2.h"

// The eight slots shared by every function below. At start slot i holds device i, which can leave
// gaps. Each hot-plug event packs the slots in use to the front, so a slot number can change when
// another device goes away.
KeshControllerSlot metacon[8];
int kesh_joystick_inited;

namespace {

// Each notice shows once per run.
int axis_notice_shown, button_notice_shown, attached_notice_shown;

bool in_use(const KeshControllerSlot &s)
{
    return s.controller || s.joystick;
}

// Closes what the slot owns and empties it. A game controller owns its
// joystick: closing both would free it twice.
void close_slot(KeshControllerSlot &s)
{
    if (s.controller)
        kesh_joy_host.controller_close(s.controller);
    else if (s.joystick)
        kesh_joy_host.joystick_close(s.joystick);
    s = KeshControllerSlot{};
}

// Logs the host's axis, button and ball counts of a joystick handle, used for mapped controllers
// and plain joysticks alike.
void log_counts(void *joystick)
{
    kesh_debugf(" Number of Axes: %d\n", kesh_joy_host.num_axes(joystick));
    kesh_debugf(" Number of Buttons: %d\n", kesh_joy_host.num_buttons(joystick));
    kesh_debugf(" Number of Balls: %d\n", kesh_joy_host.num_balls(joystick));
}

// A slot number that the readings may use: within the host's devices and
// the eight slots.
bool readable_slot(int slot)
{
    // The device count bounds the slot as well as the eight-slot limit: with three devices
    // present, slot 5 is refused even if it holds handles. Readings are also refused until
    // kesh_joystick_init has finished.
    return kesh_joystick_inited && slot >= 0 && slot < 8 && slot < kesh_joy_host.count();
}

// Hands one mapping to the host. A refused one is always logged; an added
// or updated one only when it comes from a file (the built-in list adds
// hundreds at every start).
void add_mapping_logged(const char *text, bool quiet)
{
    // Any negative result from the host counts as refused.
    int r = kesh_joy_host.add_mapping(text);
    if (r < 0)
        kesh_debugf(" failed to add controller mapping: %s\n", text);
    else if (!quiet)
        kesh_debugf(r == 1 ? " added controller mapping: %s\n"
                           : " updated controller mapping: %s\n",
                    text);
}

}  // namespace

// Every mapping in the list is added quietly: only refusals reach the log.
void add_controller_mappings(const char *const *mappings, int count)
{
    for (int i = 0; i < count; i++)
        add_mapping_logged(mappings[i], true);
}

void add_sdl_controller_file(const char *path)
{
    // A headless run reads no file, so the host's mapping call is never reached from here.
    if (cconfig.headless)
        return;
    FILE *f = kesh_fopen_regular(path, "r");
    if (!f)
        return;
    kesh_debugf("Reading controller mappings: %s\n", path);
    char line[1024];
    // fgets with 1023 stops after 1022 characters, so n == 1022 without a newline marks a cut
    // line. A 1022-character line that ends the file just meets EOF at once in the loop below.
    while (std::fgets(line, 1023, f)) {
        size_t n = std::strlen(line);
        // The rest of an over-long line is dropped, not read as a line.
        if (n == 1022 && line[n - 1] != '\n') {
            int c;
            while ((c = std::fgetc(f)) != EOF && c != '\n') {
            }
        }
        // Lines whose first trimmed character is '/' are comments, such as the one
        // add_sdl_controllers writes into a new file.
        const char *text = kesh_trim(line);
        if (!text || !text[0] || text[0] == '/')
            continue;
        add_mapping_logged(text, false);
    }
    std::fclose(f);
}

void connect_joystick(int index, int slot)
{
    // A slot number outside 0-7 is ignored without a log line.
    if (slot < 0 || slot > 7)
        return;
    KeshControllerSlot &s = metacon[slot];
    // The slot is emptied without closing anything, so the caller must pass a slot that holds no
    // open handles.
    s = KeshControllerSlot{};
    kesh_debugf("connecting joystick %d\n", index);
    // A device the host has a mapping for opens as a game controller. If that open fails, the code
    // below falls back to opening it as a plain joystick.
    if (kesh_joy_host.has_mapping(index) && (s.controller = kesh_joy_host.controller_open(index))) {
        const char *name = kesh_joy_host.controller_name(s.controller);
        kesh_debugf("Controller %d: %s\n", index, name ? name : "");
        s.joystick = kesh_joy_host.controller_joystick(s.controller);
        // Without its joystick the slot stays in use through the controller alone, with
        // instance_id left at 0.
        if (!s.joystick)
            return;
        s.instance_id = kesh_joy_host.instance_id(s.joystick);
        log_counts(s.joystick);
        char mapping[1024];
        kesh_joy_host.controller_mapping(s.controller, mapping, sizeof mapping);
        kesh_debugf(" Mapping: %s\n", mapping);
        return;
    }
    // Either an unmapped device or a failed controller open ends up here; if this open also fails,
    // the slot stays empty.
    s.joystick = kesh_joy_host.joystick_open(index);
    if (!s.joystick)
        return;
    s.instance_id = kesh_joy_host.instance_id(s.joystick);
    const char *name = kesh_joy_host.joystick_name(s.joystick);
    kesh_debugf("Unmapped Joystick %d: %s\n", index, name ? name : "");
    log_counts(s.joystick);
}

void kesh_joystick_init()
{
    // A second call does nothing until kesh_joystick_exit has run.
    if (kesh_joystick_inited)
        return;
    std::memset(metacon, 0, sizeof metacon);
    axis_notice_shown = button_notice_shown = attached_notice_shown = 0;
    // A headless run has no controller: the mappings are not handed to the
    // host (which would load SDL for nothing), but the per-user file is made.
    if (!cconfig.headless)
        add_controller_mappings(controller_db_mapping, controller_db_mapping_count);
    // This runs even when headless: the files are then skipped, but the per-user file is still
    // created when it is missing.
    add_sdl_controllers();
    kesh_debug(">searching for joysticks\n");
    int n = kesh_joy_host.count();
    kesh_debugf("found %d joysticks\n", n);
    // Devices past the eighth are not opened; each opened device's slot equals its index.
    for (int i = 0; i < n && i < 8; i++)
        connect_joystick(i, i);
    kesh_debug("<ok\n");
    // Set last, so readable_slot refuses readings while start-up is still running.
    kesh_joystick_inited = 1;
}

void kesh_joystick_exit()
{
    if (!kesh_joystick_inited)
        return;
    // Every slot is closed and cleared, whether in use or not.
    for (KeshControllerSlot &s : metacon)
        close_slot(s);
    kesh_joystick_inited = 0;
}

int kesh_count_joysticks()
{
    return kesh_joy_host.count();
}

void add_sdl_controllers()
{
    char path[1024];
    // The program folder's file is handed over first, so mappings in the per-user file reach the
    // host after it.
    kesh_prefix_with_program_path("sdl_controllers.txt", path);
    add_sdl_controller_file(path);
    kesh_prefix_with_appdata_path("sdl_controllers.txt", path);
    // The file's presence is tested by opening it for reading.
    if (FILE *f = kesh_fopen_regular(path, "r")) {
        std::fclose(f);
        add_sdl_controller_file(path);
        return;
    }
    const char line[] = "// add SDL2 game controller mappings to this file\n";
    // The comment line is written without its terminating NUL. A nonzero result from
    // kesh_fclose_atomic is logged as a failure.
    KeshStream *out = kesh_fopen_atomic(path);
    if (!out)
        return;
    kesh_fwrite(line, 1, (int)sizeof line - 1, out);
    if (kesh_fclose_atomic(out))
        kesh_debugf("could not create %s\n", path);
}

void repack_metacon()
{
    // This is a stable compaction: with slots 0 and 2 in use, slot 2 moves to 1 and slots 2-7 are
    // zeroed.
    int n = 0;
    for (int i = 0; i < 8; i++)
        if (in_use(metacon[i]))
            metacon[n++] = metacon[i];
    for (int i = n; i < 8; i++)
        metacon[i] = KeshControllerSlot{};
}

void debug_metacon_state()
{
    std::printf(":: controllers:\n");
    for (int i = 0; i < 8; i++)
        if (in_use(metacon[i]))
            std::printf(" %d: %s\n", i, metacon[i].controller ? "controller" : "joystick");
    std::fflush(stdout);
}

void kesh_joystick_added(int index)
{
    // Packing first lets the duplicate search and the choice of slot below see the slots as they
    // will stay.
    repack_metacon();
    // The host announces every device present at start as added too: one
    // already in a slot stays as it is, without a notice.
    int id = kesh_joy_host.device_instance_id(index);
    for (const KeshControllerSlot &s : metacon)
        if (in_use(s) && s.instance_id == id)
            return;
    if (index >= 0 && index <= 7) {
        // The device's own index is tried first, then the first free slot from 0. For index 2 with
        // slots 0-2 busy, slot goes 2, 0, 1, 2, then 3, which is free. With all eight busy,
        // nothing is connected.
        int slot = index;
        for (int i = 0; in_use(metacon[slot]) && i < 8; i++)
            slot = i;
        if (!in_use(metacon[slot]))
            connect_joystick(index, slot);
    }
    // The notice is set even when no slot was given; index 0 is noted as 0x100.
    kesh_state.controller_added = index + 0x100;
}

void kesh_joystick_removed(int instance_id)
{
    int i = 0;
    while (i < 8 && !(in_use(metacon[i]) && metacon[i].instance_id == instance_id))
        i++;
    if (i < 8) {
        close_slot(metacon[i]);
        // The notice carries the slot number, not the host's device index.
        kesh_state.controller_removed = 0x100 + i;
    } else {
        std::printf("** failed to disconnect\n");
        std::fflush(stdout);
    }
    // Slots after the freed one move down by one.
    repack_metacon();
}

void kesh_get_joystick_axes(int slot, int ax, int ay, int *x, int *y)
{
    // The outputs are zeroed first, so every early return or skipped axis leaves 0.
    if (x)
        *x = 0;
    if (y)
        *y = 0;
    if (!readable_slot(slot))
        return;
    KeshControllerSlot &s = metacon[slot];
    int axis[2] = {ax, ay};
    int *out[2] = {x, y};
    for (int k = 0; k < 2; k++) {
        if (!out[k])
            continue;
        int a = axis[k];
        // Axes outside 0-31 have no validation entry and are skipped.
        if (a < 0 || a > 31)
            continue;
        int v = 0;
        // A controller that is no longer attached is read through its joystick.
        if (s.controller && kesh_joy_host.controller_attached(s.controller)) {
            v = kesh_joy_host.controller_axis(s.controller, a);
        } else if (s.joystick) {
            v = kesh_joy_host.joystick_axis(s.joystick, a);
        } else if (!attached_notice_shown) {
            attached_notice_shown = 1;
            kesh_debugf("** could not read joystick %d (not attached)\n", slot);
        }
        // An axis counts only after one reading within +-16383. A stick held at 30000 from the
        // start reads 0 until it once comes back inside that range, and after that it stays
        // validated.
        if (!s.axis_validated[a]) {
            if (v >= -16383 && v <= 16383) {
                s.axis_validated[a] = 1;
            } else {
                v = 0;
                if (!axis_notice_shown) {
                    axis_notice_shown = 1;
                    std::printf("** %s axis %d not validated on joystick %d\n", k ? "y" : "x", a,
                                slot);
                    std::fflush(stdout);
                }
            }
        }
        *out[k] = v;
    }
}

void kesh_get_joystick(int slot, int *x, int *y, uint32_t *buttons)
{
    if (x)
        *x = 0;
    if (y)
        *y = 0;
    if (buttons)
        *buttons = 0;
    // The slot must also be in use: a slot past the packed ones reads all zeroes.
    if (!readable_slot(slot) || !in_use(metacon[slot]))
        return;
    kesh_get_joystick_axes(slot, 0, 1, x, y);
    KeshControllerSlot &s = metacon[slot];
    bool attached = s.controller && kesh_joy_host.controller_attached(s.controller);
    uint32_t bits = 0;
    for (int i = 0; i < 15; i++) {
        int down;
        if (attached)
            down = kesh_joy_host.controller_button(s.controller, i);
        else if (s.joystick)
            down = kesh_joy_host.joystick_button(s.joystick, i);
        else
            continue;
        // A button held since it connected reads 0 until it has been released once. The notice
        // about this is shown for game controllers only.
        if (!down) {
            s.button_validated |= 1u << i;
        } else if (s.button_validated & 1u << i) {
            bits |= 1u << i;
        } else if (s.controller && !button_notice_shown) {
            button_notice_shown = 1;
            kesh_debugf("** button %d not validated on joystick %d\n", i, slot);
        }
    }
    if (buttons)
        *buttons = bits;
}

int kesh_count_joystick_buttons(int slot)
{
    if (!readable_slot(slot))
        return 0;
    const KeshControllerSlot &s = metacon[slot];
    // A game controller slot reports 0 even though it also holds its own joystick.
    if (s.controller || !s.joystick)
        return 0;
    return kesh_joy_host.num_buttons(s.joystick);
}
