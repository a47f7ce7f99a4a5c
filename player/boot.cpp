// The boot sequence and the head cart.
#include "player/boot.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "audio/audio.h"
#include "audio/control.h"
#include "audio/mixer.h"
#include "cart/code_tabs.h"
#include "cart/cstore.h"
#include "cart/files.h"
#include "cart/image.h"
#include "cart/state.h"
#include "cart/text.h"
#include "cart/working.h"
#include "console/block.h"
#include "console/console_print.h"
#include "console/mem.h"
#include "console/print.h"
#include "console/registers.h"
#include "console/state.h"
#include "editors/editor.h"
#include "editors/state.h"
#include "framework/blit.h"
#include "framework/filename.h"
#include "framework/kesh.h"
#include "framework/math.h"
#include "framework/mem.h"
#include "framework/platform/keys0.h"
#include "framework/platform/p_common.h"
#include "framework/pod.h"
#include "framework/text.h"
#include "console/compose.h"
#include "player/draw.h"
#include "player/options.h"
#include "player/state.h"
#include "player/vantry.h"
#include "player/voleta.h"
#include "record/cart.h"
#include "record/disk.h"
#include "runtime/command_line.h"
#include "runtime/program.h"
#include "runtime/state.h"
#include "vm/math.h"

const char VOLETA_VERSION_LINE[] = "voleta 0.2.6b";
const char VOLETA_BOOT_NOTICE[] = "small games, made by hand";

// The step of the boot animation; boot_init sets it to 0 and each drawn step adds one.
int boot_logo_step;
// A boot script: update_bios_program reads it from bios_program_pos and rewrites its delay digits
// in place as they count down.
char bios_program[1024];
int bios_program_pos;

