// The player application's callbacks: start-up, the frame hooks and exit.
#include "player/voleta.h"

#include "audio/audio.h"
#include "audio/mixer.h"
#include "cart/audio_export.h"
#include "cart/capture.h"
#include "cart/capture_queue.h"
#include "cart/code_tabs.h"
#include "cart/files.h"
#include "cart/paths.h"
#include "cart/state.h"
#include "cart/url.h"
#include "cart/working.h"
#include "console/mem.h"
#include "console/print.h"
#include "console/serial.h"
#include "console/state.h"
#include "editors/clipboard.h"
#include "editors/editor.h"
#include "editors/state.h"
#include "framework/extras/pod_chunks.h"
#include "framework/kesh.h"
#include "framework/mem.h"
#include "framework/platform/p_common.h"
#include "framework/platform/sdl2.h"
#include "framework/platform/video.h"
#include "framework/string.h"
#include "player/boot.h"
#include "player/data_pod.h"
#include "player/draw.h"
#include "player/hotkeys.h"
#include "player/install.h"
#include "player/keyconfig.h"
#include "player/options.h"
#include "player/pause_menu.h"
#include "player/state.h"
#include "player/update.h"
#include "player/vantry.h"
#include "record/disk.h"
#include "runtime/api_stat.h"
#include "runtime/cdata.h"
#include "runtime/command_line.h"
#include "runtime/shell.h"
#include "runtime/slice.h"
#include "runtime/state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Folders of the per-user folder, created at start-up in this order.
const char *const user_folders[] = {"carts/",  "backup/", "cdata/",     "cstore/",
                                    "plates/", "bbs/",    "bbs/carts/", "bbs/labels/"};

void create_user_folders()
{
    for (const char *name : user_folders) {
        char path[1024];
        kesh_prefix_with_appdata_path(name, path);
        kesh_mkdir(path);
    }
}

// The console state zeroes pstate: the fields set before it is made (by the
// options and config.txt: the headless flag, the input mapping, the message
// line and the error text) are carried over.
void create_console_state()
{
    static VoletaState before;
    before = pstate;
    if (voleta_create_console_state())
        kesh_out_of_memory("the console state");
    pstate.headless_run = before.headless_run;
    std::memcpy(pstate.button_keys, before.button_keys, sizeof pstate.button_keys);
    pstate.joystick_index = before.joystick_index;
    pstate.merge_joysticks = before.merge_joysticks;
    pstate.random_buttons = before.random_buttons;
    pstate.pause_state = before.pause_state;
    pstate.pause_resuming = before.pause_resuming;
    std::memcpy(pstate.message_text, before.message_text, sizeof pstate.message_text);
    pstate.message_start_ms = before.message_start_ms;
    pstate.message_end_ms = before.message_end_ms;
    pstate.message_colour = before.message_colour;
    std::memcpy(pstate.message_hover, before.message_hover, sizeof pstate.message_hover);
    pstate.error_text = before.error_text;
    pstate.extpal_glitch_ms = before.extpal_glitch_ms;
}

// The data file and its first three items; any fault ends the
// process with status 1.
void load_data_pod()
{
    char path[1024];
    kesh_prefix_with_program_path("data.pod", path);
    if (pstate.headless_run)
        std::printf("RUNNING: %s\n", voleta_given_cart_name());
    VoletaDataPod d;
    const char *reason = "";
    if (voleta_read_data_pod(path, nullptr, 0, &d, &reason)) {
        std::printf("couldn't load %s\n", path);
        kesh_debugf("couldn't load %s: %s\n", path, reason);
        std::exit(1);
    }
    pcart.data_pod = d.data;
    pcart.system_cart = d.system_cart;
    pcart.gui_pod = d.gui;
    font_pod = d.font;
    if (app.flip_ampersand)
        voleta_flip_ampersand(font_pod);
}

