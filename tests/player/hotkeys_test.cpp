// Hotkeys, typed characters and capture keys through the player's frame
// over a scripted host: key scripts in, the typed queue, the volume, the
// message line and the capture files out.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "cart/capture_queue.h"
#include "cart/gif.h"
#include "cart/paths.h"
#include "cart/state.h"
#include "console/registers.h"
#include "framework/disk.h"
#include "framework/mem.h"
#include "framework/platform/audio_device.h"
#include "player/hotkeys.h"
#include "player/state.h"
#include "runtime/program.h"
#include "runtime/state.h"
#include "tests/player/frame_fixture.h"
#include "tests/support/temp_folder.h"
#include "vm/lauxlib.h"

namespace {

constexpr int CTRL = 224, ALT = 226, M = 16, MINUS = 45, EQUALS = 46, F1 = 58, F6 = 63;
constexpr int DIGIT_6 = 35, DIGIT_8 = 37, DIGIT_9 = 38, DIGIT_0 = 39;

// One update's keyboard: the keys newly pressed (ctrl and alt held when
// listed) and the characters typed.
struct Keys {
    // Each code is set in keshkey by update(): 1 for CTRL and ALT, so they count as held, and 3
    // for any other key, so it counts as newly pressed.
    std::vector<int> pressed;
    // The bytes are copied one by one into keshkey_buffer, so a string built with an explicit
    // length can carry bytes past 127.
    std::string typed = "";  // none when left out
    // The CtrlR test uses this step to move the clock across the 500 ms reset window.
    int advance_ms = 0;  // the clock moves on before the update
};

// Makes a cart look running and points the desktop at a temporary folder, so capture files land
// where desktop_files() lists them.
class HotkeysTest : public FrameTest {
protected:
    // Optional so the folder is made in SetUp after FrameTest::SetUp and removed in TearDown
    // before FrameTest::TearDown.
    std::optional<TempFolder> tmp;
    // SetUp forces kesh_sound_inited to 1; TearDown puts back the value kept here.
    int saved_sound_inited = 0;

    void SetUp() override
    {
        FrameTest::SetUp();
        saved_sound_inited = kesh_sound_inited;
        kesh_sound_inited = 1;  // the volume is stored without a device
        tmp.emplace();
        // Screenshots and GIFs are written here, and desktop_files() reads the same folder back.
        std::snprintf(cconfig.desktop_path, sizeof cconfig.desktop_path, "%s",
                      (*tmp / "desktop").c_str());
        // cart_runs sets prun.fps to 30, the rate record_video_frame is given in the GIF cases.
        cart_runs();
        // The cases that test F1 and F6 without function keys turn this off again in their setup.
        app.allow_function_keys = 1;
        pcart.screenshot_scale = 1;
        pcart.gif_len = 16;
        // The run volume and the device volume both start at 256, the full bar of eight cells.
        prun.volume = 256;
        kesh_set_sound_volume(256);
        prun.typed_count = 0;
        // The volume bar's start and end times are checked relative to this clock.
        host.time = 10000;
        clear_keys();
        // Each test starts with nothing recorded, which the "ctrl-9 with nothing recorded" case
        // relies on.
        reset_video();
    }

    void TearDown() override
    {
        clear_keys();
        reset_video();
        // A ctrl-v update leaves prun.clipboard_text set, so it is freed here before the next
        // test.
        free_pasted_text();
        // Emptied before tmp removes the folder, so nothing later writes into a path that no
        // longer exists.
        cconfig.desktop_path[0] = 0;
        kesh_sound_inited = saved_sound_inited;
        tmp.reset();
        FrameTest::TearDown();
    }

    // Clears the current, previous and blocked key states and the typed buffer, so a key only
    // counts in the update that sets it.
    static void clear_keys()
    {
        std::memset(keshkey, 0, sizeof keshkey);
        std::memset(last_keshkey, 0, sizeof last_keshkey);
        std::memset(block_keshkey, 0, sizeof block_keshkey);
        keshkey_buffer_pos = 0;
    }

    // The hotkey work of one update, in the frame update's order.
    void update(const Keys &k)
    {
        host.time += k.advance_ms;
        clear_keys();
        for (int code : k.pressed)
            keshkey[code] = code == CTRL || code == ALT ? 1 : 3;
        for (char c : k.typed)
            keshkey_buffer[keshkey_buffer_pos++] = (uint8_t)c;
        // The order matches the frame update: volume keys go first, so a volume key can empty the
        // key buffer before the running keypresses queue it ("the volume keys empty the key
        // buffer" expects nothing typed).
        process_volume_keys();
        process_running_keypresses();
        process_capture_keys();
        // The capture's worker ends and its message shows.
        capture_wait_all();
        // Cleared again so no key of this update is seen as held by the next one.
        clear_keys();
    }