namespace {

// The data pod slot of the head cart, and also the first slot mount_cart_items looks at.
constexpr int ITEM_HEAD_CART = 3;
constexpr int GUI_BOOT_LOGO = 2;
constexpr int GUI_BOOT_SPRITE = 267;

// Logical frames the boot holds after a cart named on the command line
// failed to load: four seconds at 30 frames a second.
constexpr int FAILURE_HOLD_FRAMES = 120;
// Set by command_line_cart on a failed load and counted down by frame 37.
int failure_hold_frames;

// Writes go through voleta_poke on the RAM cart, so set_pen changes the pen through its register
// REG_PEN.
void poke(int address, int value)
{
    voleta_poke(&pstate, pstate.ram_cart, address, value);
}

void set_pen(int colour)
{
    poke(REG_PEN, colour);
}

KeshBitmap *screen()
{
    return pstate.displays[0];
}

KeshBitmap *gui_bitmap(int slot)
{
    KeshBitmap *b =
        pcart.gui_pod ? (KeshBitmap *)cpod_get_item(pcart.gui_pod, slot, KESH_ITEM_BITMAP) : nullptr;
    // Only 8-bit bitmaps are returned; a missing gui pod, an empty slot or another kind of item
    // gives null, and both callers then draw nothing.
    return b && b->bits == 8 ? b : nullptr;
}

void clear_screen()
{
    kesh_clear_bitmap(screen());
}

// The logo copied as it is (no transparency) at (1, 1).
void copy_logo()
{
    KeshBitmap *logo = gui_bitmap(GUI_BOOT_LOGO);
    if (logo)
        kesh_blit(logo, screen(), 0, 0, 1, 1, logo->width, logo->height);
}

void noise()
{
    KeshBitmap *d = screen();
    // Sixteen columns, x 2, 10, ... 122, top to bottom; the base colour y >> 5 rises by one every
    // 32 rows, 0 at the top and 3 at the bottom, and kesh_random(4) is added.
    for (int y = 0; y < 128; y++)
        for (int x = 2; x <= 122; x += 8)
            d->rows[y][x] = (uint8_t)((y >> 5) + kesh_random(4));
}

void stripes()
{
    KeshBitmap *d = screen();
    // Example: x 8, y 0 gives ((8 >> 3) & 7) + 6 = 7; colours run 6 to 13 in diagonal bands 8
    // pixels wide.
    for (int y = 0; y < 128; y += 2)
        for (int x = 0; x <= 124; x += 4)
            d->rows[y][x] = (uint8_t)((((x + y) >> 3) & 7) + 6);
}

void sparks()
{
    KeshBitmap *d = screen();
    for (int y = 0; y < 128; y += 3)
        for (int x = 2; x <= 126; x += 4)
            d->rows[y][x] = (uint8_t)(10 + kesh_random(4));
}

void smear()
{
    KeshBitmap *d = screen();
    // Each even column from 2 to 126 is copied onto the odd column on its left, so single dots
    // become two pixels wide.
    for (int y = 0; y < 128; y++)
        for (int x = 2; x <= 126; x += 2)
            d->rows[y][x - 1] = d->rows[y][x];
}

void thin_out()
{
    KeshBitmap *d = screen();
    // Rows 0, 4, 8 ... are kept and the three rows between each are cleared, 128 bytes each.
    for (int y = 1; y < 128; y++)
        if (y % 4)
            std::memset(d->rows[y], 0, 128);
}

void boot_sound()
{
    VoletaCart *c = pcart.system_cart;
    if (c)
        kesh_play_sfx(&c->sfx[0], c);
}

// Frame 33 with the sound off: a little animation under the version line,
// which holds the frame for 20 logical frames.
void boot_animation()
{
    int s = boot_logo_step;
    // Step 0 first prints an empty line, so the sprite goes on a fresh line.
    if (s == 0)
        voleta_print("");
    int y = pstate.cursor_y;
    int a;
    // Steps 0 to 3 put the sprite at x 2, 4 to 7 at x 10 two pixels lower, 8 to 11 at x 18, and 12
    // to 19 at x 26 two pixels higher (x is 8 * a + 2).
    if (s < 12) {
        a = s / 4;
        if (a == 1)
            y += 2;
    } else if (s < 20) {
        a = 3;
        y -= 2;
    } else {
        // Step 20 moves the cursor below the sprite and leaves boot_frame alone, so the boot goes
        // on to its next frame.
        pstate.cursor_y += 8;
        return;
    }
    KeshBitmap *sprite = gui_bitmap(GUI_BOOT_SPRITE);
    if (sprite)
        kesh_draw_sprite(sprite, screen(), 0, 0, 8 * a + 2, y, sprite->width, sprite->height);
    boot_logo_step++;
    // Taking one off app.boot_frame makes move_boot see frame 33 again.
    app.boot_frame--;
}

bool folder_exists(const char *path)
{
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

// Frame 36: the cart named on the command line.
void command_line_cart()
{
    voleta_print("");
    set_pen(6);
#if defined(__arm__) || defined(__aarch64__)
    // Small boards may not keep up.
    if (get_boot_fps() < 28) {
        voleta_print_col("warning: running below 30fps", 14);
        voleta_print("");
    }
#endif
    voleta_print("booting cartridge..");
    if (!app.cart_name[0]) {
        // run_flag 1 with no name gets a message; any run request is dropped, as there is no cart
        // to run.
        if (prun.run_flag == 1)
            voleta_print("no boot cartridge specified");
        prun.run_flag = 0;
    } else {
        // Rooted names are taken as they are, others from the current
        // folder; a name that makes no path is logged as it was given,
        // however long.
        char path[1024];
        voleta_cart_path(path);
        const std::string shown = path[0] ? path : voleta_given_cart_name();
        kesh_debug_long(("loading " + shown + "\n").c_str());
        // current_dir changes only when the cart path contains the root path, to the folder part
        // after the root.
        const char *in_root = pcart.root_path[0] ? std::strstr(path, pcart.root_path) : nullptr;
        if (in_root) {
            char folder[1024], name[1024], extension[1024];
            kesh_split_filename(in_root + std::strlen(pcart.root_path), folder, name, extension);
            std::snprintf(pcart.current_dir, sizeof pcart.current_dir, "%s", folder);
            kesh_debugf("set current path: %s\n", pcart.current_dir);
        }
        if (load_working_cart(path) == 0) {
            app.cart_loaded = 1;
        } else {
            char line[1100];
            std::snprintf(line, sizeof line, "could not load %s", voleta_given_cart_name());
            voleta_print(line);
            // The reason shows as the terminal and the log have it, and the
            // screen holds a while before the head cart boots, so that a
            // mistyped name does not just start another game.
            voleta_print_col(load_working_cart_failure(), 8);
            failure_hold_frames = FAILURE_HOLD_FRAMES;
            kesh_debug_long(
                ("could not load " + shown + ": " + load_working_cart_failure() + "\n").c_str());
            std::fprintf(stderr, "could not load %s: %s\n", voleta_given_cart_name(),
                         load_working_cart_failure());
            // With run_flag cleared, frame 86 sets no run action.
            prun.run_flag = 0;
        }
    }
    char carts[1024];
    // The carts folder is checked after kesh_mkdir, so a failed mkdir and a path that is no folder
    // both show the warning.
    kesh_prefix_with_appdata_path("carts/", carts);
    kesh_mkdir(carts);
    if (!folder_exists(carts)) {
        voleta_print_col("** warning: no permanent storage", 8);
        voleta_print("");
    }
    if (app.kiosk) {
        voleta_print("booting vantry..");
    } else if (app.cart_loaded) {
        if (prun.run_flag) {
            voleta_print("booting cartridge..");
        } else {
            char line[1100];
            std::snprintf(line, sizeof line, "loading %s", voleta_given_cart_name());
            voleta_print(line);
        }
        voleta_print("");
    }
}

void frame_56()
{
    // Kiosk mode goes straight to the console and the vantry browser; a loaded cart with no run
    // request also ends the boot in the console. Leaving MACHINE_BOOT here makes move_boot call
    // vantry_init at the end of this frame.
    if (app.kiosk) {
        pstate.machine_mode = MACHINE_CONSOLE;
        set_pen(6);
        vantry_enter();
        prun.sub_mode = SUB_MODE_BROWSER;
    }
    if (app.cart_loaded && !prun.run_flag)
        pstate.machine_mode = MACHINE_CONSOLE;
}

// A file item of data.pod that holds a cart image; null when the slot holds
// anything else.
KeshStream *cart_item(int slot)
{
    KeshStream *s =
        pcart.data_pod ? (KeshStream *)cpod_get_item(pcart.data_pod, slot, KESH_ITEM_FILE) : nullptr;
    // Only a stream of exactly CART_IMAGE_SIZE bytes with data counts as a cart image; its
    // position is rewound for the reader.
    if (!s || s->size != CART_IMAGE_SIZE || !s->data)
        return nullptr;
    s->pos = 0;
    return s;
}

// A new record from a cart item's image, version 42; null when memory runs out.
VoletaCart *decode_cart(KeshStream *s)
{
    VoletaCart *cart = kesh_create_voleta_cart();
    if (!cart)
        return nullptr;
    load_voleta_cart_32k(cart, (const uint8_t *)s->data);
    cart->version = VOLETA_CART_VERSION;
    return cart;
}

void mount_cart_items()
{
    KeshPod *pod = pcart.data_pod;
    // pcart.data_pod is used unchecked: the only caller, boot_embedded_cart, gets here only after
    // cart_item found the head cart, which needs the pod. The head cart's slot is part of the
    // walk.
    for (int slot = ITEM_HEAD_CART; slot < pod->capacity; slot++) {
        // Empty slots are passed over quietly; items that are not cart images, or whose name
        // get_embedded_cart_hash_for_filename already answers for, are logged and skipped.
        if (!cpod_get_item(pod, slot, 0))
            continue;
        KeshStream *s = cart_item(slot);
        VoletaCart *cart = s && !get_embedded_cart_hash_for_filename(s->name, 0) ? decode_cart(s)
                                                                                  : nullptr;
        if (!cart) {
            kesh_debugf("** mount_embedded_cart: skipping item %d\n", slot);
            continue;
        }
        mount_embedded_cart(cart, s->name);
        kesh_destroy_voleta_cart(cart);
    }
}

// reboot_machine's reset between freeing the carts and making new ones:
// the machine's state back to zero, keeping what start-up made that
// outlives a reboot.
void zero_machine_state()
{
    pcart.cart_file[0] = pstate.last_reload_file[0] = 0;
    pcart.saved_hash[0] = pcart.loaded_hash[0] = 0;
    prun.running_bbs_id[0] = prun.running_file[0] = prun.cart_data_id[0] = 0;
    pstate.machine_mode = prun.pending_action = pstate.cart_running = 0;
    pstate.load_pause_frames = pstate.reload_heat = 0;
    pcart.run_param[0] = prun.next_run_param[0] = 0;
    std::memset(prun.cart_menu_label, 0, sizeof prun.cart_menu_label);
    std::memset(prun.cart_menu_filter, 0, sizeof prun.cart_menu_filter);
    std::memset(prun.cart_menu_choice, 0, sizeof prun.cart_menu_choice);
    prun.fps = pstate.target_fps = 0;
    std::memset(pstate.cart_data, 0, sizeof pstate.cart_data);
    pstate.cart_data_dirty = 0;
    peditor.selected_sprite = peditor.sprite_view_x = peditor.current_tab = 0;

    // The console memory, its decoded registers and the banks, which come
    // back cleared.
    std::memset(pstate.ram, 0, sizeof pstate.ram);
    std::memset(pstate.mem_section, 0, sizeof pstate.mem_section);
    for (int i = 0; i < 4; i++) {
        // Each bank's new bitmap is made before the old one is destroyed, and the bank starts in
        // mode 0.
        KeshBitmap *fresh = kesh_create_bitmap(128, 128, 8);
        if (!fresh)
            kesh_out_of_memory("the video banks");
        kesh_destroy_bitmap(pstate.vbank_bitmap[i]);
        pstate.vbank_bitmap[i] = fresh;
        pstate.vbank_mode[i] = 0;
    }
    pstate.map_addr = pstate.map_w = pstate.map_h = 0;
    pstate.shared_sheet = nullptr;
    pstate.shared_map_stale = 0;
    std::memset(pstate.draw_pal, 0, sizeof pstate.draw_pal);
    std::memset(pstate.screen_pal, 0, sizeof pstate.screen_pal);
    std::memset(pstate.second_pal, 0, sizeof pstate.second_pal);
    std::memset(pstate.clip_rect, 0, sizeof pstate.clip_rect);
    pstate.print_home_x = pstate.pen = pstate.cursor_x = pstate.cursor_y = 0;
    pstate.camera_x = pstate.camera_y = pstate.screen_mode = pstate.fill_pattern = 0;
    pstate.colour_arg_mode = pstate.line_pending = pstate.line_end_x = pstate.line_end_y = 0;
    for (int32_t &reg : audio_regs)
        shared_store(reg, 0);   // the mixer reads them
    std::memset(pstate.button_state, 0, sizeof pstate.button_state);
    pstate.bitplane_raw = pstate.bitplane_write_mask = pstate.bitplane_read_mask = 0;
    pstate.inverse_fill = pstate.tline_precision = 0;
    // print_line_height is set to 6, not 0, and draw_target to display 0 rather than null.
    pstate.print_line_height = 6;
    pstate.cur_display = 0;
    pstate.draw_target = pstate.displays[0];
}

}  // namespace

void boot_init()
{
    app.url_data_loaded = 0;
    failure_hold_frames = 0;
    pstate.machine_mode = MACHINE_BOOT;
    // move_boot has nothing for frames below -3, so frames -15 to -4 show only the cleared screen.
    app.boot_frame = -15;
    boot_logo_step = 0;

    reset_lua_machine();
    reset_runtime_state();
    voleta_print("");
    set_pen(7);

    kesh_clear_bitmap(pstate.draw_target);
    if (pstate.composed_screen)
        kesh_clear_bitmap(pstate.composed_screen);

    // Sprite 0 of an empty cart shows a cross.
    if (VoletaCart *c = pitem[0].cart) {
        kesh_line(c->sprite_sheet, 2, 2, 5, 5, 7);
        kesh_line(c->sprite_sheet, 5, 2, 2, 5, 7);
    }

    // Wall-clock seconds plus kesh_get_time, so two boots in the same second differ whenever
    // kesh_get_time does.
    voleta_srand((uint32_t)std::time(nullptr) + (uint32_t)kesh_get_time());

    kesh_stop_all_sounds();
    cmusic_stop(nullptr, 0);
    shared_store(kesh_state.audio_hold, 0);

    commands = 0;
    command_history_pos = 0;
    pstate.extpal_glitch_ms = 0;

    keshkey_buffer_pos = 0;
}

void move_boot()
{
    // Each case runs when app.boot_frame equals it; frames 33 and 37 may take one off it to be
    // seen again.
    switch (app.boot_frame) {
    case -3: noise(); break;
    case 0: stripes(); break;
    case 3: sparks(); break;
    case 5: smear(); break;
    case 8: thin_out(); break;
    case 11: clear_screen(); break;
    case 26:
        clear_screen();
        boot_sound();
        voleta_print("");
        voleta_print("");
        copy_logo();
        set_pen(6);
        break;
    case 31:
        voleta_print(VOLETA_VERSION_LINE);
        copy_logo();
        break;
    case 32: voleta_print(VOLETA_BOOT_NOTICE); break;
    case 33:
        if (cconfig.sound_volume == 0)
            boot_animation();
        break;
    case 36: command_line_cart(); break;
    case 37:
        if (failure_hold_frames > 0) {
            failure_hold_frames--;
            app.boot_frame--;
        }
        break;
    case 56: frame_56(); break;
    // Frame 76 mounts the embedded carts; URL data runs in place of the head cart.
    case 76:
        if (app.url_data_loaded)
            prun.pending_action = ACTION_RUN;
        boot_embedded_cart();
        break;
    case 86:
        // Frame 86 runs a cart named with -run that loaded; a failed load cleared run_flag at
        // frame 36.
        if (app.cart_loaded && prun.run_flag)
            prun.pending_action = ACTION_RUN;
        break;
    default: break;
    }
    // Once a case such as frame 56 or 76 has left MACHINE_BOOT, vantry_init runs at the end of
    // this call and of any later one.
    if (pstate.machine_mode != MACHINE_BOOT)
        vantry_init();
}

void boot_embedded_cart()
{
    // Mounted carts from an earlier boot are cleared first, even when the head cart then turns out
    // to be missing.
    clear_embedded_carts();
    KeshStream *head = cart_item(ITEM_HEAD_CART);
    if (!head) {
        voleta_print("head cart not found\n");
        return;
    }
    // A cart named with -run, or given as URL data, runs instead of the
    // head cart; the carts are mounted all the same.
    bool own_run = (app.cart_loaded && prun.run_flag) || app.url_data_loaded;
    if (!own_run) {
        VoletaCart *cart = decode_cart(head);
        // A head cart that cannot be decoded stops here, before the others are mounted, and the
        // machine stays in boot mode.
        if (!cart)
            return;
        prepare_loaded_cart(cart, head->name);
    }
    mount_cart_items();
    // Only the head cart path switches to the console and asks for a run; with own_run the run
    // request comes from frame 76 or 86.
    if (!own_run) {
        pstate.machine_mode = MACHINE_CONSOLE;
        prun.pending_action = ACTION_RUN;
    }
}

void reboot_machine()
{
    // Old carts and code tabs go before the state is zeroed; new ones are made after it.
    kesh_destroy_voleta_cart(pstate.ram_cart);
    pstate.ram_cart = nullptr;
    kesh_destroy_voleta_cart(pitem[0].cart);
    pitem[0].cart = nullptr;
    destroy_code_tabs();

    zero_machine_state();

    init_editor_state();
    pcart.current_dir[0] = 0;
    pstate.ram_cart = kesh_create_voleta_cart();
    pitem[0].cart = kesh_create_voleta_cart();
    update_mem_section_formats();
    create_code_tabs(prun.tab_width);

    // boot_init draws the cross into the new empty cart's sprite sheet, and hash_cart runs after
    // it, so saved_hash is taken from the cart as it then stands.
    boot_init();
    set_untitled_filename();
    hash_cart(pitem[0].cart, pcart.saved_hash);
    set_window_title_from_data();
}

int boot_read_hex(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    // Only lowercase hex digits count: 'c' gives 12, while 'C' and any other character give 0.
    return 0;
}

void update_bios_program()
{
    // Runs the script from bios_program_pos until a delay or the end; the call after a delay takes
    // up where it stopped.
    char *p = bios_program;
    int length = (int)std::strlen(p);
    while (bios_program_pos < length) {
        int c = (uint8_t)p[bios_program_pos];
        // A delay: one frame per count; the spent "D0" is passed over whole.
        if (c == 'D' && p[bios_program_pos + 1] >= '0' && p[bios_program_pos + 1] <= '9') {
            if (p[bios_program_pos + 1] > '0') {
                p[bios_program_pos + 1]--;
                return;
            }
            bios_program_pos++;
        } else if (c == 'C' && p[bios_program_pos + 1] >= '0' && p[bios_program_pos + 1] <= '9') {
            bios_program_pos++;
            set_pen(p[bios_program_pos] - '0');
        } else if (c == '\n') {
            pstate.cursor_x = 0;
            pstate.cursor_y += 6;
        } else if (c >= 32 && c <= 153 && !(c >= 'A' && c <= 'Z')) {
            char glyph[2] = {(char)c, 0};
            kesh_draw_text_ex(pstate.draw_target, glyph, font_pod, pstate.cursor_x, pstate.cursor_y,
                              KESH_TEXT_COLOUR, (uint32_t)pstate.pen);
            pstate.cursor_x += c >= 128 ? 8 : 4;
        }
        bios_program_pos++;
        blit_voleta_back_page_to_voleta_screen(0);
    }
    // At the end of the script the console takes over on a new line with pen 6, showing the
    // current folder if there is one.
    pstate.machine_mode = MACHINE_CONSOLE;
    pstate.cursor_x = 0;
    pstate.cursor_y += 6;
    set_pen(6);
    if (pcart.current_dir[0]) {
        char line[1100];
        std::snprintf(line, sizeof line, "directory: /%s", pcart.current_dir);
        voleta_print_col(line, 12);
    }
}
