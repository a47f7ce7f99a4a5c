// Starting a run: VM states, program assembly and compilation.
#include "runtime/program.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "audio/audio.h"
#include "audio/control.h"
#include "audio/mixer.h"
#include "cart/code_tabs.h"
#include "cart/include.h"
#include "cart/state.h"
#include "cart/tab_lines.h"
#include "cart/tokens.h"
#include "cart/working.h"
#include "console/block.h"
#include "console/buttons.h"
#include "console/console_print.h"
#include "console/display.h"
#include "console/heap.h"
#include "console/mem.h"
#include "console/print.h"
#include "console/registers.h"
#include "console/serial.h"
#include "console/state.h"
#include "framework/kesh.h"
#include "framework/mem.h"
#include "framework/platform/keys0.h"
#include "framework/platform/p_common.h"
#include "framework/string.h"
#include "record/disk.h"
#include "runtime/api_register.h"
#include "runtime/api_stat.h"
#include "runtime/cdata.h"
#include "runtime/printh_files.h"
#include "runtime/reports.h"
#include "runtime/run_chain.h"
#include "runtime/slice.h"
#include "runtime/state.h"
#include "runtime/texts.h"
#include "vm/host.h"
#include "vm/lauxlib.h"
#include "vm/lua.h"
#include "vm/math.h"

// L0 is whichever of L0_cart and L0_command compiles and runs next; all four are null between
// close_lua_machine and a successful reset_lua_machine.
LuaState *L0_cart;
LuaState *L0_command;
LuaState *L0;
LuaState *L0_collector;
char lua_code_buffer[LUA_CODE_BUFFER_SIZE];

static char glff_buffer[1024];
// The program with its includes joined by voleta_flatten_includes; run_program measures and
// compiles this text.
static char flattened[FLATTEN_OUT_SIZE];

// The character limit of a cart program after its includes are joined; typed commands are not
// measured.
constexpr int CHAR_LIMIT = 65536;

// Words a one-line program may be as a shell command; "man" and "dir" are
// aliases.
static const char *const short_command[] = {
    "help", "run", "cls", "folder", "reboot", "shutdown", "ls", "dir", "mkdir",
    "cd", "load", "save", "install_demos", "install_games", "info", "export",
    "keyconfig", "vantry", "import", "login", "logout", "upload", "backup",
    "reset", "man",
};

static const char *commandline_alias(const char *word)
{
    if (!strcmp(word, "man"))
        return "help";
    if (!strcmp(word, "dir"))
        return "ls";
    return word;
}

LuaState *get_current_L0()
{
    return L0;
}

LuaState *set_lua_thread(int flag)
{
    L0 = flag ? L0_command : L0_cart;
    return L0;
}

void set_runtime_vm_host()
{
    vm_host.find_tab_line = find_tab_line;
    vm_host.assert_message = voleta_assert_message;
}

void close_lua_machine()
{
    if (L0_cart)
        lua_close(L0_cart);
    L0_cart = L0_command = L0 = L0_collector = nullptr;
}

// A memory error raised where no protected call catches it would abort the
// process: it ends it as every refusal of the host's memory does.
static int panic_out_of_memory(LuaState *L)
{
    if (lua_status(L) == LUA_ERRMEM)
        kesh_out_of_memory("the cart's script state");
    return 0;
}

// Runs f(L) in protected mode: every step of a machine's set-up allocates,
// and a refused block raises. False (the error popped) when it failed.
static bool run_protected(LuaState *L, LuaCFunction f)
{
    lua_pushcfunction(L, f);
    // On failure the error object is the one value pushed above what was there, so one pop
    // restores the stack.
    if (lua_pcall(L, 0, 0, 0) == LUA_OK)
        return true;
    lua_pop(L, 1);
    return false;
}

static int set_up_machine(LuaState *L)
{
    add_c_functions(L);
    lua_gc(L, LUA_GCSETPAUSE, 100);
    lua_gc(L, LUA_GCSETSTEPMUL, 200);
    // The command and collector threads share the globals; registry
    // references keep them.
    L0_command = lua_newthread(L);
    luaL_ref(L, LUA_REGISTRYINDEX);
    L0_collector = lua_newthread(L);
    luaL_ref(L, LUA_REGISTRYINDEX);
    return 0;
}