    std::string typed() const
    {
        // Built with the count rather than read up to a NUL, so every byte in the queue is kept.
        return std::string((const char *)prun.typed_chars, prun.typed_count);
    }

    std::vector<std::string> desktop_files() const
    {
        std::vector<std::string> names;
        std::error_code e;
        // The error_code overload turns a desktop folder that was never made into an empty list
        // instead of an exception; cases with no capture expect exactly that.
        for (const auto &f : std::filesystem::directory_iterator(*tmp / "desktop", e))
            names.push_back(f.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The expected volume message: its eight cells at indices 11 to 18 are byte 0x10 for each filled
// cell and '-' for the rest, so bar(4) is four 0x10 bytes and then four dashes.
std::string bar(int cells)
{
    std::string text = " volume:              (ctrl-/+)";
    for (int i = 0; i < 8; i++)
        text[11 + i] = i < cells ? '\x10' : '-';
    return text;
}

// Each case resets, runs its setup, plays its updates in order and then checks the typed queue,
// the volume, the whole message text and the sorted desktop files.
TEST_F(HotkeysTest, KeyScripts)
{
    const struct {
        const char *name;
        std::function<void()> setup;
        std::vector<Keys> script;
        std::string typed;
        int volume;  // -1: not looked at
        std::string message;
        std::vector<std::string> files;
    } cases[] = {
        {"capitals become glyphs, ctrl letters 192 on", [] {},
         {{{}, "Aa"}, {{CTRL}, "a"}, {{}, "Z\x7F~"}},
         std::string("\x80" "a\xC0\x99\x08~"), 256, "", {}},
        {"the open menu queues control letters only", [] { pstate.pause_state = PAUSE_MENU_MAIN; },
         {{{}, "xy"}, {{CTRL}, "b"}}, "\xC1", 256, "", {}},
        {"codes past 153 and negative ones are dropped", [] {},
         {{{}, std::string("\x99\x9A\xFF", 3)}}, "\x99", 256, "", {}},
        {"ctrl-p toggles the overlay and queues 207", [] {},
         {{{CTRL}, "p"}}, "\xCF", 256, "", {}},
        {"ctrl-minus at 40 gives 8", [] { prun.volume = 40; },
         {{{CTRL, MINUS}}}, "", 8, bar(0), {}},
        {"ctrl-minus below 32 gives 0", [] { prun.volume = 20; },
         {{{CTRL, MINUS}}}, "", 0, bar(0), {}},
        {"ctrl-equals at 240 gives 256", [] { prun.volume = 240; },
         {{{CTRL, EQUALS}}}, "", 256, bar(8), {}},
        {"ctrl-equals at 100 gives 132", [] { prun.volume = 100; },
         {{{CTRL, EQUALS}}}, "", 132, bar(4), {}},
        {"the volume keys empty the key buffer", [] { prun.volume = 100; },
         {{{CTRL, EQUALS}, "q"}}, "", 132, bar(4), {}},
        {"ctrl-m with volume 0 turns the sound on at 256",
         [] { prun.volume = 0; kesh_set_sound_volume(0); },
         {{{CTRL, M}}}, "", -1, "sound on (ctrl-m)", {}},
        {"ctrl-m turns it off", [] {}, {{{CTRL, M}}}, "", -1, "sound off (ctrl-m)", {}},
        {"F1 saves a screenshot", [] {}, {{{F1}}}, "", -1, "saved screenshot to desktop",
         {"VOLETA_0.png"}},
        {"ctrl-6 saves one without function keys", [] { app.allow_function_keys = 0; },
         {{{CTRL, DIGIT_6}}}, "", -1, "saved screenshot to desktop", {"VOLETA_0.png"}},
        {"F6 does nothing without function keys", [] { app.allow_function_keys = 0; },
         {{{F6}}}, "", -1, "", {}},
        {"F6 with alt does nothing", [] {}, {{{F6, ALT}}}, "", -1, "", {}},
        {"ctrl-0 cancels the update's capture", [] {}, {{{CTRL, DIGIT_6, DIGIT_0}}}, "", -1, "",
         {}},
        {"ctrl-8 restarts the recording", [] {}, {{{CTRL, DIGIT_8}}}, "", -1,
         "set video starting point", {}},
        {"ctrl-9 with nothing recorded", [] {}, {{{CTRL, DIGIT_9}}}, "", -1,
         "no video recorded (rec: ctrl-8)", {}},
        {"ctrl-9 saves the GIF",
         [] {
             // 45 frames at prun.fps 30 are 1.5 s of recording, which the message reports as a 2
             // second gif.
             for (int i = 0; i < 45; i++)
                 record_video_frame(pstate.composed_screen, prun.fps);
         },
         {{{CTRL, DIGIT_9}}}, "", -1, "saved 2 second gif to desktop", {"VOLETA_0.gif"}},
        {"ctrl-9 with gif_reset_mode 1 says the length before the reset",
         [] {
             // With mode 1 the save resets the ring, yet the message still gives the length
             // recorded before that reset.
             prun.gif_reset_mode = 1;
             for (int i = 0; i < 45; i++)
                 record_video_frame(pstate.composed_screen, prun.fps);
         },
         {{{CTRL, DIGIT_9}}}, "", -1, "saved 2 second gif to desktop", {"VOLETA_0.gif"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        c.setup();
        for (const Keys &k : c.script)
            update(k);
        EXPECT_EQ(typed(), c.typed);
        // -1 skips the check; otherwise the run's volume and the stored config volume must both
        // match.
        if (c.volume >= 0) {
            EXPECT_EQ(prun.volume, c.volume);
            EXPECT_EQ(cconfig.sound_volume, c.volume);
        }
        EXPECT_EQ(std::string(pstate.message_text), c.message);
        EXPECT_EQ(desktop_files(), c.files);
    }
}

TEST_F(HotkeysTest, SoundAndOverlayStates)
{
    update({{CTRL}, "p"});
    EXPECT_EQ(app.perf_overlay, 1);
    update({{CTRL}, "p"});
    EXPECT_EQ(app.perf_overlay, 0);
    // ctrl-m switches the config volume from SetUp's 256 to 0 and back to 256.
    update({{CTRL, M}});
    EXPECT_EQ(cconfig.sound_volume, 0);
    update({{CTRL, M}});
    EXPECT_EQ(cconfig.sound_volume, 256);
    // gif_reset_mode decides whether the ring survives a save.
    for (int mode : {0, 1}) {
        reset_video();
        prun.gif_reset_mode = mode;
        for (int i = 0; i < 3; i++)
            record_video_frame(pstate.composed_screen, prun.fps);
        update({{CTRL, DIGIT_9}});
        // Mode 0 keeps the three recorded frames (index 3); mode 1 empties the ring (index 0).
        EXPECT_EQ(video_clip_index, mode ? 0 : 3) << mode;
    }
}

TEST_F(HotkeysTest, TheVolumeBarShowsAtOnce)
{
    const struct {
        int volume, cells;
    } cases[] = {{0, 0}, {40, 1}, {255, 7}, {256, 8}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.volume);
        prun.volume = c.volume;
        display_system_volume();
        EXPECT_EQ(std::string(pstate.message_text), bar(c.cells));
        // The start is set 1000 ms in the past so the bar shows at once; it stays up until 1900 ms
        // after now.
        EXPECT_EQ(pstate.message_start_ms, host.time - 1000);
        EXPECT_EQ(pstate.message_end_ms, host.time + 1900);
        EXPECT_EQ(pstate.message_colour, 15);
    }
}

TEST_F(HotkeysTest, AFullQueueDropsTheRest)
{
    // 9 updates of 30 characters are 270 characters; the first 8 fill 240 places, 16 of the 'i's
    // fill the queue to 256, and the rest are dropped.
    for (int i = 0; i < 9; i++)
        update({{}, std::string(30, 'a' + i)});
    ASSERT_EQ(prun.typed_count, 256);
    EXPECT_EQ(prun.typed_chars[255], 'i');
    update({{CTRL}, "z"});
    // A ctrl letter, which would queue one byte, is dropped as well once the queue is full.
    EXPECT_EQ(prun.typed_count, 256);
}

TEST_F(HotkeysTest, CtrlRResetsAtMostEvery500ms)
{
    update({{CTRL}, "r", 1000});
    EXPECT_EQ(pstate.reset_glitch, 1);
    EXPECT_EQ(prun.last_reset_ms, host.time);
    // A ctrl letter queues 192 plus its place after 'a': 'r' gives 192 + 17 = 209 (0xD1), 'p'
    // gives 207 and 'b' gives 193.
    EXPECT_EQ(typed(), "\xD1");
    // During the glitch nothing restarts it.
    pstate.reset_glitch = 3;
    update({{CTRL}, "r", 600});
    EXPECT_EQ(pstate.reset_glitch, 3);
    // Within 500 ms of the last reset: nothing; after: a reset.
    pstate.reset_glitch = 0;
    prun.last_reset_ms = host.time;
    // Exactly 500 ms after the last reset is still too soon; the next update, at 501 ms, resets.
    update({{CTRL}, "r", 500});
    EXPECT_EQ(pstate.reset_glitch, 0);
    update({{CTRL}, "r", 1});
    EXPECT_EQ(pstate.reset_glitch, 1);
    // The reset closes the menu and empties the key buffer.
    pstate.reset_glitch = 0;
    pstate.pause_state = PAUSE_MENU_MAIN;
    // The 'q' after 'r' is not queued because the reset empties the key buffer, so the last queued
    // byte is the reset's 0xD1.
    update({{CTRL}, "rq", 1000});
    EXPECT_EQ(pstate.pause_state, PAUSE_MENU_CLOSED);
    EXPECT_EQ(prun.typed_chars[prun.typed_count - 1], 0xD1);
}

// What the player queues, a cart reads back with stat(30) and stat(31): one
// character a call, oldest first, until the queue is empty.
TEST_F(HotkeysTest, TypedCharactersReachTheCartThroughStat31)
{
    // A capital becomes a glyph byte: 'A' is queued as 0x80, as in the first KeyScripts case.
    update({{}, "hi A"});
    update({{}, "!"});
    reset_lua_machine();
    ASSERT_NE(L0_cart, nullptr);
    poke(REG_DEVKIT, 1);
    auto drain = [] {
        const char *code = "local s = '' while stat(30) do s = s .. stat(31) end return s";
        // A load or run error returns "error", which fails the comparisons below.
        if (luaL_loadstring(L0_cart, code) || lua_pcall(L0_cart, 0, 1, 0))
            return std::string("error");
        std::string s = lua_tostring(L0_cart, -1);
        lua_pop(L0_cart, 1);
        return s;
    };
    EXPECT_EQ(drain(), "hi \x80!");
    // Reading every character with stat(31) leaves the player's queue empty.
    EXPECT_EQ(prun.typed_count, 0);
    // Keys typed later are read by the next loop alone.
    update({{}, "z"});
    EXPECT_EQ(drain(), "z");
    close_lua_machine();
}

TEST_F(HotkeysTest, CtrlVKeepsTheClipboardTextForStat4)
{
    // SDL's clipboard calls need the video subsystem, which is shut down again at the end.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    // Kept as the clipboard holds it: stat(4) makes the glyphs, once.
    const char *texts[] = {"x", "\xC3\xA9", "ab\xF0\x9D\x98\xA2\xC3\xA9"};
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        ASSERT_EQ(SDL_SetClipboardText(text), 0);
        update({{CTRL}, "v"});
        ASSERT_NE(prun.clipboard_text, nullptr);
        EXPECT_STREQ(prun.clipboard_text, text);
    }
    // An empty clipboard leaves the pasted text as it was.
    ASSERT_EQ(SDL_SetClipboardText(""), 0);
    update({{CTRL}, "v"});
    ASSERT_NE(prun.clipboard_text, nullptr);
    EXPECT_STREQ(prun.clipboard_text, texts[2]);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST_F(HotkeysTest, TheFrameUpdateTakesCapturesFromItsKeys)
{
    // A running cart held by a load: the frames go on, no program runs.
    pstate.load_pause_frames = 100000;
    // Each step moves the clock 40 ms and runs the whole frame update, waits for the capture
    // worker, and then draws.
    auto update_with = [&](std::vector<int> keys) {
        host.time += 40;
        clear_keys();
        for (int k : keys)
            keshkey[k] = k == CTRL ? 1 : 3;
        kesh_main_update();
        capture_wait_all();
        kesh_main_draw();
        clear_keys();
    };
    update_with({F1});
    EXPECT_STREQ(pstate.message_text, "saved screenshot to desktop");
    update_with({CTRL, DIGIT_6});
    // Screenshot names count up: the second is VOLETA_1.png next to the first one.
    EXPECT_EQ(desktop_files(), (std::vector<std::string>{"VOLETA_0.png", "VOLETA_1.png"}));
    update_with({CTRL, DIGIT_8});
    EXPECT_STREQ(pstate.message_text, "set video starting point");
    // 40 host frames of 40 ms are 1.6 s; at least 30 frames are recorded, and the save below
    // reports a 1 second gif.
    for (int i = 0; i < 40; i++)
        update_with({});
    EXPECT_GE(video_clip_index, 30);
    update_with({CTRL, DIGIT_9});
    EXPECT_STREQ(pstate.message_text, "saved 1 second gif to desktop");
    EXPECT_EQ(desktop_files(),
              (std::vector<std::string>{"VOLETA_0.gif", "VOLETA_0.png", "VOLETA_1.png"}));
}

}  // namespace
