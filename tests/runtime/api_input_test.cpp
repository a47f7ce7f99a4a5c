// The input, sound, serial and pause-menu bindings, called in-process:
// results and charges, the channel records that sfx and music leave, the
// serial calls, and the cart's menu items.
#include "audio/audio.h"
#include "audio/control.h"
#include "audio/mixer.h"
#include "audio/offline.h"
#include "console/buttons.h"
#include "console/state.h"
#include "framework/disk.h"
#include "framework/kesh.h"
#include "runtime/api_bindings.h"
#include "runtime/state.h"
#include "tests/runtime/api_fixture.h"
#include "vm/lua.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// The serial channels' recording stand-ins: every call, and what each
// transfer reports moved.
namespace {
struct SerialCall {
    int channel;
    std::string text;  // set_serial_parameters
    int address, bits;  // write_to_serial_channel
};
std::vector<SerialCall> serial_calls;
int serial_moves = -1;  // the bits a transfer reports; -1: as many as asked
}  // namespace

void set_serial_parameters(int channel, const char *text)
{
    serial_calls.push_back({channel, text, 0, 0});
}

int write_to_serial_channel(int channel, int address, int bits)
{
    serial_calls.push_back({channel, "", address, bits});
    return serial_moves < 0 ? bits : serial_moves;
}

namespace {

class ApiInput : public ApiTest {
protected:
    void SetUp() override
    {
        ApiTest::SetUp();
        cconfig.console_channel_mode = 1;
        cconfig.sound_volume = cconfig.music_volume = 256;
        std::memset(audio_regs, 0, sizeof audio_regs);
        kesh_offline_reset(1);
        kesh_state.audio_hold = 0;
        serial_calls.clear();
        serial_moves = -1;
        VoletaCart *cart = pstate.ram_cart;
        for (int n = 0; n < 64; n++) {
            cart->sfx[n].speed = n + 1;
            for (int i = 0; i < 32; i++) {
                cart->sfx[n].notes[i][NOTE_PITCH] = 24 + i;
                cart->sfx[n].notes[i][NOTE_VOLUME] = 5;
            }
        }
    }
    void TearDown() override
    {
        kesh_offline_reset(1);
        ApiTest::TearDown();
    }
    // The sfx number playing on a channel, -1 none.
    static int playing(int c)
    {
        VoletaSfx *s = ms0[c].cur_sfx;
        return s ? (int)(s - pstate.ram_cart->sfx) : -1;
    }
    static std::vector<int> channels()
    {
        std::vector<int> v;
        for (int c = 0; c < 8; c++)
            v.push_back(playing(c));
        return v;
    }
};

TEST_F(ApiInput, ButtonForms)
{
    struct Row {
        const char *code;
        const char *result;
        int charge;
    } rows[] = {
        {"return btn(5)", "true", 4},
        {"return btn(9)", "true", 4},        // button 7
        {"return btn(-1)", "false", 4},      // button 0
        {"return btn(6.9)", "false", 4},
        {"return btn(0,1)", "true", 4},
        {"return btn(3,7)", "true", 4},
        {"return btn(3,7.99)", "true", 4},
        {"return btn(0,8)", "false", 4},
        {"return btn(0,-1)", "false", 4},
        {"return btn(0,-0.5)", "false", 4},
        {"return btn(5,nil)", "true", 4},
        {"return btn()", "416", 0},          // 0xA0 | 0x100
        {"return btnp(4)", "true", 4},
        {"return btnp(5)", "false", 4},
        {"return btnp(7,1)", "true", 4},
        {"return btnp(7,9)", "false", 4},
        {"return btnp()", "-32752", 0},      // bit 15 lands in the sign
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.code);
        std::memset(pstate.button_state, 0, sizeof pstate.button_state);
        std::memset(pstate.button_btnp, 0, sizeof pstate.button_btnp);
        pstate.button_state[0][BUTTON_X] = pstate.button_state[0][7] = 1;
        pstate.button_state[1][BUTTON_LEFT] = pstate.button_state[7][BUTTON_DOWN] = 1;
        pstate.button_btnp[0][BUTTON_O] = pstate.button_btnp[1][7] = 1;
        lua_reset_cpu_cycles();
        pstate.api_cycles = 0;
        EXPECT_EQ(exec(r.code), r.result);
        EXPECT_EQ(charged(), r.charge);
    }
}

