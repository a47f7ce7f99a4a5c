// The framework started in the test process, and a scripted host.
#include "tests/platform/framework_run.h"

#include "framework/kesh.h"
#include "framework/platform/audio_device.h"
#include "framework/platform/keys0.h"
#include "framework/platform/sdl2.h"
#include "framework/platform/video.h"
#include "framework/platform/video_sdl.h"

#include <cstring>

namespace {

// The host the seam functions read through; FakeHost sets it and clears it, so these functions
// only work while a FakeHost stands.
FakeHost *fake;

// Always reports 512 entries, matching the size of FakeHost::keys.
const uint8_t *fake_keyboard_state(int *count)
{
    *count = 512;
    return fake->keys;
}

int fake_modifier_state()
{
    return fake->mods;
}

int fake_key_of_scancode(int scancode)
{
    // A scancode in the test's layout map overrides SDL's own key for it; any other scancode falls
    // back to SDL.
    auto at = fake->layout.find(scancode);
    return at != fake->layout.end() ? at->second
                                    : SDL_GetKeyFromScancode((SDL_Scancode)scancode);
}

const char *fake_scancode_name(int scancode)
{
    return SDL_GetScancodeName((SDL_Scancode)scancode);
}

uint32_t fake_pointer_state(int *x, int *y)
{
    // Either out pointer may be null, and only the non-null ones are written.
    if (x)
        *x = fake->pointer_x;
    if (y)
        *y = fake->pointer_y;
    return fake->buttons;
}

void fake_warp_pointer(int x, int y)
{
    // Every warp is recorded and also moves the pointer, so a later pointer read returns the
    // warped position.
    fake->warps.push_back({x, y});
    fake->pointer_x = x;
    fake->pointer_y = y;
}

int fake_time()
{
    // An atomic load, because the audio thread's mixer can call this while the test thread
    // advances the clock.
    return fake->time;
}

}  // namespace

// The current values are saved before being overwritten, and the destructor puts them back;
// copying is deleted so they are restored exactly once.
PlatformSwitches::PlatformSwitches(int rpi, int arm32)
    : saved_rpi(kesh_platform_rpi), saved_arm32(kesh_platform_arm32)
{
    kesh_platform_rpi = rpi;
    kesh_platform_arm32 = arm32;
}

PlatformSwitches::~PlatformSwitches()
{
    kesh_platform_rpi = saved_rpi;
    kesh_platform_arm32 = saved_arm32;
}

// The seam is swapped under the audio lock: a running device's mixer reads
// the clock through it from the audio thread.
FakeHost::FakeHost() : keys{}, mods(0), time(1000), pointer_x(0), pointer_y(0), buttons(0)
{
    kesh_lock_audio_plat();
    fake = this;
    kesh_host = {fake_keyboard_state, fake_modifier_state, fake_key_of_scancode,
                 fake_scancode_name,  fake_pointer_state,  fake_warp_pointer,
                 fake_time};
    kesh_unlock_audio_plat();
}

FakeHost::~FakeHost()
{
    kesh_lock_audio_plat();
    // SDL's host is restored before fake is cleared, both under the lock, so the mixer never calls
    // a fake function while fake is null.
    kesh_host_use_sdl();
    fake = nullptr;
    kesh_unlock_audio_plat();
}

void FakeHost::hold(const std::vector<int> &scancodes)
{
    // All keys are cleared first so that only the listed ones are down; each scancode must be
    // below 512.
    std::memset(keys, 0, sizeof keys);
    for (int s : scancodes)
        keys[s] = 1;
}

FrameworkRun::FrameworkRun(const std::vector<std::string> &extra, const std::string &home)
    : home_(home)
{
    if (home_.empty())
        home_ = tmp_.emplace().path();
    args_ = {"prog", "-home", home_, "-foreground_sleep_ms", "0", "-background_sleep_ms", "0"};
    args_.insert(args_.end(), extra.begin(), extra.end());
    for (std::string &a : args_)
        argv_.push_back(a.data());
    argv_.push_back(nullptr);
    // The count leaves out the null terminator; with no extra arguments it is 7.
    kesh_argc = (int)args_.size();
    kesh_argv = argv_.data();
    // What a fresh process starts with.
    kesh_quit = 0;
    kesh_screen_mode = 1;
    keshkey_buffer_pos = 0;
    next_press_t = last_ctrl_keypress_t = last_inactive_time = 0;
    kesh_init();
    // This drops the events from window creation, so tests see only the events they push.
    drain();
}

FrameworkRun::~FrameworkRun()
{
    kesh_exit();
    SDL_Quit();
    kesh_argc = 0;
    // kesh_argv pointed into this object's vectors, so it is cleared before they go.
    kesh_argv = nullptr;
}

void FrameworkRun::drain()
{
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

void FrameworkRun::open_page(int w, int h)
{
    kesh_set_screen(w, h, 8, 0x100);
    drain();
}

std::string FrameworkRun::log() const
{
    return read_file(home_ + "/log.txt");
}

SDL_Event key_down_event(int scancode)
{
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = (SDL_Scancode)scancode;
    e.key.keysym.sym = SDL_GetKeyFromScancode((SDL_Scancode)scancode);
    return e;
}

SDL_Event text_event(const char *text)
{
    SDL_Event e = {};
    e.type = SDL_TEXTINPUT;
    // Copies at most size - 1 bytes into a zeroed event, so the text always ends with a zero byte
    // and longer text is cut short.
    std::strncpy(e.text.text, text, sizeof e.text.text - 1);
    return e;
}

SDL_Event window_event(int event)
{
    SDL_Event e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = (Uint8)event;
    // With no window the ID is 0.
    e.window.windowID = sdl_window ? SDL_GetWindowID(sdl_window) : 0;
    return e;
}

SDL_Event motion_event(int x, int y)
{
    SDL_Event e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

SDL_Event button_event(int type, int button)
{
    SDL_Event e = {};
    e.type = (Uint32)type;
    e.button.button = (Uint8)button;
    return e;
}

void push(const SDL_Event &e)
{
    // A copy is made because SDL_PushEvent takes a non-const pointer.
    SDL_Event copy = e;
    SDL_PushEvent(&copy);
}
