// The console's shell commands as cart functions. Each refuses to act while
// a cart runs unless the run is headless (-x), where a cart is a script;
// they print on the console, which a headless run sends to standard output.
// Cart text picks the names here, so every path a command makes stays
// inside the root folder, and nothing reaches a shell.
#include "runtime/api_bindings.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "cart/capture.h"
#include "cart/code_tabs.h"
#include "cart/compress.h"
#include "cart/files.h"
#include "cart/forum_code.h"
#include "cart/include.h"
#include "cart/paths.h"
#include "cart/png.h"
#include "cart/state.h"
#include "cart/tokens.h"
#include "cart/url.h"
#include "cart/working.h"
#include "console/buttons.h"
#include "console/console_print.h"
#include "console/mem.h"
#include "console/state.h"
#include "editors/editor.h"
#include "framework/filename.h"
#include "framework/kesh.h"
#include "framework/platform/fetch.h"
#include "framework/platform/p_common.h"
#include "record/disk.h"
#include "runtime/api_args.h"
#include "runtime/command_line.h"
#include "runtime/help.h"
#include "runtime/run_chain.h"
#include "runtime/shell.h"
#include "runtime/state.h"

VoletaShellServices shell_services;

bool shell_command_allowed()
{
    return !pstate.cart_running || pstate.headless_run;
}

namespace {

// The text of argument 1 when it is a string or a number; null otherwise.
const char *text_argument(LuaState *L, size_t *len)
{
    *len = 0;
    return api_given(L, 1) ? api_text(L, 1, len) : nullptr;
}

// Prints format with the file's base name and extension ("saved %s%s").
void print_file_name(const char *format, const char *path, int colour = 6,
                     const char *no_extension = "")
{
    char name[1024], extension[1024], line[2100];
    kesh_split_filename(path, nullptr, name, extension);
    std::snprintf(line, sizeof line, format, name, extension[0] ? extension : no_extension);
    voleta_print_col(line, colour);
}

// A name save may write: no leading "-", only spaces, "-", ".", "/",
// digits, "@", letters and "_", and no reserved device name.
bool legal_save_name(const char *name)
{
    if (name[0] == '-')
        return false;
    for (const char *p = name; *p; p++) {
        unsigned char c = (unsigned char)*p;
        bool ok = c == ' ' || c == '-' || c == '.' || c == '/' || c == '@' || c == '_' ||
                  (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!ok)
            return false;
    }
    return kesh_is_legal_filename(name) != 0;
}

// A name that names a file inside the root folder: the root itself ("..",
// "/", "a/../..") or a refused path would name no file, or one beside it.
bool names_file_in_root(const char *name)
{
    char normal[VOLETA_PATH_MAX];
    normalise_voleta_path(name, normal);
    return normal[0] && std::strcmp(normal, "/") != 0 && resolve_to_host_filename(name)[0];
}

void print_illegal_filename(const char *name)
{
    voleta_print_col("* save failed *", 9);
    voleta_print_col("illegal filename:", 14);
    voleta_print(name);
}

// The loaded cart as a PNG cart in "_clip.vt.png" of the per-user folder,
// its "[cart]" hex text beside it, and that text on the clipboard.
void save_to_clipboard()
{
    VoletaCart *cart = pitem[0].cart;
    merge_code_from_tabs();
    if (!cart->label) {
        voleta_print_col("warning: label is blank", 9);
        voleta_print_col("run cart and ctrl-7 to capture", 10);
    }
    char png[1024], hex[1024];
    kesh_prefix_with_appdata_path("_clip.vt.png", png);
    kesh_prefix_with_appdata_path("_clip.vt.png.hex", hex);
    bool ok = save_voleta_cart_png(cart, png) == 0 && convert_binary_file_to_hex(png, hex) == 0 &&
              kesh_load_clipboard_from_file(hex) == 0;
    voleta_print(ok ? "saved to clipboard" : "failed to save to clipboard");
}

void save_named(const char *name)
{
    if (!std::strcmp(name, "@url")) {
        merge_code_from_tabs();
        save_cart_to_url(pitem[0].cart);
        return;
    }
    if (!std::strcmp(name, "@clip") || !std::strcmp(name, "@clip.vt") ||
        !std::strcmp(name, "@clip.png") || !std::strcmp(name, "@clip.vt.png")) {
        save_to_clipboard();
        return;
    }
    if (!legal_save_name(name) || !names_file_in_root(name)) {
        print_illegal_filename(name);
        return;
    }
    char target[1024];
    inject_vt_extention(resolve_to_host_filename(name), target);
    if (!pstate.headless_run && kesh_file_exists(target)) {
        if (!prun.save_overwrite_asked) {
            voleta_print("file already exists");
            voleta_print_col("overwrite? [y/n]", 14);
            prun.save_overwrite_asked = 1;
            return;
        }
        prun.save_overwrite_asked = 0;
    }
    if (save_working_cart(target) != 0) {
        voleta_print("could not save");
        return;
    }
    std::snprintf(pcart.cart_file, sizeof pcart.cart_file, "%s", target);
    print_file_name("saved %s%s", target);
    update_window_title();
}

// Opens a host folder with the desktop's opener, without its trailing "/".
void open_folder(const char *path)
{
    char folder[1024];
    if (std::snprintf(folder, sizeof folder, "%s", path) >= (int)sizeof folder)
        return;  // a cut path would name another folder
    size_t n = std::strlen(folder);
    if (n > 1 && folder[n - 1] == '/')
        folder[n - 1] = 0;
    kesh_launch_html(folder);
}

// Ends the slice after a reboot or a quit was asked for; in a headless run
// a reboot would boot the machine again and never end, so it quits too.
int end_machine(LuaState *, bool reboot)
{
    if (!shell_command_allowed() || unsaved_changes_confirmation())
        return 0;
    if (detect_unsaved_changes())
        save_backup(pcart.cart_file, 0);
    if (reboot && !pstate.headless_run) {
        prun.pending_action = ACTION_REBOOT;
        prun.run_flag = 0;
    } else {
        kesh_quit = 1;
    }
    lua_cpu_superyield();
    return 0;
}

}  // namespace