TEST_F(ApiInput, BtnReadsWhatConsoleMemoryHolds)
{
    exec("poke(0x5f4d, 0x21)");  // player 1: left and X
    EXPECT_EQ(exec("return btn(0,1), btn(5,1), btn(1,1)"), "true,true,false");
}

TEST_F(ApiInput, SfxForms)
{
    struct Row {
        const char *before;  // run first, charge not counted
        const char *code;
        std::vector<int> channels;  // sfx on channels 0-7 afterwards
        int charge;
    } rows[] = {
        {"", "sfx(3)", {3, -1, -1, -1, -1, -1, -1, -1}, 16},
        {"", "sfx(3, 2)", {-1, -1, 3, -1, -1, -1, -1, -1}, 16},
        {"", "sfx(3, 3.5)", {-1, -1, -1, 3, -1, -1, -1, -1}, 16},
        {"", "sfx(3, 4)", {-1, -1, -1, -1, -1, -1, -1, -1}, 0},
        {"", "sfx(3, -3)", {-1, -1, -1, -1, -1, -1, -1, -1}, 0},
        {"", "sfx(70)", {63, -1, -1, -1, -1, -1, -1, -1}, 16},
        {"", "sfx(-5)", {0, -1, -1, -1, -1, -1, -1, -1}, 16},
        {"", "sfx()", {-1, -1, -1, -1, -1, -1, -1, -1}, 0},
        // A sound restarts: it leaves the channel it played on.
        {"sfx(3, 2)", "sfx(3)", {3, -1, -1, -1, -1, -1, -1, -1}, 16},
        {"sfx(5, 1) sfx(5, 3) sfx(6, 0)", "sfx(5, -2)", {6, -1, -1, -1, -1, -1, -1, -1}, 0},
        {"sfx(5, 1) sfx(6, 2)", "sfx(-1, 2)", {-1, 5, -1, -1, -1, -1, -1, -1}, 0},
        {"sfx(5, 1) sfx(6, 2)", "sfx(-1, -2)", {-1, -1, -1, -1, -1, -1, -1, -1}, 0},
        {"sfx(5, 1) sfx(6, 2)", "sfx(-1)", {-1, -1, -1, -1, -1, -1, -1, -1}, 0},
        // Channel -2 with n outside 0..63 stops the clamped sfx and plays
        // nothing.
        {"sfx(63, 1) sfx(6, 2)", "sfx(70, -2)", {-1, -1, 6, -1, -1, -1, -1, -1}, 16},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.before) + " / " + r.code);
        kesh_offline_reset(1);
        exec(r.before);
        lua_reset_cpu_cycles();
        pstate.api_cycles = 0;
        EXPECT_EQ(exec(r.code), "");
        EXPECT_EQ(channels(), r.channels);
        EXPECT_EQ(charged(), r.charge);
    }
}

TEST_F(ApiInput, SfxOffsetLengthAndLoopRelease)
{
    exec("sfx(9, 1, 40, 5)");  // offset clamped to 31
    EXPECT_EQ(ms0[1].sfx_pos, 31 * 10);
    EXPECT_EQ(ms0[1].ticks_left, 5 * 10);
    exec("sfx(9, 2, -4)");
    EXPECT_EQ(ms0[2].sfx_pos, 0);
    EXPECT_LT(ms0[2].ticks_left, 0);  // to its end
    exec("sfx(-2, 1)");
    EXPECT_EQ(ms0[1].may_loop, 0);
    EXPECT_EQ(ms0[2].may_loop, 1);
    exec("sfx(-2, -2)");
    EXPECT_EQ(ms0[2].may_loop, 0);
}

TEST_F(ApiInput, SoundFromThePromptEndsTheAudioHold)
{
    for (bool runs : {false, true}) {
        SCOPED_TRACE(runs);
        kesh_offline_reset(1);
        pstate.machine_mode = MACHINE_RUNNING;
        pstate.cart_running = runs;
        exec("sfx(7, 3)");
        kesh_state.audio_hold = 1;
        exec("sfx(8, 0)");
        EXPECT_EQ(kesh_state.audio_hold, runs ? 1 : 0);
        EXPECT_EQ(playing(3), runs ? 7 : -1);
        EXPECT_EQ(playing(0), 8);
        kesh_state.audio_hold = 1;
        exec("music(-1)");
        EXPECT_EQ(kesh_state.audio_hold, runs ? 1 : 0);
    }
    kesh_state.audio_hold = 0;
}