static int add_system_functions(LuaState *L)
{
    add_c_functions_system(L);
    return 0;
}

void reset_lua_machine()
{
    set_runtime_vm_host();
    close_lua_machine();
    forget_stat_collection();
    LuaState *L = lua_newstate(voleta_lua_alloc, nullptr);
    if (!L)
        return;
    lua_atpanic(L, panic_out_of_memory);
    // Setup runs protected because a refused allocation raises; a failure closes the new state and
    // leaves every pointer null, which run_program reports as out of memory.
    if (!run_protected(L, set_up_machine)) {
        lua_close(L);
        L0_command = L0_collector = nullptr;
        return;
    }
    // The state becomes the cart's and the current one only once setup has succeeded.
    L0_cart = L0 = L;
}

static void poke(int a, int v)
{
    voleta_poke(&pstate, pstate.ram_cart, a, v);
}

void reset_runtime_state()
{
    // The cursor row, both random seeds and the REG_KEPT_ON_RESET byte survive the register wipe
    // below: they are read now and written back after it.
    int cursor_x = pstate.cursor_x, cursor_y = pstate.cursor_y;
    uint32_t seed0 = get_rand_seed(0), seed1 = get_rand_seed(1);
    int kept = pstate.ram[REG_KEPT_ON_RESET];

    // Every register from ADDR_REGISTERS up to REG_END is zeroed; the pokes that follow set the
    // ones that must not stay zero.
    voleta_memset(&pstate, pstate.ram_cart, ADDR_REGISTERS, 0, REG_END - ADDR_REGISTERS);
    gpio_open();
    poke(REG_SPRITE_SOURCE, 0x00);
    poke(REG_DRAW_TARGET, 0x60);
    poke(REG_MAP_PAGE, 0x20);
    poke(REG_MAP_WIDTH, 0x80);
    for (int i = 0; i < 4; i++)
        set_high_vidmem_mode(i, 0);

    pstate.cursor_x = 0;
    pstate.cursor_y = cursor_y;
    (void)cursor_x;
    set_rand_seed(0, seed0);
    set_rand_seed(1, seed1);
    poke(REG_KEPT_ON_RESET, kept);

    // The decoded draw state.
    poke(REG_SCREEN_MODE, 0);
    poke(REG_BITPLANES, 0xFF);
    pstate.print_line_height = 6;
    pstate.camera_x = pstate.camera_y = 0;
    pstate.print_home_x = 0;
    poke(REG_PEN, 6);
    pstate.line_pending = 0;
    // The draw and second palettes come from initial_state; the screen palette is the identity,
    // entry i holding i.
    for (int i = 0; i < 16; i++) {
        poke(REG_DRAW_PAL + i, initial_state[i]);
        poke(REG_SCREEN_PAL + i, i);
        poke(REG_SECOND_PAL + i, initial_state[0x60 + i]);
    }
    prun.devkit_mouse_bits = 0;
    for (int i = 0; i < 4; i++)
        poke(REG_CLIP + i, initial_state[0x20 + i]);
    update_gfx_clipping();
    for (int a = REG_FILL_PATTERN; a <= REG_FILL_PATTERN + 2; a++)
        poke(a, 0);

    prun.assert_message[0] = 0;
    prun.fps_drop_level = 0;
    prun.fps_drop_ms = 0;
    prun.cart_ticks = 0;
    prun.typed_count = 0;
    serial_init_runtime();
    // A download or load under way in a sub-mode is left alone; otherwise its state goes back to
    // idle.
    if (prun.sub_mode == SUB_MODE_NONE) {
        prun.download_state = DOWNLOAD_IDLE;
        prun.load_status = 0;
    }
    prun.main_loop_mode = MAIN_LOOP_TOP_LEVEL;
    reset_serial_file_buffers();
    // Log files printh kept open are closed, so the next run's writes open them again.
    printh_close_files();
    prun.memory_strikes = 0;
    pcart.output_name[0] = 0;
    destroy_print_buffer();
    reset_print_context();
}

