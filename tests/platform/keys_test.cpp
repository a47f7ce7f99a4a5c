// The event pump and the keyboard, driven through the host seam: scripted
// pumps of host key tables, modifiers, events and clock readings against
// the key states and the typed-key buffer.
#include "framework/disk.h"
#include "framework/kesh.h"
#include "framework/platform/keys0.h"
#include "framework/platform/video.h"
#include "tests/platform/framework_run.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// Scancodes.
constexpr int A = 4, B = 5, Q = 20, N1 = 30, N2 = 31, N0 = 39, RETURN = 40, ESCAPE = 41,
              BACKSPACE = 42, TAB = 43, QUOTE = 52, F4 = 61, F11 = 68, RIGHT = 79, LCTRL = 224,
              LSHIFT = 225, LALT = 226, RSHIFT = 229, RALT = 230;

// One pump of a script. The clock, the held table and the modifier bits are set on every step, so
// an empty held list releases every key. Events are queued before the pump; states, the window
// check and the blocks are applied after it. A windowed of -1 skips the window check.
struct Step {
    int t;                                         // the clock at this pump
    std::vector<int> held = {};                    // keys down in the host's table
    int mods = 0;                                  // the host's modifier bits
    std::vector<SDL_Event> events = {};            // posted before the pump
    // Values seen in these scripts: 3 on the pump where a press first shows and on each repeat
    // pulse, 1 while the key stays down between pulses, and 0 when up or blocked.
    std::vector<std::pair<int, int>> states = {};  // code, kesh_get_key_state after it
    int windowed = -1;                             // the window mode after it, -1 any
    std::vector<int> block = {};                   // keys the application blocks after it
};

// One whole run: a new FrameworkRun with -emulate_textinput taken from emulate, the scancode map
// written into cconfig, the steps pumped in order, then the typed-key buffer compared once at the
// end.
struct KeyScript {
    const char *name;
    std::vector<std::pair<int, int>> map;  // scancode map entries a -> b
    int emulate;                           // emulate_textinput
    std::vector<Step> steps;
    std::vector<int> buffer;  // the typed-key buffer at the end
    std::map<int, int> layout = {};  // scancode -> key code over the US layout
};

// n copies of one text-input event. Forty of them overfill the typed-key buffer, which keeps 32
// codes in the full-buffer script.
std::vector<SDL_Event> texts(int n, const char *text)
{
    return std::vector<SDL_Event>(n, text_event(text));
}

void run_script(const KeyScript &k)
{
    SCOPED_TRACE(k.name);
    // Starting in a window is why the first fullscreen toggle in the scripts reads
    // kesh_get_windowed() as 0 and the second as 1.
    FrameworkRun run({"-windowed", "1", "-emulate_textinput", k.emulate ? "1" : "0"});
    run.open_page();
    FakeHost host;
    host.layout = k.layout;
    // Both directions are written after open_page. In the map scripts the target code reads the
    // source key's press, the source reads 0, and a direct press of the target reads 0 too.
    for (auto [a, b] : k.map) {
        cconfig.map_scancodes[a] = b;
        cconfig.map_scancodes_reverse[b] = a;
    }
    for (const Step &s : k.steps) {
        SCOPED_TRACE("pump at " + std::to_string(s.t));
        host.time = s.t;
        host.hold(s.held);
        host.mods = s.mods;
        for (const SDL_Event &e : s.events)
            push(e);
        kesh_handle_system_messages();
        for (auto [code, state] : s.states)
            EXPECT_EQ(kesh_get_key_state(code), state) << "code " << code;
        if (s.windowed >= 0) {
            EXPECT_EQ(kesh_get_windowed(), s.windowed);
        }
        // Blocking comes after the checks. So the blocked-key script still sees A read 3 on the
        // pump that blocks it, then 0 from the next pump on, until a release at 1532 and a new
        // press at 1548 bring 3 back.
        for (int code : s.block)
            block_keshkey[code] = 1;
    }
    // No step reads from the buffer, so the comparison covers the codes of every pump, in order,
    // up to keshkey_buffer_pos.
    EXPECT_EQ(std::vector<int>(keshkey_buffer, keshkey_buffer + keshkey_buffer_pos), k.buffer);
}