// The back page, the window's icon and the palette.
void set_screen()
{
    // The console's display count reads the TV frame too.
    pstate.tv_frame = app.tv_frame;
    int w = 144, h = 136;
    if (!app.tv_frame) {
        w = 128 * std::clamp(prun.displays_x, 1, 8);
        h = 128 * std::clamp(prun.displays_y, 1, 8);
    }
    kesh_set_screen(w, h, 8, 0x100);
    if (!kesh_back_page)
        kesh_out_of_memory("the back page");
    KeshBitmap *icon = (KeshBitmap *)cpod_get_item(pcart.gui_pod, 6, KESH_ITEM_BITMAP);
    if (icon && icon->bits == 32)
        kesh_set_window_icon(icon);
    kesh_set_palette((KeshPalette *)cpod_get_item(pcart.gui_pod, 1, KESH_ITEM_PALETTE));
}

// The bitmaps the console state does not make itself.
void create_bitmaps()
{
    pstate.composed_screen = kesh_create_bitmap(128, 128, 8);
    app.capture_frame = kesh_create_bitmap(128, 128, 8);
    peditor.map_dbmp = create_dbmp(128, 128);
    peditor.sprite_dbmp = create_dbmp(128, 128);
    bool ok = pstate.composed_screen && app.capture_frame && peditor.map_dbmp &&
              peditor.sprite_dbmp;
    for (Dbmp *&d : peditor.sfx_dbmp)
        ok = (d = create_dbmp(8, 32)) && ok;
    if (!ok)
        kesh_out_of_memory("the player's bitmaps");
}

// A cart named for -x or -export runs. -export ends the process here.
void command_line_run()
{
    if (!pstate.headless_run && !app.export_args[0])
        return;
    char path[1024];
    voleta_cart_path(path);
    CartLoadResult result;
    app.cart_loaded = load_working_cart(path, &result) == 0;
    if (!app.cart_loaded) {
        std::printf("could not load %s\n", voleta_given_cart_name());
        if (const char *why = cart_code_size_error(result))
            std::printf("%s\n", why);
        std::fprintf(stderr, "could not load %s: %s\n", voleta_given_cart_name(),
                     load_working_cart_failure());
        // A name that makes no path is logged as it was given, however long.
        std::string said = std::string("could not load ") +
                           (path[0] ? path : voleta_given_cart_name()) + ": " +
                           load_working_cart_failure() + "\n";
        kesh_debug_long(said.c_str());
        std::fflush(stdout);
        std::exit(1);
    }
    if (app.export_args[0]) {
        pstate.headless_run = 1;
        static char saved_root[1024];
        std::memcpy(saved_root, pcart.root_path, sizeof saved_root);
        std::strcpy(pcart.root_path, "./");
        pcart.current_dir[0] = 0;
        int status = do_export(app.export_args);
        std::memcpy(pcart.root_path, saved_root, sizeof saved_root);
        std::exit(status);
    }
    pstate.machine_mode = MACHINE_CONSOLE;
    prun.pending_action = ACTION_RUN;
}

}  // namespace

void set_app_callbacks()
{
    kesh_app = {kesh_main_init, kesh_main_update, kesh_main_draw, kesh_main_exit};
}