// Copies at most 1023 characters and the terminator.
static void copy_text(char *dst, const char *src)
{
    snprintf(dst, 1024, "%s", src);
}

const char *get_lid_from_filename(const char *path)
{
    glff_buffer[0] = 0;
    // Only the first '.vt' (any case) counts. For 'bbs/abc-12.vt' the scan back stops at '/',
    // giving 'abc-12'; for 'Abc.vt' it stops at the upper-case 'A', giving 'bc'. A path starting
    // with '.vt' gives ''.
    const char *p = strcasestr(path, ".vt");
    if (!p || p == path)
        return glff_buffer;
    const char *start = p;
    while (start > path) {
        char c = start[-1];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            break;
        start--;
    }
    size_t n = (size_t)(p - start);
    if (n > sizeof glff_buffer - 1)
        n = sizeof glff_buffer - 1;
    memcpy(glff_buffer, start, n);
    glff_buffer[n] = 0;
    return glff_buffer;
}

int is_bbs_cart_file(const char *path)
{
    char bbs[1024];
    kesh_prefix_with_appdata_path("bbs/", bbs);
    // A substring test: the per-user 'bbs/' path may appear anywhere in path.
    return strstr(path, bbs) != nullptr;
}

int is_sandboxed_cart_file(const char *)
{
    return 1;
}

// A failed run attempt of a headless run ends the player with status 1:
// there is no button to leave the stopped state.
static void run_attempt_failed()
{
    if (!pstate.headless_run)
        return;
    prun.exit_status = 1;
    kesh_quit = 1;
}

static void resume_program(int step)
{
    // Resuming needs both a cart state and a program marked resumable, which run_cart sets after
    // each compile attempt.
    if (L0_cart && prun.program_resumable) {
        L0 = L0_cart;
        shared_store(kesh_state.audio_hold, 0);
        pstate.cart_running = 1;
        pstate.machine_mode = MACHINE_RUNNING;
        block_buttons();
        prun.frame_step = step;
        if (step)
            prun.fps = pstate.target_fps;
    } else {
        voleta_print_col("nothing to resume", 6);
    }
}

// Appends text to the buffer, cut at its end.
static void append(size_t &len, const char *text)
{
    size_t n = strlen(text);
    // The copy is cut so len never passes the buffer size less one and the buffer stays
    // terminated; text past the end is lost.
    if (n > sizeof lua_code_buffer - 1 - len)
        n = sizeof lua_code_buffer - 1 - len;
    memcpy(lua_code_buffer + len, text, n);
    len += n;
    lua_code_buffer[len] = 0;
}

// The shell shorthand: a program that is one of the short commands, alone
// or followed by one space and an argument, becomes a call of it. A cart
// program takes part only when it is one line. Returns 1 when the buffer
// now holds the call.
static int shell_shorthand(const char *text, int command, size_t &len)
{
    // A cart program with any line break never qualifies, even a trailing one; typed commands are
    // tried whatever their lines.
    if (!command && strchr(text, '\n'))
        return 0;
    for (const char *word : short_command) {
        size_t n = strlen(word);
        if (strncmp(text, word, n) != 0)
            continue;
        const char *rest = text + n;
        const char *call = commandline_alias(word);
        if (!*rest) {
            // The buffer is rewritten from its start: the prelude and the call replace what
            // run_program had appended, e.g. 'man' becomes the prelude followed by help().
            len = (size_t)snprintf(lua_code_buffer, sizeof lua_code_buffer, "%s %s()", voleta_prelude, call);
            return 1;
        }
        // An argument is taken only after a space when it is nonempty and holds no double quote,
        // which would end the string literal.
        if (rest[0] == ' ' && rest[1] && !strchr(rest + 1, '"')) {
            // Backslashes of the argument are escaped so it reads back as written.
            char arg[2048];
            size_t k = 0;
            // Stopping two bytes short leaves room for a doubled backslash and the terminator; 'cd
            // a\b' becomes a cd call whose literal holds a\\b.
            for (const char *p = rest + 1; *p && k < sizeof arg - 2; p++) {
                if (*p == '\\')
                    arg[k++] = '\\';
                arg[k++] = *p;
            }
            arg[k] = 0;
            len = (size_t)snprintf(lua_code_buffer, sizeof lua_code_buffer, "%s %s(\"%s\")", voleta_prelude, call, arg);
            return 1;
        }
    }
    return 0;
}

