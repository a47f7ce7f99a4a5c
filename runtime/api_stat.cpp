// The system status query stat: the cart's window onto memory and CPU use,
// frame rates, displays, the run parameter, the pause-menu box, audio
// playback, the devkit keyboard and mouse, the clock, cart identity, serial
// transfers and high-memory banks.
#include "runtime/api_stat.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/control.h"
#include "audio/history.h"
#include "cart/state.h"
#include "console/gfx_display.h"
#include "console/messages.h"
#include "console/registers.h"
#include "console/run.h"
#include "console/serial.h"
#include "console/state.h"
#include "framework/disk.h"
#include "framework/escape.h"
#include "framework/kesh.h"
#include "framework/mem.h"
#include "framework/platform/audio_device.h"
#include "framework/platform/joystick.h"
#include "framework/platform/keys0.h"
#include "framework/platform/mouse0.h"
#include "framework/platform/p_common.h"
#include "framework/platform/video.h"
#include "framework/sha1.h"
#include "runtime/api_args.h"
#include "runtime/api_bindings.h"
#include "runtime/run_chain.h"
#include "runtime/slice.h"
#include "runtime/state.h"

int32_t devkit_notice_shown;
void (*voleta_build_paused_menu)();

namespace {

// The index of an sfx record among the 64 of the cart behind console
// memory; -1 for none or another cart's record.
int sfx_index(const VoletaSfx *sfx)
{
    const VoletaSfx *first = pstate.ram_cart->sfx;
    if (!sfx || sfx < first || sfx >= first + 64)
        return -1;
    return (int)(sfx - first);
}

// Memory in use as KiB with the fraction: heap and program, capped at 2 MiB.
void push_memory(LuaState *L)
{
    int64_t bytes = (int64_t)pstate.cart_heap_used + pstate.cart_code_size;
    if (bytes > 0x200000)
        bytes = 0x200000;
    if (bytes < 0)
        bytes = 0;
    lua_pushnumber(L, (Fix16)(bytes * 65536 / 1024));
}

// The devkit is on: 0x5F2D bit 0. A cart from the forum shows its notice
// the first time it reads the keyboard or mouse.
bool devkit_read(const char *notice)
{
    if (!(pstate.ram[REG_DEVKIT] & DEVKIT_ON))
        return false;
    if (prun.running_bbs_id[0] && pstate.cart_running && !devkit_notice_shown) {
        show_message(notice, 2000);
        devkit_notice_shown = 1;
    }
    return true;
}

// The clipboard text, kept in its escaped form, as glyph bytes; "" when
// there is none.
void push_clipboard(LuaState *L)
{
    char *glyphs =
        prun.clipboard_text ? convert_escaped_to_glyphs(prun.clipboard_text, nullptr) : nullptr;
    std::string text = glyphs ? glyphs : "";  // freed before the push can raise
    kesh_free(glyphs);
    lua_pushlstring(L, text.data(), text.size());
}

// The oldest typed character, taken off the queue, as a one-byte string;
// "" when none waits or the devkit keyboard is off.
void push_typed(LuaState *L)
{
    if (!devkit_read("devkit keyboard enabled") || prun.typed_count <= 0) {
        lua_pushstring(L, "");
        return;
    }
    char c = (char)prun.typed_chars[0];
    prun.typed_count--;
    std::memmove(prun.typed_chars, prun.typed_chars + 1, prun.typed_count);
    lua_pushlstring(L, &c, 1);
}

// The entries of the pause menu's page, built afresh.
int pause_items()
{
    if (voleta_build_paused_menu)
        voleta_build_paused_menu();
    return prun.pause_item_count;
}

void push_date(LuaState *L, int field, int local)
{
    KeshDateTime t;
    kesh_get_datetime(&t, local);
    const int32_t values[6] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
    api_push_int(L, values[field]);
}

}  // namespace

int audio_stat(int n)
{
    if (n >= 16 && n <= 19) {
        int k = sfx_index(kesh_get_voleta_channel_sfx(n - 16));
        return k >= 0 ? k : sfx_index(kesh_get_voleta_channel_sfx(n - 12));
    }
    if (n >= 20 && n <= 23) {
        VoletaSfx *sfx = kesh_get_voleta_channel_sfx(n - 20);
        if (!sfx)
            sfx = kesh_get_voleta_channel_sfx(n - 16);
        return sfx ? kesh_get_sfx_playing_note(sfx) : -1;
    }
    if (n >= 24 && n <= 26) {
        if (!kesh_music_is_playing())
            return -1;
        if (n == 24 || n == 25) {
            // The mixer moves both as it plays: read under its lock.
            kesh_lock_audio();
            int value = n == 24 ? kesh_state.current_pattern : kesh_state.patterns_played;
            kesh_unlock_audio();
            return value;
        }
        return kesh_get_voleta_song_ticks();
    }
    if (n >= 46 && n <= 49)
        return sfx_index(prun.mixer_cache[n - 46].sfx);
    if (n >= 50 && n <= 53) {
        const KeshMixerState &m = prun.mixer_cache[n - 50];
        return m.sfx ? m.note : -1;
    }
    if (n >= 54 && n <= 56) {
        // The music snapshot holds a record while music played.
        const KeshMixerState &m = prun.mixer_cache_music;
        if (!m.sfx)
            return -1;
        return n == 54 ? m.pattern : n == 55 ? m.patterns_played : m.sfx_pos;
    }
    return 0;
}

// The frame in which stat(0) last collected; -1 when it has not collected
// since the VM was made.
static int64_t stat_collected_frame = -1;

void forget_stat_collection()
{
    stat_collected_frame = -1;
}