void kesh_main_init(int argc, char **argv)
{
    set_app_callbacks();
    voleta_clear_app();
    voleta_reset_editor_state();
    voleta_reset_cart_state();
    voleta_reset_run_state();
    init_print_context();
    set_default_app_config();

    kesh_set_application_title("voleta");
    kesh_set_load_config_func(voleta_load_config);
    kesh_set_save_config_func(voleta_save_config);
    std::memset(&pstate, 0, sizeof pstate);
    // A running cart's output files go to a folder named by the data file's title.
    file_output_title_source = get_embedded_cart_title;

    // -x, -exec and -export open no window and no sound device: the
    // framework must know before it starts SDL.
    kesh_headless_requested = voleta_headless_arguments(argc, argv);
    kesh_init();

    process_arguments(argc, argv);
    // Before the first cart load: the cart named on the command line too.
    cconfig.accept_future = app.accept_future;
    kesh_set_post_mix_func(mix_serial_sound_buffer);
    voleta_build_paused_menu = build_paused_menu;
    voleta_pause_menu_update = update_paused_menu;
    shell_services = {install_demo_carts, save_vantry_favourites, install_preloaded_bbs_carts,
                      reload_favourites, keyconfig_init};
    install_capture_hooks();
    // Pods may hold the extras' models, materials, animations and
    // synthesizers: without their reader such a pod does not load.
    kesh_extras_init();

    create_user_folders();

    if (cconfig.screen_width < 32 || cconfig.screen_height < 32) {
        cconfig.screen_width = 580;
        cconfig.screen_height = 540;
    }
    kesh_set_window_size(cconfig.window_width, cconfig.window_height);
    init_path(pcart.root_path, "carts/");
    init_path(prun.cdata_path, "cdata/");

    init_editor_state();
    create_console_state();

    load_data_pod();

    set_window_title_from_data();

    set_screen();
    create_bitmaps();

    if (load_splash_bmp())
        pstate.machine_mode = MACHINE_SPLASH;
    else
        boot_init();

    create_code_tabs(prun.tab_width);
    set_untitled_filename();
    hash_cart(pitem[0].cart, pcart.saved_hash);

    kesh_sound_init(22050, 1);
    shared_store(cconfig.console_channel_mode, 1);   // the mixer reads it

    command_line_run();

    app.play_src = 2;
    // Code and sprites from a sharing address replace the working cart's;
    // the boot (or, under -x, the pending run) then runs them.
    if (app.url_code[0] || app.url_gfx[0]) {
        load_data_from_url(app.url_code, app.url_gfx);
        app.url_data_loaded = 1;
    }
}

void kesh_main_exit()
{
    save_cdata();
    flush_activity_log_buffer();
    // No capture file is left half-written. After the cart data: a wait
    // that a signal cuts short (see capture_wait_all) loses no save.
    capture_wait_all();
    voleta_close_listing();
    gpio_close();
    close_io_files();
    free_pasted_text();
    kesh_exit();
}

const char *get_embedded_cart_title()
{
    static char title[256];
    voleta_pod_text_line(pcart.gui_pod, 4, 2, title, sizeof title);
    return title;
}

void set_window_title_from_data()
{
    kesh_set_window_title("VOLETA");
    const char *title = get_embedded_cart_title();
    if (title[0])
        kesh_set_window_title(title);
}

void set_untitled_filename()
{
    char *file = pcart.cart_file;
    std::snprintf(file, sizeof pcart.cart_file, "%s", resolve_to_host_filename("/untitled.vt"));
    // The name for 1000 is taken without a test.
    for (int n = 1; n <= 1000 && kesh_file_exists(file); n++) {
        char name[32];
        std::snprintf(name, sizeof name, "/untitled_%d.vt", n);
        std::snprintf(file, sizeof pcart.cart_file, "%s", resolve_to_host_filename(name));
    }
}

void init_path(char *path, const char *name)
{
    KeshFind find;
    bool listed = path[0] && kesh_find_first(path, "*", &find, -1) == 0;
    if (path[0])
        kesh_find_close(&find);
    if (!listed)
        kesh_prefix_with_appdata_path(name, path);
}

void blah(int16_t *samples, int count)
{
    std::printf("post mix len: %d samples\n", count);
    for (int i = 0; i < count / 2; i += 2)
        samples[i] = 0;
}

void test_strstr(const char *text, const char *pattern)
{
    const char *match = kesh_strcasestr(text, pattern);
    std::printf("%s %s -> %s\n", text, pattern, match ? match : "NULL");
}

void open_filesystem()
{
}

void do_file_test()
{
}