int vt_save(LuaState *L)
{
    if (pstate.headless_run) {
        // The script's memory is what it saves.
        for (int a = 0; a < ADDR_GENERAL; a++)
            voleta_poke(nullptr, pitem[0].cart, a, voleta_peek(&pstate, pstate.ram_cart, a));
    } else if (pstate.cart_running) {
        voleta_print("can not save while running");
        return 0;
    }
    size_t len;
    const char *name = api_given(L, 1) && lua_type(L, 1) == LUA_TSTRING ? api_text(L, 1, &len)
                                                                        : nullptr;
    if (!name || !name[0]) {
        do_quick_save(1);
        return 0;
    }
    if (len > 511) {
        voleta_print("filename too long");
        return 0;
    }
    save_named(name);
    return 0;
}

int vt_cd(LuaState *L)
{
    if (!shell_command_allowed())
        return 0;
    char root[1024];
    kesh_resolve_filename(pcart.root_path, root);
    size_t len;
    const char *dir = text_argument(L, &len);
    if (!dir) {
        char line[1100];
        std::snprintf(line, sizeof line, "directory: /%s", pcart.current_dir);
        voleta_print_col(line, 12);
        return 0;
    }
    if (len >= 512)
        return 0;
    char path[2100], resolved[1024];
    if (dir[0] == '/')
        std::snprintf(path, sizeof path, "%s%s/", root, dir + 1);
    else
        std::snprintf(path, sizeof path, "%s%s%s/", root, pcart.current_dir, dir);
    kesh_resolve_filename(path, resolved);
    size_t n = std::strlen(resolved), root_len = std::strlen(root);
    if (n && resolved[n - 1] != '/' && n + 1 < sizeof resolved) {
        resolved[n++] = '/';
        resolved[n] = 0;
    }
    // Inside the root: the root itself or a path below it (the root ends
    // with "/", so the test falls on a folder boundary).
    if (!root_len || root[root_len - 1] != '/' || std::strncmp(resolved, root, root_len) ||
        n - root_len >= sizeof pcart.current_dir) {
        voleta_print_col("cd: failed", 7);
        return 0;
    }
    KeshFind find;
    int found = kesh_find_first(resolved, "*", &find, -1);
    kesh_find_close(&find);
    if (found != 0) {
        voleta_print_col("directory not found", 7);
        return 0;
    }
    std::strcpy(pcart.current_dir, resolved + root_len);
    char line[1100];
    std::snprintf(line, sizeof line, "/%s", pcart.current_dir);
    voleta_print_col(line, 12);
    return 0;
}