// One line of text, perhaps followed by nothing but line ends, as a cart's
// code is.
static int is_one_line(const char *text)
{
    const char *end = strchr(text, '\n');
    // After the first line break only line ends may follow: 'config\r\n\n' counts as one line,
    // 'a\nb' does not.
    return !end || !end[strspn(end, "\r\n")];
}

void run_program(const char *code, int command)
{
    prun.program_has_draw = 0;
    // An error text file left from the last run is closed before anything else.
    if (pstate.error_text) {
        kesh_fclose(pstate.error_text);
        pstate.error_text = nullptr;
    }

    // 'resume', 'resume()' and 'r' resume normally; '.', or empty text while frame stepping,
    // resumes with a step. None of these compiles anything.
    if (!strcmp(code, "resume") || !strcmp(code, "resume()") || !strcmp(code, "r")) {
        resume_program(0);
        return;
    }
    if (!strcmp(code, ".") || (!*code && prun.frame_step)) {
        resume_program(1);
        return;
    }
    if (!L0_cart)
        reset_lua_machine();
    // The system functions are added to the cart state on every run, not only when it is built; a
    // refused allocation here counts as out of memory.
    if (!L0_cart || !run_protected(L0_cart, add_system_functions)) {
        report_out_of_memory();
        run_attempt_failed();
        return;
    }

    // Both flags are plain substring tests over the unjoined code, so a comment naming
    // __refund_cpu__ or ' _draw' sets them too.
    prun.refund_allowed = strstr(code, "__refund_cpu__") ? 0 : 1;
    prun.program_has_draw = strstr(code, " _draw") ? 1 : 0;
    pstate.api_cycles = 0;
    lua_reset_cpu_cycles();
    lua_set_cpu_cycles_slice_max(CPU_CYCLES_PER_FRAME_30);
    voleta_clear_skipped_frame_cycles();

    // A nonzero return means the includes could not be joined; the run ends without compiling.
    if (voleta_flatten_includes(code, flattened)) {
        run_attempt_failed();
        return;
    }
    int overhead = 0;
    // Only cart programs are held to the character and token limits; overhead, 12 per token (1000
    // tokens give 12000), is stored as cart_code_size after compiling.
    if (!command) {
        int chars = (int)strlen(flattened);
        if (chars > CHAR_LIMIT) {
            voleta_print_col("program exceeds char limit", 6);
            voleta_print_2("%d / %d chars\n", chars, CHAR_LIMIT);
            run_attempt_failed();
            return;
        }
        int tokens = count_tokens(flattened);
        if (tokens > TOKEN_LIMIT) {
            voleta_print_col("program too large", 6);
            voleta_print_2("%d / %d tokens\n", tokens, TOKEN_LIMIT);
            run_attempt_failed();
            return;
        }
        overhead = 12 * tokens;
        L0 = L0_cart;
    } else {
        L0 = L0_command;
    }
    lua_reset_call_state_voleta(L0);

    size_t len = 0;
    lua_code_buffer[0] = 0;
    // The layout is: prelude, the glyph constants inside an immediately called function, the API
    // locals unless the cart uses the global API, a line break, then the program.
    append(len, voleta_prelude);
    append(len, "(function() ");
    append(len, voleta_glyph_constants);
    append(len, "; end )();");
    if (!prun.global_api)
        append(len, voleta_api_locals);
    append(len, ";\n");
    if (!strcmp(prun.running_bbs_id, "19488") || !strcmp(prun.running_bbs_id, "10388"))
        append(len, " nd=0 ");
    append(len, flattened);

    // When the shorthand applies, the buffer already holds the whole call; otherwise 's' alone
    // becomes vantry(), and a one-line 'config' followed by nothing or a blank runs run_config on
    // the rest and empties the buffer, so only the epilogue compiles.
    if (!shell_shorthand(flattened, command, len)) {
        int one_line = command || is_one_line(flattened);
        if (!strcmp(flattened, "s")) {
            len = 0;
            lua_code_buffer[0] = 0;
            append(len, "vantry()");
        } else if (one_line && !strncmp(flattened, "config", 6) &&
                   (unsigned char)flattened[6] <= ' ') {
            run_config(flattened[6] ? flattened + 7 : "");
            len = 0;
            lua_code_buffer[0] = 0;
        }
    }
    // A typed command ends with the _end_of_program marker, and extract_syntax_error prints
    // nothing for a message naming it; a cart program gets the epilogue instead.
    append(len, command ? "\n _end_of_program = 1 \n" : voleta_epilogue);

    pstate.compiling_program = 1;
    int status = luaL_loadstring(L0, lua_code_buffer);
    pstate.compiling_program = 0;
    pstate.cart_code_size = overhead;
    if (status != LUA_OK) {
        pstate.pen = 6;
        const char *message = lua_tostring(L0, -1);
        report_syntax_error(message ? message : "", command);
        lua_pop(L0, 1);
        run_attempt_failed();
        return;
    }
    // The runtime state is reset only after a successful compile and only when a run is the
    // pending action, so a typed command keeps the current draw state.
    block_buttons();
    if (prun.pending_action == ACTION_RUN)
        reset_runtime_state();
    pstate.machine_mode = MACHINE_RUNNING;
    pstate.cart_running = command ? 0 : 1;
}