TEST_F(ApiInput, MusicForms)
{
    VoletaCart *cart = pstate.ram_cart;
    cart->music[0][0] = 2;
    cart->music[5][0] = 4;
    exec("music(5, 0, 3)");
    EXPECT_EQ(charged(), 16);
    EXPECT_EQ(ms0[4].music_flag, 1);
    EXPECT_EQ(ms0[4].cur_pattern, 5);
    EXPECT_EQ(playing(4), 4);
    EXPECT_EQ(music_channel_mask, 3);

    // -1 fades out over the given time; nothing new starts.
    exec("music(-1, 500)");
    EXPECT_EQ(fade1, 0);
    EXPECT_EQ(fade_len, 500);
    EXPECT_EQ(ms0[4].cur_pattern, 5);
    EXPECT_EQ(music_channel_mask, 3);
    exec("music(-0.5)");
    EXPECT_EQ(ms0[4].music_flag, 0);  // a fade of 0 stops at once

    // -2 and below play pattern 0; above 63 plays 63 (empty: nothing).
    exec("music(-2)");
    EXPECT_EQ(ms0[4].cur_pattern, 0);
    EXPECT_EQ(playing(4), 2);
    EXPECT_EQ(music_channel_mask, 0);
    exec("music(70, 250, 1)");
    EXPECT_EQ(ms0[4].music_flag, 0);
    EXPECT_EQ(music_channel_mask, 1);
}

TEST_F(ApiInput, RenderedSoundEqualsTheDirectCalls)
{
    VoletaCart *cart = pstate.ram_cart;
    cart->music[1][0] = 6;
    cart->music[1][2] = 7;
    struct Row {
        const char *code;
        void (*direct)(VoletaCart *);
    } rows[] = {
        {"sfx(3, 1)", [](VoletaCart *c) { kesh_play_sfx_ex(&c->sfx[3], 0, 0, c, 1); }},
        {"sfx(12, -1, 4, 3)", [](VoletaCart *c) { kesh_play_sfx_ex(&c->sfx[12], 4, 3, c, -1); }},
        {"music(1)", [](VoletaCart *c) { kesh_play_voleta_song(c, 1, 0); }},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.code);
        std::vector<int16_t> a(183 * 40), b(183 * 40);
        kesh_offline_reset(1);
        exec(r.code);
        kesh_offline_render(a.data(), 40);
        kesh_offline_reset(1);
        r.direct(cart);
        kesh_offline_render(b.data(), 40);
        EXPECT_EQ(a, b);
        EXPECT_NE(a, std::vector<int16_t>(a.size(), 0));
    }
}

TEST_F(ApiInput, SerialForms)
{
    EXPECT_EQ(exec("return serial(2, 'baud 9600')"), "");
    ASSERT_EQ(serial_calls.size(), 1u);
    EXPECT_EQ(serial_calls[0].channel, 2);
    EXPECT_EQ(serial_calls[0].text, "baud 9600");
    EXPECT_EQ(charged(), 0);

    // Lengths go as eighths of a byte; the result is in bytes.
    serial_calls.clear();
    EXPECT_EQ(exec("return serial(1, 0x4300, 10)"), "10");
    ASSERT_EQ(serial_calls.size(), 1u);
    EXPECT_EQ(serial_calls[0].address, 0x4300);
    EXPECT_EQ(serial_calls[0].bits, 80);
    EXPECT_EQ(charged(), 1);
    EXPECT_EQ(exec("return serial(1, 0, 0.125)"), "0.125");
    EXPECT_EQ(serial_calls.back().bits, 1);

    // A count repeats the transfer; below 1 there is none.
    serial_calls.clear();
    EXPECT_EQ(exec("return serial(1, 0, 2, 3.7)"), "6");
    EXPECT_EQ(serial_calls.size(), 3u);
    EXPECT_EQ(exec("return serial(1, 0, 2, 0)"), "0");
    EXPECT_EQ(exec("return serial(1, 'x', 2)"), "2");  // three arguments: a transfer
    EXPECT_EQ(serial_calls.size(), 4u);
}

