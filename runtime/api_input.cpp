// Input, sound, serial and pause-menu API: btn, btnp, sfx, music, serial,
// _menuitem and _get_menu_item_selected.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "audio/audio.h"
#include "audio/control.h"
#include "audio/mixer.h"
#include "console/run.h"
#include "console/serial.h"
#include "console/state.h"
#include "framework/kesh.h"
#include "runtime/api_args.h"
#include "runtime/api_bindings.h"
#include "runtime/state.h"

namespace {

// btn and btnp over one of the arrays: a bitmask of players 0 and 1
// without arguments (no charge), else one button of one player (charge 4).
int read_button(LuaState *L, const int32_t (&buttons)[8][8])
{
    if (api_count(L) == 0) {
        int bits = 0;
        for (int p = 0; p < 2; p++)
            for (int b = 0; b < 8; b++)
                bits |= (buttons[p][b] != 0) << (p * 8 + b);
        api_push_int(L, bits);
        return 1;
    }
    spend_cpu(4);
    Fix16 raw = api_number(L, 1);
    int b = raw < 0 ? 0 : raw >> 16 > 7 ? 7 : raw >> 16;
    int p = 0;
    if (api_given(L, 2)) {
        Fix16 rp = api_number(L, 2);
        if (rp < 0 || rp >= 8 << 16) {
            lua_pushboolean(L, 0);
            return 1;
        }
        p = rp >> 16;
    }
    lua_pushboolean(L, buttons[p][b] != 0);
    return 1;
}

int clamp(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Sound from the prompt ends the hold that a stopped program left.
void release_audio_hold()
{
    if (!voleta_cart_runs() && kesh_state.audio_hold) {
        cmusic_stop(nullptr, 0);
        kesh_stop_all_sounds();
        shared_store(kesh_state.audio_hold, 0);
    }
}

// The charge of serial's bits: spend_cpu doubles its count, so the charge
// stops where that still fits.
int serial_charge(int64_t bits)
{
    return (int)std::min<int64_t>(bits / 64, 0x3FFFFFFF);
}

}  // namespace

int vt_btn(LuaState *L)
{
    return read_button(L, pstate.button_state);
}

int vt_btnp(LuaState *L)
{
    return read_button(L, pstate.button_btnp);
}

int vt_sfx(LuaState *L)
{
    release_audio_hold();
    if (api_count(L) == 0)
        return 0;
    int channel = -1;
    if (api_given(L, 2)) {
        Fix16 raw = api_number(L, 2);
        if (raw < -2 * 65536 || raw >= 4 * 65536)
            return 0;
        channel = raw >> 16;
    }
    int offset = api_int(L, 3), length = api_int(L, 4);
    int n = api_int(L, 1);
    VoletaCart *cart = pstate.ram_cart;
    if (n == -1) {
        kesh_play_sfx_ex(nullptr, 0, 0, cart, channel == -2 ? -1 : channel);
        return 0;
    }
    if (n == -2) {
        kesh_release_looping_voleta_channel(channel == -2 ? -1 : channel);
        return 0;
    }
    if (channel == -2 && n >= 0 && n < 64) {
        kesh_stop_sfx(&cart->sfx[n]);
        return 0;
    }
    VoletaSfx *sfx = &cart->sfx[clamp(n, 0, 63)];
    kesh_stop_sfx(sfx);
    kesh_play_sfx_ex(sfx, clamp(offset, 0, 31), length, cart, channel);
    spend_cpu(16);
    return 0;
}

int vt_music(LuaState *L)
{
    release_audio_hold();
    int fade = api_int(L, 2), mask = api_int(L, 3);
    Fix16 raw = api_number(L, 1);
    if (raw >= -65536 && raw < 0) {
        cmusic_stop(nullptr, fade);
    } else {
        kesh_play_voleta_song(pstate.ram_cart, clamp(raw >> 16, 0, 63), fade);
        music_channel_mask = mask;
    }
    spend_cpu(16);
    return 0;
}

int vt_serial(LuaState *L)
{
    int channel = api_int(L, 1);
    if (api_count(L) == 2 && lua_type(L, 2) == LUA_TSTRING) {
        set_serial_parameters(channel, lua_tostring(L, 2));
        return 0;
    }
    int address = api_int(L, 2);
    int eighths = api_number(L, 3) >> 13;
    int count = api_count(L) >= 4 ? api_int(L, 4) : 1;
    // Large repeat counts overflow 32 bits: the amounts add up in 64.
    int64_t total = 0;
    for (int i = 0; i < count; i++) {
        total += write_to_serial_channel(channel, address, eighths);
        // A repeat moves up to 32 KiB bit by bit: the repeats end once the
        // call has charged more than the slice has left (the program
        // yields after it), so one call's host work stays within what a
        // slice pays for.
        if ((int64_t)cpu_cycles_slice + 2 * serial_charge(total) > cpu_cycles_slice_max)
            break;
    }
    lua_pushnumber(L, (Fix16)(uint32_t)((uint64_t)total << 13));
    if (total >= 64)
        spend_cpu(serial_charge(total));
    return 1;
}

int vt_menuitem(LuaState *L)
{
    int v = api_int(L, 1);
    int i = v & 0xFF;
    if (i < 1 || i > 5)
        return 0;
    prun.cart_menu_filter[i - 1] = (uint8_t)(v >> 8);
    char *label = prun.cart_menu_label[i - 1];
    std::memset(label, 0, sizeof prun.cart_menu_label[0]);
    size_t len = 0;
    if (const char *text = api_text(L, 2, &len))
        std::memcpy(label, text, len < 16 ? len : 16);
    return 0;
}

int vt_get_menu_item_selected(LuaState *L)
{
    int i = api_int(L, 1);
    if (i < 1 || i > 5 || !prun.cart_menu_choice[i - 1])
        return 0;
    api_push_int(L, prun.cart_menu_choice[i - 1]);
    prun.cart_menu_choice[i - 1] = 0;
    return 1;
}