TEST(Keyboard, ScriptedPumps)
{
    // Worked timing from the held-keys script: A and B both pulse at 1716, which is 516 ms after
    // B's press at 1200 and not 716 ms after A's. They pulse again at 1796, 80 ms later. In the
    // ctrl script, 1020 is 20 ms after the first shortcut, so only -1 enters the buffer; 1060 is
    // 40 ms after that, so '0' enters.
    const KeyScript scripts[] = {
        {"held keys: first frame, hold, repeat pulses shared by every held key",
         {},
         0,
         {
             {1000, {A}, 0, {key_down_event(A)}, {{A, 3}}},
             {1016, {A}, 0, {}, {{A, 1}}},
             {1200, {A, B}, 0, {}, {{A, 1}, {B, 3}}},
             {1216, {A, B}, 0, {}, {{A, 1}, {B, 1}}},
             {1516, {A, B}, 0, {}, {{A, 1}, {B, 1}}},  // B's press moved the pulse
             {1716, {A, B}, 0, {}, {{A, 3}, {B, 3}}},
             {1732, {A, B}, 0, {}, {{A, 1}, {B, 1}}},
             {1796, {A, B}, 0, {}, {{A, 3}, {B, 3}}},
         },
         {-1, -1, -1, -1}},
        {"a blocked key reads up and does not pulse until it is released",
         {},
         0,
         {
             {1000, {A}, 0, {}, {{A, 3}}, -1, {A}},
             {1016, {A}, 0, {}, {{A, 0}}},
             {1516, {A}, 0, {}, {{A, 0}}},
             {1532, {}, 0, {}, {{A, 0}}},
             {1548, {A}, 0, {}, {{A, 3}}},
         },
         {-1, -1}},
        {"the map: backspace acts as escape, and escape itself no longer shows a quick press",
         {{BACKSPACE, ESCAPE}},
         0,
         {
             {1000, {BACKSPACE}, 0, {key_down_event(BACKSPACE)}, {{ESCAPE, 3}, {BACKSPACE, 0}}},
             {1100, {}, 0, {key_down_event(ESCAPE)}, {{ESCAPE, 0}}},
             {1200, {}, 0, {key_down_event(B)}, {{B, 3}}},  // press and release between pumps
         },
         {27, 27, -1}},
        {"ctrl with a letter or digit of the layout; a second shortcut within 39 ms is dropped",
         {},
         0,
         {
             {1000, {LCTRL, Q}, KMOD_LCTRL, {key_down_event(Q)}, {{A, 3}, {Q, 3}}},
             {1020, {LCTRL, N1}, KMOD_LCTRL, {key_down_event(N1)}, {{N1, 3}}},
             {1060, {LCTRL, N0}, KMOD_LCTRL, {key_down_event(N0)}, {{N0, 3}}},
         },
         {'a', -1, '0'},
         {{Q, 'a'}}},  // a layout where the key at Q's place types "a"
        {"altgr is not ctrl",
         {},
         0,
         {
             {1000, {LCTRL, RALT, N2}, KMOD_LCTRL | KMOD_RALT,
              {key_down_event(N2), text_event("@")}, {{LCTRL, 0}, {-5, 0}, {RALT, 3}}},
         },
         {'@'}},
        {"tab: not just after the window came back, not with alt",
         {},
         0,
         {
             {1000, {}, 0, {window_event(SDL_WINDOWEVENT_FOCUS_GAINED), key_down_event(TAB)}},
             {1040, {}, 0, {key_down_event(TAB)}},
             {1100, {LALT}, KMOD_LALT, {key_down_event(TAB)}},
         },
         {-1, '\t', -1}},
        {"an arrow reached through the map shows at once",
         {{RSHIFT, RIGHT}},
         0,
         {{1000, {}, 0, {key_down_event(RSHIFT)}, {{RIGHT, 3}, {RSHIFT, 0}}}},
         {-1}},
        {"text input: one byte is a code, a longer text is nothing",
         {},
         0,
         {{1000, {}, 0, {text_event("a"), text_event("\xc3\xa9")}}},
         {'a'}},
        {"emulated text, with and without shift, after the pump's own codes",
         {},
         1,
         {
             {1000, {LSHIFT}, KMOD_LSHIFT,
              {key_down_event(A), key_down_event(N2), key_down_event(QUOTE), text_event("x")}},
             {1100, {}, 0,
              {key_down_event(QUOTE), key_down_event(N2), key_down_event(ESCAPE)}},
         },
         {'a', '@', '"', 27, '\'', '2'}},
        {"a full buffer drops codes and the -1 of a new key",
         {},
         0,
         {
             {1000, {}, 0, texts(40, "a")},
             {1100, {A}, 0, {}},
         },
         std::vector<int>(32, 'a')},
        {"alt+return toggles fullscreen once per press; its repeats are return",
         {},
         0,
         {
             {1000, {LALT, RETURN}, KMOD_LALT, {key_down_event(RETURN)}, {{RETURN, 0}}, 0},
             {1040, {LALT, RETURN}, KMOD_LALT, {key_down_event(RETURN)}, {}, 0},
             {1100, {}, 0, {}},
             {1200, {LALT, RETURN}, KMOD_LALT, {key_down_event(RETURN)}, {}, 1},
         },
         {-1, 13, -1}},
        {"f11 toggles fullscreen on its own, once per press",
         {},
         0,
         {
             {1000, {F11}, 0, {key_down_event(F11)}, {{F11, 0}}, 0},
             {1016, {F11}, 0, {key_down_event(F11), text_event("a")}, {}, 0},
             {1100, {}, 0, {}},
             {1200, {F11}, 0, {key_down_event(F11)}, {}, 1},
         },
         {'a'}},
    };
    // All scripts run inside this one test; the SCOPED_TRACE in run_script names the script in any
    // failure.
    for (const KeyScript &k : scripts)
        run_script(k);
}

