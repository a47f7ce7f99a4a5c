// The framework started in the test process on the dummy video driver,
// with its log in a fresh per-user folder, and a scripted host behind the
// seam.
#pragma once

#include "tests/support/temp_folder.h"

#include <SDL.h>

#include <cstdint>
#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The run-time Raspberry Pi switches set for one scope and put back after
// it, so a test sees the choices it expects whatever the build's default
// (on in the ARM builds).
struct PlatformSwitches {
    int saved_rpi, saved_arm32;
    explicit PlatformSwitches(int rpi = 0, int arm32 = 0);
    ~PlatformSwitches();
    PlatformSwitches(const PlatformSwitches &) = delete;
    PlatformSwitches &operator=(const PlatformSwitches &) = delete;
};

// A host whose keyboard, modifiers, pointer and clock the test sets.
struct FakeHost {
    uint8_t keys[512];
    int mods;
    std::atomic<int> time;                 // read by the audio thread's mixer
    int pointer_x, pointer_y;
    uint32_t buttons;                      // SDL's button bits
    std::map<int, int> layout;             // scancode -> key code, over SDL's US layout
    std::vector<std::pair<int, int>> warps;  // every warp of the pointer
    PlatformSwitches desktop;              // the desktop choices while it stands

    // Puts this host behind the seam; SDL's comes back at destruction.
    FakeHost();
    ~FakeHost();
    void hold(const std::vector<int> &scancodes);  // exactly these keys down
};

// kesh_init over "prog -home HOME -foreground_sleep_ms 0 -background_sleep_ms 0"
// and the extra arguments, HOME a fresh temporary folder unless one is
// given; kesh_exit and SDL_Quit at destruction.
class FrameworkRun {
public:
    explicit FrameworkRun(const std::vector<std::string> &extra = {},
                          const std::string &home = "");
    ~FrameworkRun();
    FrameworkRun(const FrameworkRun &) = delete;
    FrameworkRun &operator=(const FrameworkRun &) = delete;

    // Drops the host's pending events (those of window creation).
    void drain();
    // kesh_set_screen of an 8-bit page, the mode from the configuration,
    // then drain.
    void open_page(int w = 128, int h = 128);
    // The log's text so far.
    std::string log() const;
    const std::string &home() const { return home_; }

private:
    std::optional<TempFolder> tmp_;
    std::string home_;
    std::vector<std::string> args_;
    std::vector<char *> argv_;
};

// Events as the host would post them.
SDL_Event key_down_event(int scancode);
SDL_Event text_event(const char *text);
SDL_Event window_event(int event);  // for the main window
SDL_Event motion_event(int x, int y);
SDL_Event button_event(int type, int button);
void push(const SDL_Event &e);