int vt_folder(LuaState *L)
{
    if (!shell_command_allowed())
        return 0;
    size_t len;
    const char *location = text_argument(L, &len);
    char path[2100];
    if (!location) {
        std::snprintf(path, sizeof path, "%s%s", pcart.root_path, pcart.current_dir);
    } else if (!std::strcmp(location, "backups")) {
        kesh_prefix_with_appdata_path("backup", path);
    } else if (!std::strcmp(location, "config")) {
        kesh_prefix_with_appdata_path("", path);
    } else if (!std::strcmp(location, "bbs")) {
        kesh_prefix_with_appdata_path("bbs", path);
    } else if (!std::strcmp(location, "desktop")) {
        kesh_prefix_with_desktop_path("", path);
    } else {
        voleta_print_col("useage: folder [location]", 14);
        voleta_print_col("locations:", 6);
        voleta_print_col("backups config bbs desktop", 6);
        return 0;
    }
    // A script calling folder() in a loop opens the desktop's opener no
    // more often than extcmd("folder") may.
    if (count_folder_open())
        open_folder(path);
    return 0;
}

int vt_ls(LuaState *L)
{
    prun.listing_lines_left = 17;
    prun.listing_filter[0] = 0;
    if (pstate.cart_running)
        return 0;
    size_t len;
    const char *pattern = text_argument(L, &len);
    if (pattern && len && pattern[len - 1] == '*')
        std::strcpy(prun.listing_filter, "*");
    voleta_list_files(pattern ? pattern : "");
    return 0;
}

int vt_mkdir(LuaState *L)
{
    if (!shell_command_allowed())
        return 0;
    if (!api_given(L, 1)) {
        voleta_print("mkdir [name]");
        return 0;
    }
    size_t len;
    const char *name = text_argument(L, &len);
    if (!name)
        return 0;
    if (len >= 512) {
        api_push_int(L, 0);
        return 1;
    }
    // Trailing '/'s name the same folder; what is left must be printable.
    size_t named = len;
    while (named > 1 && name[named - 1] == '/')
        named--;
    const char *path = kesh_is_legal_filename(name) && kesh_is_printable_name(name, named)
                           ? resolve_to_host_filename(name)
                           : "";
    if (!path[0]) {
        voleta_print("mkdir failed: illegal path name");
        return 0;
    }
    kesh_mkdir(path);
    return 0;
}