TEST(Keyboard, VirtualCodesReadEitherKey)
{
    FrameworkRun run;
    FakeHost host;
    struct Case {
        std::vector<int> held;
        int mods;
        int code, state;
    };
    // Worked cases: right shift reads -6; right ctrl and left GUI read -5; right GUI reads -3;
    // right alt held reads -4; with only A held, -2, -7 and 512 read 0.
    const Case cases[] = {
        {{RSHIFT}, 0, -6, 3},
        {{}, KMOD_RCTRL, -5, 3},
        {{}, KMOD_LGUI, -5, 3},  // the GUI keys count as ctrl
        {{}, KMOD_RGUI, -3, 3},
        {{RALT}, 0, -4, 3},
        {{A}, 0, -2, 0},
        {{A}, 0, -7, 0},
        {{A}, 0, 512, 0},
    };
    for (const Case &c : cases) {
        // Called before each case so that its single pump starts from initialised key states
        // rather than from the previous case's.
        kesh_keys_init();
        host.hold(c.held);
        host.mods = c.mods;
        kesh_handle_system_messages();
        EXPECT_EQ(kesh_get_key_state(c.code), c.state) << "code " << c.code;
    }
}

TEST(Keyboard, ReadkeyTakesTheOldestAndNeverWaitsWithoutAHost)
{
    FrameworkRun run({"-headless"});
    keshkey_buffer[0] = 'x';
    // The -1 is stored like any other entry and comes back from kesh_readkey in its turn.
    keshkey_buffer[1] = -1;
    keshkey_buffer_pos = 2;
    EXPECT_EQ(kesh_keypressed(), 1);
    EXPECT_EQ(kesh_readkey(), 'x');
    EXPECT_EQ(kesh_readkey(), -1);
    EXPECT_EQ(kesh_keypressed(), 0);
    // With the buffer empty in a -headless run, kesh_readkey returns 0 at once instead of waiting
    // for a key.
    EXPECT_EQ(kesh_readkey(), 0);
}

TEST(Keyboard, ReadkeyEndsWhenTheWindowCloses)
{
    FrameworkRun run({"-windowed", "1"});
    run.open_page();
    // The close event is queued before kesh_readkey, which has to pump while it waits. The event
    // ends the wait with 0 and sets kesh_quit.
    push(window_event(SDL_WINDOWEVENT_CLOSE));
    EXPECT_EQ(kesh_readkey(), 0);
    EXPECT_EQ(kesh_quit, 1);
}

TEST(Keyboard, KeyNamesAndTheLowestKeyDown)
{
    FrameworkRun run;
    FakeHost host;
    EXPECT_STREQ(kesh_get_key_name(A), "A");
    EXPECT_STREQ(kesh_get_key_name(LCTRL), "LEFT CTRL");
    // Code 0 has no name and reads as "?".
    EXPECT_STREQ(kesh_get_key_name(0), "?");
    host.hold({57, LSHIFT, B});  // caps lock stays down while locked: left out
    kesh_handle_system_messages();
    // The lowest held code is returned: B is 5, below left shift's 225.
    EXPECT_EQ(kesh_get_any_key_down(), B);
}

// Ctrl+Q and Alt+F4 end the process at once, through the exit sequence.
TEST(KeyboardDeathTest, QuitKeysRunTheExitSequence)
{
    struct Case {
        const char *name;
        std::vector<int> held;
        int mods;
        int key;
    };
    const Case cases[] = {
        {"ctrl+q", {LCTRL, Q}, KMOD_LCTRL, Q},
        {"alt+f4", {LALT, F4}, KMOD_LALT, F4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new home per case, so the log read after the child ends holds only that case's run.
        TempFolder home;
        // The block runs in a child process. Exit code 0, not the 3 at its end, shows that the
        // pump itself ran the exit sequence and ended the process.
        EXPECT_EXIT(
            {
                FrameworkRun run({"-windowed", "1"}, home.path());
                run.open_page();
                FakeHost host;
                host.hold(c.held);
                host.mods = c.mods;
                push(key_down_event(c.key));
                kesh_handle_system_messages();
                std::exit(3);  // not reached
            },
            ::testing::ExitedWithCode(0), "");
        std::string log = read_file(home / "log.txt");
        // The exit sequence must be logged with kesh_video_exit indented two more spaces under
        // kesh_exit, and the log must end with the ok line.
        EXPECT_NE(log.find("] kesh_exit\n"), std::string::npos) << log;
        EXPECT_NE(log.find("]   kesh_video_exit\n"), std::string::npos) << log;
        EXPECT_TRUE(log.ends_with("] ok\n"));
    }
}

}  // namespace
