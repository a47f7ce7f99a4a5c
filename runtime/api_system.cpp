// System API: load, run, stop, printh, the cart data functions and the
// online functions, which refuse politely (the player has no online
// service).
#include "console/mem.h"
#include "runtime/api_bindings.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cart/cstore.h"
#include "cart/files.h"
#include "cart/state.h"
#include "console/block.h"
#include "console/console_print.h"
#include "console/messages.h"
#include "console/state.h"
#include "editors/state.h"
#include "framework/ctext.h"
#include "framework/escape.h"
#include "framework/filename.h"
#include "framework/mem.h"
#include "framework/platform/p_common.h"
#include "record/cart.h"
#include "record/disk.h"
#include "runtime/api_args.h"
#include "runtime/cdata.h"
#include "runtime/printh_log.h"
#include "runtime/program.h"
#include "runtime/run_chain.h"
#include "runtime/slice.h"
#include "runtime/state.h"

// Each of these is set by its function's first call, so each online message is shown once per run.
int32_t showed_scoresub_error;
int32_t showed_bbsreq_error;

namespace {

// Copies at most 1023 characters of a text into a 1024-byte parameter.
void copy_param(char *out, const char *text, size_t len)
{
    // A 2000-byte text keeps its first 1023 bytes, and the zero goes in byte 1023.
    size_t n = len < 1023 ? len : 1023;
    std::memcpy(out, text, n);
    out[n] = 0;
}

bool starts(const char *text, const char *prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

int code_length()
{
    // The loaded cart's code length for the "loaded" line; 0 with no cart or no code.
    VoletaCart *cart = pitem[0].cart;
    return cart && cart->code ? (int)std::strlen(cart->code) : 0;
}

// A load that did not happen: silent while a cart runs, else a console
// line saying why, from what the readers found (nothing for a name that
// was refused before any read).
int load_failed(const CartLoadResult &result = CartLoadResult{})
{
    if (pstate.cart_running)
        return 1;
    if (result.text.status == TEXT_CART_FUTURE)
        voleta_print("could not load: future version");
    else if (const char *why = cart_code_size_error(result))
        voleta_print((std::string("could not load: ") + why).c_str());
    else
        voleta_print("could not load");
    return 1;
}

}  // namespace

int vt_load_0(const char *name, const char *breadcrumb)
{
    // The status is cleared on every call, before any early return.
    prun.load_status = 0;
    if (!name)
        return 1;
    // The current file name is saved before the load overwrites it; the run chain records it and
    // the restart pause compares against it.
    char previous[sizeof pcart.cart_file];
    std::memcpy(previous, pcart.cart_file, sizeof previous);
    // A name that would not fit the path buffers is no embedded cart.
    if (std::strlen(name) >= 1024)
        return 1;
    // Names starting "__" fail with a console line; "#" names, clipboard names and names the
    // embedded lookup does not find fail silently.
    if (starts(name, "__"))
        return load_failed();
    if (name[0] == '#')
        return 1;
    // Nothing in the player keeps a dropped cart.
    if (!std::strcmp(name, "@dropped"))
        return load_failed();
    for (const char *clip : {"@clip", "@clip.vt", "@clip.png", "@clip.vt.png"})
        if (!std::strcmp(name, clip))
            return 1;
    if (!get_embedded_cart_hash_for_filename(name, 1))
        return 1;
    CartLoadResult result;
    if (load_working_cart(name, &result) != 0)
        return load_failed(result);
    if (!pstate.cart_running) {
        char base[1024], extension[1024], line[2200];
        kesh_split_filename(pcart.cart_file, nullptr, base, extension);
        std::snprintf(line, sizeof line, "loaded %s%s (%d chars)", base, extension, code_length());
        voleta_print(line);
    }
    // A breadcrumb of at least two characters records the previous cart in the run chain.
    if (breadcrumb && std::strlen(breadcrumb) >= 2)
        add_run_chain_item(previous, breadcrumb, 0);
    reset_runtime_state();
    if (KeshCtext *tab = pcart.code_tabs[peditor.current_tab]) {
        tab->cursor = 0;
        tab->sel_start = tab->sel_end = 0;
    }
    voleta_reload(&pstate, pitem[0].cart, 0, 0, ADDR_GENERAL);
    // The load is charged a fixed cost at the 8 MHz rate.
    spend_cpu_8MHz(0x800000);
    // A headless run reports success without scheduling a restart.
    if (pstate.headless_run)
        return 0;
    if (pstate.cart_running) {
        // A running cart restarts through the pending action; a load of a different file waits 30
        // frames before it.
        prun.pending_action = ACTION_RUN;
        if (std::strcmp(pcart.cart_file, previous) != 0)
            pstate.load_pause_frames = 30;
    }
    return 0;
}

int vt_load(LuaState *L)
{
    // While reset_glitch is above 0, as vt_run leaves it, load does nothing and returns no value.
    if (pstate.reset_glitch > 0)
        return 0;
    // Cart data is saved first, even when the name then proves invalid.
    save_cdata();
    if (lua_type(L, 1) != LUA_TSTRING)
        return 0;
    int n = api_count(L);
    const char *name = lua_tolstring(L, 1, nullptr);
    std::string breadcrumb;
    // With no breadcrumb, a load from the console starts a fresh run chain.
    if (n >= 2) {
        const char *b = api_text(L, 2);
        breadcrumb = b ? b : "";
    } else if (!pstate.cart_running) {
        reset_run_chain();
    }
    size_t len = 0;
    const char *param = n >= 3 ? api_text(L, 3, &len) : nullptr;
    // The third argument becomes the next run's parameter; without one the parameter is emptied.
    copy_param(prun.next_run_param, param ? param : "", param ? len : 0);
    lua_pushboolean(L, vt_load_0(name, breadcrumb.c_str()) == 0);
    return 1;
}

int vt_run(LuaState *L)
{
    if (pstate.reset_glitch > 0)
        return 0;
    // An argument sets the next run's parameter; with none, a call from the console empties both
    // the pending and the current parameter, while a running cart keeps them.
    if (api_given(L, 1)) {
        size_t len = 0;
        const char *param = api_text(L, 1, &len);
        copy_param(prun.next_run_param, param ? param : "", param ? len : 0);
    } else if (!pstate.cart_running) {
        prun.next_run_param[0] = 0;
        pcart.run_param[0] = 0;
    }
    // reset_glitch 3 makes load, run and stop ignore calls until it drops to 0; the superyield
    // ends the VM's slice at once.
    pstate.reset_glitch = 3;
    lua_cpu_superyield();
    return 0;
}

int vt_stop(LuaState *L)
{
    if (pstate.reset_glitch > 0)
        return 0;
    prun.pending_action = ACTION_STOP;
    pstate.camera_x = 0;
    pstate.camera_y = 0;
    // Any arguments are printed through vt_print before the stop takes effect.
    if (lua_gettop(L) > 0)
        vt_print(L);
    lua_cpu_superyield();
    return 0;
}

int vt_printh(LuaState *L)
{
    int n = lua_gettop(L);
    if (n == 0)
        return 0;
    const char *text;
    size_t length;
    int t = lua_type(L, 1);
    // Strings and numbers print as their text; booleans as "true"/"false"; others as their
    // bracketed type name, left on the stack so the text outlives the call's use.
    if (t == LUA_TSTRING || t == LUA_TNUMBER)
        text = lua_tolstring(L, 1, &length);
    else if (t == LUA_TBOOLEAN)
        text = lua_toboolean(L, 1) ? "true" : "false", length = std::strlen(text);
    else
        text = lua_pushfstring(L, "[%s]", lua_typename(L, t)), length = std::strlen(text);
    // One argument writes to standard output with glyphs escaped; a failed escape prints nothing.
    if (n == 1) {
        char *escaped = convert_glyphs_to_escaped_ex(text, nullptr, 1);
        if (!escaped)
            return 0;
        puts(escaped);
        fflush(stdout);
        kesh_free(escaped);
        return 0;
    }
    // A second argument that is not a string does nothing.
    if (lua_type(L, 2) != LUA_TSTRING)
        return 0;
    size_t file_len;
    const char *file = lua_tolstring(L, 2, &file_len);
    if (!kesh_is_printable_name(file, file_len)) {
        voleta_runtime_error(L, printh_error_text(PRINTH_BAD_NAME));
        return 0;
    }
    int overwrite = api_flag(L, 3);
    // "@clip": the clipboard is the whole call.
    if (!std::strcmp(file, "@clip")) {
        char *escaped = convert_glyphs_to_escaped_ex(text, nullptr, 1);
        if (!escaped)
            return 0;
        kesh_set_clipboard_text(escaped);
        // The old copy is freed and the new escaped text is owned by prun.clipboard_text.
        kesh_free(prun.clipboard_text);
        prun.clipboard_text = escaped;
        return 0;
    }
    // A result with error text raises a script error; PRINTH_NOT_WRITTEN only shows a message.
    PrinthResult result = printh_to_file(text, length, file, overwrite, api_flag(L, 4));
    if (const char *error = printh_error_text(result))
        voleta_runtime_error(L, error);
    else if (result == PRINTH_NOT_WRITTEN)
        show_message("printh: could not write file", 1500);
    return 0;
}

int vt_cartdata(LuaState *L)
{
    size_t len;
    const char *id = api_given(L, 1) ? api_text(L, 1, &len) : nullptr;
    if (!id)
        return 0;
    // true only for 0: a first call with no file yet (1) sets the id but returns false.
    lua_pushboolean(L, load_cdata(L, id, len) == 0);
    return 1;
}

int vt_dget(LuaState *L)
{
    if (!prun.cart_data_id[0]) {
        voleta_runtime_error(L, "dget called before cartdata()");
        return 0;
    }
    uint32_t i = (uint32_t)api_number(L, 1);
    // The index is taken as raw 16.16 bits, so only its whole part picks the word: dget(3.7) reads
    // word 3; dget(64) or any negative index, huge as unsigned, gives 0.
    lua_pushnumber(L, i < (64u << 16) ? pstate.cart_data[i >> 16] : 0);
    return 1;
}

int vt_dset(LuaState *L)
{
    if (!prun.cart_data_id[0]) {
        voleta_runtime_error(L, "dset called before cartdata()");
        return 0;
    }
    uint32_t i = (uint32_t)api_number(L, 1);
    if (i >= (64u << 16))
        return 0;
    Fix16 v = api_number(L, 2);
    // Only a changed value marks the data for saving.
    if (pstate.cart_data[i >> 16] != v)
        pstate.cart_data_dirty = 1;
    pstate.cart_data[i >> 16] = v;
    return 0;
}

int vt_login(LuaState *L)
{
    voleta_print("login unavailable");
    lua_pushnil(L);
    return 1;
}

int vt_logout(LuaState *L)
{
    lua_pushnil(L);
    return 1;
}

int vt_radio(LuaState *L)
{
    lua_pushnil(L);
    api_push_int(L, 0);
    return 2;
}

int vt_scoresub(LuaState *L)
{
    if (!showed_scoresub_error) {
        showed_scoresub_error = 1;
        show_message("high scores not implemented yet!", 2000);
    }
    lua_pushnil(L);
    api_push_int(L, 0);
    return 2;
}

int vt_bbsreq(LuaState *L)
{
    if (!showed_bbsreq_error) {
        showed_bbsreq_error = 1;
        show_message("can not connect to bbsreq host", 2000);
    }
    lua_pushnil(L);
    return 1;
}

int vt_set_draw_slice(LuaState *)
{
    return 0;
}

// Quotes gain a backslash in one static buffer that each call overwrites; copying stops while two
// bytes are still free, so a quote and its backslash always fit with the zero.
const char *escape_string(const char *text)
{
    static char buffer[4096];
    size_t n = 0;
    for (const char *p = text; *p && n + 2 < sizeof buffer; p++) {
        if (*p == '"')
            buffer[n++] = '\\';
        buffer[n++] = *p;
    }
    buffer[n] = 0;
    return buffer;
}