int vt_info(LuaState *)
{
    if (!shell_command_allowed())
        return 0;
    if (pcart.cart_file[0])
        print_file_name("file: %s%s", pcart.cart_file, 14, ".vt");
    merge_code_from_tabs();
    invalidate_capacity_cache();
    std::unique_ptr<char[]> flat(new char[FLATTEN_OUT_SIZE]);
    if (voleta_flatten_includes(pitem[0].cart->code, flat.get()) != 0)
        return 0;
    int chars = (int)std::strlen(flat.get());
    std::unique_ptr<uint8_t[]> packed(new uint8_t[COMPRESS_MINI_OUT_SIZE]);
    int compressed = compress_mini(flat.get(), packed.get(), chars);
    int tokens = count_tokens(flat.get());
    voleta_print_2_col("tokens:     %5d /  %d", tokens, TOKEN_LIMIT, tokens <= TOKEN_LIMIT ? 6 : 9);
    voleta_print_2_col("chars:      %5d / %d", chars, 65535, chars < 65536 ? 6 : 9);
    voleta_print_2_col("compressed: %5d / %d", compressed, 15616, compressed < 15617 ? 6 : 9);
    if (detect_unsaved_changes())
        voleta_print("unsaved changes");
    if (detect_external_changes())
        voleta_print("external changes");
    return 0;
}

int vt_help(LuaState *L)
{
    if (!shell_command_allowed())
        return 0;
    if (api_given(L, 1)) {
        size_t len;
        if (lua_type(L, 1) == LUA_TSTRING) {
            print_help_topic(api_text(L, 1, &len));
        } else {
            voleta_print_col("try: help <topic> instead. e.g.", 13);
            voleta_print_col("help gfx", 6);
        }
        return 0;
    }
    static const struct {
        const char *text;
        int colour;
    } lines[] = {
        {"", 6},
        {"commands", 12},
        {"", 6},
        {"load <filename>  save <filename>", 6},
        {"run (or ctrl-r)  resume", 6},
        {"shutdown         reboot", 6},
        {"install_demos    ls", 6},
        {"cd <dirname>     mkdir <dirname>", 6},
        {"cd ..      to go up a directory", 6},
        {"keyconfig  to choose buttons", 6},
        {"vantry     to explore cartridges", 14},
        {"", 6},
        {"help <topic>", 6},
        {"gfx data audio system math lua", 12},
        {"", 6},
        {"press esc to toggle editor view", 6},
        {"alt+enter to toggle fullscreen", 6},
        {"alt+f4 or ctrl-q to fastquit", 6},
        {"ctrl-m/-/+ to adjust volume ", 6},
        {"", 6},
    };
    for (const auto &line : lines)
        voleta_print_col(line.text, line.colour);
    return 0;
}

int vt_backup(LuaState *)
{
    if (!shell_command_allowed())
        return 0;
    if (save_backup(pcart.cart_file, 0) == 0)
        print_file_name("backed up %s%s", pcart.cart_file);
    else
        voleta_print_col("backup failed", 8);
    return 0;
}

int vt_reboot(LuaState *L)
{
    return end_machine(L, true);
}

int vt_shutdown(LuaState *L)
{
    return end_machine(L, false);
}

int vt_install_demos(LuaState *)
{
    if (shell_command_allowed() && shell_services.install_demo_carts)
        shell_services.install_demo_carts();
    return 0;
}

int vt_install_games(LuaState *)
{
    if (!shell_command_allowed())
        return 0;
    voleta_print_col("installing games to /games/", 14);
    if (shell_services.save_vantry_favourites)
        shell_services.save_vantry_favourites();
    if (shell_services.install_preloaded_bbs_carts)
        shell_services.install_preloaded_bbs_carts();
    if (shell_services.reload_favourites)
        shell_services.reload_favourites();
    return 0;
}

int vt_keyconfig(LuaState *)
{
    if (!shell_command_allowed())
        return 0;
    if (shell_services.keyconfig_init)
        shell_services.keyconfig_init();
    prun.sub_mode = SUB_MODE_KEYCONFIG;
    block_buttons();
    return 0;
}

int vt_vantry(LuaState *)
{
    if (!shell_command_allowed())
        return 0;
    voleta_print("vantry is not available");
    voleta_print("in this version.");
    return 0;
}

int vt_export(LuaState *)
{
    return 0;
}

int vt_import(LuaState *)
{
    return 0;
}