void run_cart()
{
    // A restart keeps the words the old cart set since the last autosave.
    save_cdata();
    devkit_notice_shown = 0;
    VoletaCart *cart = pitem[0].cart;
    merge_code_from_tabs();

    static_assert(sizeof pcart.run_param == sizeof prun.next_run_param);
    // The run parameter is consumed: copied into the cart once and cleared, so the next run starts
    // without one unless it is set again.
    std::memcpy(pcart.run_param, prun.next_run_param, sizeof pcart.run_param);
    prun.next_run_param[0] = 0;
    prun.running_bbs_id[0] = 0;
    prun.running_file[0] = 0;

    // A forum cart is known by its id; any other cart by its path, less the root folder when that
    // folder appears in it.
    if (is_bbs_cart_file(pcart.cart_file)) {
        copy_text(prun.running_bbs_id, get_lid_from_filename(pcart.cart_file));
        pstate.extpal_glitch_ms = 0;
    } else {
        const char *name = pcart.cart_file;
        if (pcart.root_path[0] && strstr(name, pcart.root_path))
            name += strlen(pcart.root_path);
        copy_text(prun.running_file, name);
    }
    kesh_debugf("run_cart current_filename: %s running_filename: %s running_cart_lid: %s\n",
                pcart.cart_file, prun.running_file, prun.running_bbs_id);

    pstate.last_reload_file[0] = 0;
    reset_lua_machine();
    if (cart)
        voleta_reload(&pstate, pstate.ram_cart, 0, 0, ADDR_GENERAL);
    prun.cart_data_id[0] = 0;
    for (int i = 0; i < 5; i++) {
        prun.cart_menu_label[i][0] = 0;
        prun.cart_menu_choice[i] = 0;
    }
    voleta_srand((uint32_t)time(nullptr) + (uint32_t)kesh_get_time());

    // Without a cart, or with a cart without code, an empty program is compiled.
    run_program(cart && cart->code ? cart->code : "", 0);

    // The steps from here run whatever run_program came to, since it returns nothing: sound stops,
    // both rates go to 30 and the program is marked resumable.
    kesh_stop_all_sounds();
    cmusic_stop(nullptr, 0);
    prun.fps = 30;
    pstate.target_fps = 30;
    for (int i = 0; i < 4; i++)
        poke(REG_AUDIO_EFFECTS + i, 0);
    block_buttons();
    hash_cart(cart, pcart.loaded_hash);
    pstate.reload_heat = 0;
    prun.frame_step = 0;
    prun.program_resumable = 1;
    set_draw_display(0);
}