TEST_F(ApiInput, SerialTotalsDoNotOverflow)
{
    // Transfers of 2^31 - 1 bits: the total needs 64 bits, the result is
    // its bytes wrapped to 32 bits, the charge stops at its limit. That
    // charge passes any slice, so the repeats end there, short of 100.
    serial_moves = 0x7FFFFFFF;
    lua_reset_cpu_cycles();
    pstate.api_cycles = 0;
    std::string r = exec("return serial(0, 0, 1, 100)");
    size_t done = serial_calls.size();
    EXPECT_GE(done, 3u);
    EXPECT_LT(done, 100u);
    int64_t total = (int64_t)done * 0x7FFFFFFF;
    LuaState *L = L0_cart;
    lua_pushnumber(L, (Fix16)(uint32_t)((uint64_t)total << 13));
    EXPECT_EQ(r, lua_tostring(L, -1));
    lua_pop(L, 1);
    EXPECT_EQ(charged(), 0x3FFFFFFF);
}

TEST_F(ApiInput, SerialRepeatsEndWithTheSlice)
{
    // Each transfer moves 64000 bits, a charge of 1000 (2000 cycles).
    // Called straight from C, so that no instruction yields around it.
    serial_moves = 64000;
    auto call = [](int count, int slice_max) {
        serial_calls.clear();
        lua_set_cpu_cycles_slice_max(slice_max);
        lua_reset_cpu_cycles();
        pstate.api_cycles = 0;
        LuaState *L = L0_cart;
        lua_pushcfunction(L, vt_serial);
        for (int v : {0, 0, 1, count})
            lua_pushnumber(L, (Fix16)(v << 16));
        lua_call(L, 4, 1);
        lua_pop(L, 1);
        return serial_calls.size();
    };
    // Within the slice every repeat runs, with the whole charge.
    EXPECT_EQ(call(100, CPU_CYCLES_PER_FRAME_30), 100u);
    EXPECT_EQ(charged(), 100000);
    // Beyond it the repeats end with the first charge past it: 11 of 100
    // in a slice of 21000 cycles; what was moved is charged.
    EXPECT_EQ(call(100, 21000), 11u);
    EXPECT_EQ(charged(), 11000);
    // A slice already spent still gets one transfer.
    EXPECT_EQ(call(100, -1), 1u);
}

TEST_F(ApiInput, MenuItems)
{
    exec("_menuitem(0x103, 'x')");
    EXPECT_STREQ(prun.cart_menu_label[2], "x");
    EXPECT_EQ(prun.cart_menu_filter[2], 1);
    exec("_menuitem(0x7005, 'abcdefghijklmnopqrst')");
    EXPECT_EQ(std::string(prun.cart_menu_label[4], 20), std::string("abcdefghijklmnop") + std::string(4, '\0'));
    EXPECT_EQ(prun.cart_menu_filter[4], 0x70);
    exec("_menuitem(5, {})");
    EXPECT_STREQ(prun.cart_menu_label[4], "");
    EXPECT_EQ(prun.cart_menu_filter[4], 0);
    exec("_menuitem(1, 12)");
    EXPECT_STREQ(prun.cart_menu_label[0], "12");
    // Indexes outside 1..5 by their low byte.
    exec("_menuitem(0, 'a') _menuitem(6, 'b') _menuitem(0x200, 'c')");
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(std::string(prun.cart_menu_label[i]).find_first_of("abc"), std::string::npos);

    // A choice is read once.
    prun.cart_menu_choice[1] = 0x70;
    EXPECT_EQ(exec("return _get_menu_item_selected(2)"), "112");
    EXPECT_EQ(exec("return _get_menu_item_selected(2)"), "");
    prun.cart_menu_choice[4] = 1;
    EXPECT_EQ(exec("return _get_menu_item_selected(0)"), "");
    EXPECT_EQ(exec("return _get_menu_item_selected(6)"), "");
    EXPECT_EQ(exec("return _get_menu_item_selected(5.5)"), "1");
}

}  // namespace