// stat(0): a full collection at most once a frame; later calls of the frame
// read the live count, so that a loop of calls cannot stand the frame still.
// The frame is marked before the collection: a finalizer it runs may call
// stat(0) too.
static void push_collected_memory(LuaState *L)
{
    if (stat_collected_frame != frames_run()) {
        stat_collected_frame = frames_run();
        lua_gc(L, LUA_GCCOLLECT, 0);
    }
    push_memory(L);
}

int vt_stat(LuaState *L)
{
    spend_cpu(16);
    int n = api_given(L, 1) ? api_int(L, 1) : 1;
    switch (n) {
    case 0: push_collected_memory(L); return 1;
    case 99: push_memory(L); return 1;
    case 1: lua_pushnumber(L, cycles_2_frame_capacity(get_cpu_cycles_since_flip(0))); return 1;
    case 2: lua_pushnumber(L, cycles_2_frame_capacity(get_cpu_cycles_since_flip(1))); return 1;
    case 3: api_push_int(L, pstate.cur_display); return 1;
    case 4: push_clipboard(L); return 1;
    case 5: api_push_int(L, 42); return 1;
    case 6:
        lua_pushlstring(L, pcart.run_param, strnlen(pcart.run_param, sizeof pcart.run_param));
        return 1;
    case 7: api_push_int(L, prun.fps); return 1;
    case 8: api_push_int(L, pstate.target_fps); return 1;
    case 9: api_push_int(L, kesh_get_fps()); return 1;
    case 10: api_push_int(L, prun.fps_drop_level); return 1;
    case 11: api_push_int(L, get_number_of_displays()); return 1;
    case 12: api_push_int(L, 23); return 1;
    case 13: api_push_int(L, 59 - 4 * pause_items()); return 1;
    case 14: api_push_int(L, 104); return 1;
    case 15: api_push_int(L, 68 + 4 * pause_items()); return 1;
    case 28:
        if (!devkit_read("devkit keyboard enabled")) {
            lua_pushboolean(L, 0);
            return 1;
        }
        if (lua_type(L, 2) == LUA_TNUMBER)
            lua_pushboolean(L, kesh_get_key_state(api_int(L, 2)) != 0);
        else
            api_push_int(L, 0);
        return 1;
    case 29: api_push_int(L, kesh_count_joysticks()); return 1;
    case 30: lua_pushboolean(L, devkit_read("devkit keyboard enabled") && prun.typed_count > 0); return 1;
    case 31: push_typed(L); return 1;
    case 32:
    case 33:
    case 34: {
        int x = 0, y = 0, b = 0;
        if (devkit_read("devkit mouse enabled"))
            kesh_get_mouse(&x, &y, &b);
        api_push_int(L, n == 32 ? x : n == 33 ? y : b);
        return 1;
    }
    case 35:
    case 36:
    case 38:
    case 39: {
        int v = 0;
        if (devkit_read("devkit mouse enabled")) {
            if (n == 35 || n == 36)
                v = n == 35 ? pstate.mouse_wheel_x : pstate.mouse_wheel_y;
            else if (pstate.ram[REG_DEVKIT] & DEVKIT_LOCKED)
                v = n == 38 ? pstate.mouse_locked_x : pstate.mouse_locked_y;
        }
        api_push_int(L, v);
        return 1;
    }
    case 37: {
        devkit_read("devkit mouse enabled");
        int bits = prun.devkit_mouse_bits;
        prun.devkit_mouse_bits = 0;
        api_push_int(L, bits);
        return 1;
    }
    case 40: devkit_read("devkit mouse enabled"); api_push_int(L, 0); return 1;
    case 57: lua_pushboolean(L, kesh_music_is_playing()); return 1;
    case 100: {
        const char *label = get_run_chain_label();
        if (label)
            lua_pushstring(L, label);
        else
            lua_pushnil(L);
        return 1;
    }
    case 101:
        if (voleta_cart_runs() && prun.running_bbs_id[0])
            lua_pushstring(L, prun.running_bbs_id);
        else
            lua_pushnil(L);
        return 1;
    case 103: lua_pushstring(L, pcart.loaded_hash); return 1;
    case 104:
    case 110:
    case 122: lua_pushboolean(L, 0); return 1;
    case 106: {
        char text[sizeof pcart.run_param + 40], hash[41];
        int len = snprintf(text, sizeof text, "%.1024s%.40s", pcart.run_param, pcart.loaded_hash);
        kesh_sha1(text, len, hash);
        lua_pushstring(L, hash);
        return 1;
    }
    case 107: api_push_int(L, prun.load_status); return 1;
    case 108: api_push_int(L, serial_sound_buffer_len); return 1;
    case 109:
    case 111: api_push_int(L, cconfig.mix_buffer_size / 4); return 1;
    case 120: lua_pushboolean(L, get_serial_file_remaining() > 0); return 1;
    case 121: lua_pushboolean(L, get_serial_image_file_remaining() > 0); return 1;
    case 124: lua_pushstring(L, ""); return 1;
    default: break;
    }
    if (n >= 16 && n <= 26) {
        api_push_int(L, audio_stat(n));
        return 1;
    }
    if (n >= 46 && n <= 56) {
        int v = audio_stat(n);
        api_push_int(L, v != -1 ? v : audio_stat(n - 30));
        return 1;
    }
    if (n >= 64 && n <= 71) {
        lua_pushnil(L);
        return 1;
    }
    if (n >= 80 && n <= 85) {
        push_date(L, n - 80, 0);
        return 1;
    }
    if (n >= 90 && n <= 95) {
        push_date(L, n - 90, 1);
        return 1;
    }
    if (n >= 190 && n <= 193) {
        lua_pushnumber(L, pstate.vbank_mode[n - 190] ? 1 : 0);
        return 1;
    }
    api_push_int(L, 0);
    return 1;
}
