// The SDL2 platform layer: the host seam, starting and stopping SDL, fatal
// errors, displays and the video log.
#include "framework/platform/sdl2.h"

#include "framework/disk.h"
#include "framework/kesh.h"
#include "framework/platform/keys0.h"
#include "framework/platform/p_common.h"
#include "framework/platform/quiet_libraries.h"
#include "framework/platform/sdl_loader.h"
#include "framework/platform/video_sdl.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef VOLETA_RPI
// Builds that do not define VOLETA_RPI get 0 here, so both platform flags below start as 0.
#define VOLETA_RPI 0
#endif

int kesh_platform_rpi = VOLETA_RPI;
// Set only for a Raspberry Pi build whose pointers are 4 bytes; kesh_system_exit reads it to shut
// video down itself on such builds.
int kesh_platform_arm32 = VOLETA_RPI && sizeof(void *) == 4;

// ---- the host seam ----

// Until SDL is loaded (never, in a headless run) the keyboard and the
// pointer read as SDL's own read before it starts: nothing held, no key
// codes, the pointer at 0,0.

namespace {

// While SDL is not loaded this returns a static all-zero array of SDL_NUM_SCANCODES entries.
// Callers can index it by any scancode without a null check, and count, when given, gets the same
// length SDL reports.
const uint8_t *sdl_keyboard_state(int *count)
{
    static const uint8_t none[SDL_NUM_SCANCODES] = {};
    if (!kesh_sdl_loaded()) {
        if (count)
            *count = SDL_NUM_SCANCODES;
        return none;
    }
    return SDL_GetKeyboardState(count);
}

// 0, meaning no modifier held, until SDL is loaded.
int sdl_modifier_state()
{
    return kesh_sdl_loaded() ? SDL_GetModState() : 0;
}

// Scancode to key code through SDL; 0, no key, while SDL is not loaded.
int sdl_key_of_scancode(int scancode)
{
    return kesh_sdl_loaded() ? SDL_GetKeyFromScancode((SDL_Scancode)scancode) : 0;
}

const char *sdl_scancode_name(int scancode)
{
    // A null name from SDL becomes "", so callers may print or compare the result directly.
    const char *name = SDL_GetScancodeName((SDL_Scancode)scancode);
    return name ? name : "";
}

// Returns SDL's button bitmask. Without SDL no button is held and each non-null coordinate is set
// to 0.
uint32_t sdl_pointer_state(int *x, int *y)
{
    if (kesh_sdl_loaded())
        return SDL_GetMouseState(x, y);
    if (x)
        *x = 0;
    if (y)
        *y = 0;
    return 0;
}

void sdl_warp_pointer(int x, int y)
{
    // Warping needs the main window; before one exists the call does nothing.
    if (sdl_window)
        SDL_WarpMouseInWindow(sdl_window, x, y);
}

// Milliseconds since the first reading, as SDL's own tick count, but
// without loading SDL: a headless run's clock and log need no host library.
int sdl_time()
{
    using namespace std::chrono;
    // start is fixed at the first call, so the first reading is 0; a call 1500 ms later returns
    // 1500.
    static const steady_clock::time_point start = steady_clock::now();
    // The count is cut to 32 bits as SDL's ticks are: it wraps after 2^32 ms (about 49.7 days),
    // and readings past 2^31 ms come out negative as int.
    return (int)(uint32_t)duration_cast<milliseconds>(steady_clock::now() - start).count();
}

// Positional aggregate initialization: the order must match the field order of KeshHost.
const KeshHost sdl_host = {sdl_keyboard_state, sdl_modifier_state, sdl_key_of_scancode,
                           sdl_scancode_name,  sdl_pointer_state,  sdl_warp_pointer,
                           sdl_time};

}  // namespace

// kesh_host starts as the SDL seam; kesh_host_use_sdl copies this table back over it.
KeshHost kesh_host = sdl_host;

namespace {

// Why the start failed where SDL itself did not fail: said as the host's
// error by the fatal error. Null otherwise.
const char *start_error;

}  // namespace

void kesh_host_use_sdl()
{
    kesh_host = sdl_host;
}

// ---- start and stop ----

int kesh_system_init()
{
    // The headless branch returns before any SDL call, so it may log only the compile-time version
    // macros.
    if (cconfig.headless) {
        // Nothing to start, and SDL is not even loaded (sdl_loader.h).
        kesh_debug(" running in headless mode\n");
        kesh_debugf("Compiled against SDL version: %d.%d.%d\n", SDL_MAJOR_VERSION,
                    SDL_MINOR_VERSION, SDL_PATCHLEVEL);
        kesh_debug("Linked against SDL version:   none (a headless run does not load it)\n");
        return 0;
    }
    // Audio is started by the device code, where a host without sound is
    // not fatal.
    Uint32 flags = SDL_INIT_TIMER | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK |
                   SDL_INIT_HAPTIC | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS;
    // Framebuffer mode leaves video out of the SDL start; kesh_is_app_active then always reports
    // the app as active.
    if (cconfig.framebuffer) {
        flags &= ~SDL_INIT_VIDEO;
        kesh_debug(" running in framebuffer mode\n");
    }
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (cconfig.read_controllers_in_background)
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // Closing the window sets kesh_quit through its own event; without this
    // SDL would also post a quit event, which ends the process at once.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // The framework catches termination signals itself (framework/signals.h).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Must run before SDL_Init, because SDL's video and audio probes load those libraries and they
    // print as they start.
    kesh_quiet_host_libraries();
    // An SDL failure ends the process through kesh_fatal_error, which prints SDL_GetError first.
    if (SDL_Init(flags) != 0)
        kesh_fatal_error("Unable to initialize SDL");

    SDL_version linked;
    SDL_GetVersion(&linked);
    kesh_debugf("Compiled against SDL version: %d.%d.%d\n", SDL_MAJOR_VERSION, SDL_MINOR_VERSION,
                SDL_PATCHLEVEL);
    kesh_debugf("Linked against SDL version:   %d.%d.%d\n", linked.major, linked.minor,
                linked.patch);
    // driver may be null; each use below checks it.
    const char *driver = SDL_GetCurrentVideoDriver();
    // A set, non-empty SDL_VIDEODRIVER lets a user pick a no-display driver deliberately: it skips
    // the check below.
    const char *asked = std::getenv("SDL_VIDEODRIVER");
    if (cconfig.log_system_info)
        log_system_info();
    else
        kesh_debugf("Current video driver: %s\n", driver ? driver : "");
    // With no display SDL falls back to a driver that shows nothing, unless
    // SDL_VIDEODRIVER asked for it: a window there would run unseen. The
    // start fails, saying why as the host's error.
    if (driver && (!asked || !asked[0]) &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        // Set before the call, because kesh_fatal_error then prints this instead of SDL's error,
        // which is empty here since SDL itself succeeded.
        start_error = "no display found: run a cart headless with -x CART";
        kesh_fatal_error("Unable to initialize SDL");
    }

    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_ACCELERATED_VISUAL, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    // Raspberry Pi builds ask for an OpenGL ES 2.0 context; other builds ask for a 3.3 core
    // profile.
    if (kesh_platform_rpi) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        // Under X11 the boards present through the window surface.
        if (driver && std::strcmp(driver, "x11") == 0) {
            // These overwrite whatever the configuration held.
            cconfig.software_blit = 1;
            cconfig.pixel_perfect = 1;
        }
    } else {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    }
    return 0;
}

int kesh_system_exit()
{
    // Only 32-bit ARM Pi builds shut video down here, and only when SDL was loaded; every path
    // returns 0.
    if (kesh_platform_arm32 && kesh_sdl_loaded())
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return 0;
}

void kesh_fatal_error(const char *message)
{
    // start_error comes first, so a start refused with no display names its reason rather than an
    // empty SDL error.
    if (start_error) {
        std::printf("SDL Error: %s\n", start_error);
    } else if (const char *error = kesh_sdl_loaded() ? SDL_GetError() : nullptr; error && error[0]) {
        std::printf("SDL Error: %s\n", error);
        SDL_ClearError();
    }
    // The message goes to standard output, where a user sees it, and also to the log.
    std::printf("\n\n** FATAL ERROR: %s\n\n", message);
    // Flushed before kesh_exit runs the shutdown, so the message is on the terminal whatever that
    // shutdown does.
    std::fflush(stdout);
    kesh_debugf("\n\n** FATAL ERROR: %s\n\n", message);
    kesh_exit();
    // A start that failed must not read as success.
    std::exit(1);
}

int kesh_is_app_active()
{
    // A framebuffer run has no window to hold focus, and kesh_system_active also forces active.
    // Otherwise active means SDL's keyboard focus is the main window or the display window.
    if (cconfig.framebuffer || kesh_system_active)
        return 1;
    SDL_Window *focus = SDL_GetKeyboardFocus();
    return focus && (focus == sdl_window || focus == sdl_window_display);
}

// ---- displays ----

int kesh_num_video_displays()
{
    // SDL reports an error as a negative count; callers get 0 displays instead.
    int n = SDL_GetNumVideoDisplays();
    return n < 0 ? 0 : n;
}

namespace {

bool contains(const char *text, const char *part)
{
    return std::strstr(text, part) != nullptr;
}

}  // namespace

int kesh_video_driver_names(const char **names, int max)
{
    int count = 0;
    // Stops at max entries, storing the pointers SDL returns; the count filled is returned.
    for (int i = 0; i < SDL_GetNumVideoDrivers() && count < max; i++)
        names[count++] = SDL_GetVideoDriver(i);
    return count;
}

int kesh_choose_display_among(const char *const *names, const int *offers, int count,
                              const char *pattern, int ext)
{
    // With one display or none there is nothing to choose, and -1 tells the caller so.
    if (count < 2)
        return -1;
    // A positive ext wins outright, even when that display lacks the mode; 0 or less means choose
    // by name.
    if (ext > 0)
        return ext;
    // The pattern "looking" also accepts the three device names tested below.
    bool looking = std::strcmp(pattern, "looking") == 0;
    // Scanning from the last display down makes the highest-numbered match win. With names "DELL
    // U2415" and "LKG Portrait", both offering the mode, and pattern "looking", i=1 gives "lkg
    // portrait", which contains "lkg", so 1 is returned.
    for (int i = count - 1; i >= 0; i--) {
        if (!offers[i])
            continue;
        char name[256];
        size_t n = 0;
        // The lowercased copy is cut to 255 characters; a pattern with capitals never matches it.
        for (; names[i][n] && n + 1 < sizeof name; n++)
            name[n] = (char)std::tolower((unsigned char)names[i][n]);
        name[n] = 0;
        if (contains(name, pattern) ||
            (looking && (contains(name, "holoplay") || contains(name, "generic pnp monitor") ||
                         contains(name, "lkg"))))
            return i;
    }
    // With no name matched, the highest-numbered display that offers the mode is chosen, or -1
    // when none does.
    for (int i = count - 1; i >= 0; i--)
        if (offers[i])
            return i;
    return -1;
}

int kesh_choose_display(const char *pattern, int width, int height)
{
    int count = kesh_num_video_displays();
    if (count < 2)
        return -1;
    // Capped to fit the 64-entry arrays, so displays past the 64th are never chosen.
    if (count > 64)
        count = 64;
    const char *names[64];
    int offers[64];
    for (int i = 0; i < count; i++) {
        const char *name = SDL_GetDisplayName(i);
        names[i] = name ? name : "";
        offers[i] = 0;
        // offers[i] becomes 1 when any mode of display i is exactly width x height; refresh rate
        // and format are ignored, and the loop stops at the first hit.
        int modes = SDL_GetNumDisplayModes(i);
        for (int m = 0; m < modes && !offers[i]; m++) {
            SDL_DisplayMode mode;
            if (SDL_GetDisplayMode(i, m, &mode) == 0 && mode.w == width && mode.h == height)
                offers[i] = 1;
        }
    }
    return kesh_choose_display_among(names, offers, count, pattern, cconfig.ext_display);
}

int kesh_open_display(int display, int width, int height)
{
    SDL_Rect bounds = {0, 0, 0, 0};
    SDL_GetDisplayBounds(display, &bounds);
    // A width or height of 0 means use the display's whole size, taken from its bounds.
    if (width == 0 || height == 0) {
        width = bounds.w;
        height = bounds.h;
    }
    kesh_debugf("kesh_open_display: %d %d (%d %d)\n", bounds.x, bounds.y, width, height);
    const char *title = kesh_state.current_title ? kesh_state.current_title : "";
    // Borderless and placed at the display's top-left corner, so at the display's own size it
    // covers that display.
    sdl_window_display =
        SDL_CreateWindow(title, bounds.x, bounds.y, width, height,
                         SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_BORDERLESS |
                             SDL_WINDOW_OPENGL);
    // A failure is only logged; the return is 0 either way.
    if (!sdl_window_display) {
        kesh_debugf("kesh_open_display: no window: %s\n", SDL_GetError());
        return 0;
    }
    SDL_GL_CreateContext(sdl_window_display);
    return 0;
}

// ---- the video log ----

const char *kesh_pixel_format_name(uint32_t format)
{
    static const struct {
        uint32_t format;
        const char *name;
    } names[] = {
        {SDL_PIXELFORMAT_UNKNOWN, "Unknwon"},      {SDL_PIXELFORMAT_INDEX1LSB, "Index1LSB"},
        {SDL_PIXELFORMAT_INDEX1MSB, "Index1MSB"},  {SDL_PIXELFORMAT_INDEX4LSB, "Index4LSB"},
        {SDL_PIXELFORMAT_INDEX4MSB, "Index4MSB"},  {SDL_PIXELFORMAT_INDEX8, "Index8"},
        {SDL_PIXELFORMAT_RGB332, "RGB332"},        {SDL_PIXELFORMAT_RGB444, "RGB444"},
        {SDL_PIXELFORMAT_RGB555, "RGB555"},        {SDL_PIXELFORMAT_RGB565, "RGB565"},
        {SDL_PIXELFORMAT_ARGB4444, "ARGB4444"},    {SDL_PIXELFORMAT_ARGB1555, "ARGB1555"},
        {SDL_PIXELFORMAT_BGR555, "BGR555"},        {SDL_PIXELFORMAT_BGR565, "BGR565"},
        {SDL_PIXELFORMAT_ABGR4444, "ABGR4444"},    {SDL_PIXELFORMAT_ABGR1555, "ABGR1555"},
        {SDL_PIXELFORMAT_RGB888, "RGB888"},        {SDL_PIXELFORMAT_ARGB8888, "ARGB8888"},
        {SDL_PIXELFORMAT_ARGB2101010, "ARGB2101010"}, {SDL_PIXELFORMAT_RGBA8888, "RGBA8888"},
        {SDL_PIXELFORMAT_BGR888, "BGR888"},        {SDL_PIXELFORMAT_ABGR8888, "ABGR8888"},
        {SDL_PIXELFORMAT_BGRA8888, "BGRA8888"},    {SDL_PIXELFORMAT_RGB24, "RGB24"},
        {SDL_PIXELFORMAT_BGR24, "BGR24"},          {SDL_PIXELFORMAT_YV12, "YV12"},
        {SDL_PIXELFORMAT_YUY2, "YUY2"},            {SDL_PIXELFORMAT_YVYU, "YVYU"},
        {SDL_PIXELFORMAT_IYUV, "IYUV"},            {SDL_PIXELFORMAT_UYVY, "UYVY"},
    };
    // Linear search of the fixed table; a format not in it falls through to a hex string.
    for (const auto &n : names)
        if (n.format == format)
            return n.name;
    // One static buffer: each unknown format overwrites it, so copy the result before the next
    // call. 0x1234 gives "0x00001234", 10 characters plus the terminator in 16 bytes.
    static char other[16];
    std::snprintf(other, sizeof other, "0x%8.8x", format);
    return other;
}

namespace {

void log_renderer_info(const SDL_RendererInfo &info)
{
    // Each flag that is set adds its name with a leading space. The texture formats follow on the
    // same line, which the newline below ends.
    kesh_debugf("renderer: %s flags:%s%s%s%s texture formats:", info.name,
                info.flags & SDL_RENDERER_SOFTWARE ? " Software" : "",
                info.flags & SDL_RENDERER_ACCELERATED ? " Accelerated" : "",
                info.flags & SDL_RENDERER_PRESENTVSYNC ? " PresentVSync" : "",
                info.flags & SDL_RENDERER_TARGETTEXTURE ? " TargetTexture" : "");
    for (Uint32 i = 0; i < info.num_texture_formats; i++)
        kesh_debugf(" %s", kesh_pixel_format_name(info.texture_formats[i]));
    kesh_debug("\n");
}

}  // namespace

void kesh_log_renderer(SDL_Renderer *renderer)
{
    SDL_RendererInfo info;
    // A null renderer, or a failed query, logs nothing.
    if (renderer && SDL_GetRendererInfo(renderer, &info) == 0)
        log_renderer_info(info);
}

// Logs the video drivers, the current one, each render driver's info, the current renderer, then
// every display with its modes.
void log_system_info()
{
    int n = SDL_GetNumVideoDrivers();
    if (n > 0) {
        kesh_debug("Built-in video drivers:");
        for (int i = 0; i < n; i++)
            kesh_debugf(" %d %s", i, SDL_GetVideoDriver(i));
        kesh_debug("\n");
    } else {
        kesh_debug("No built-in video drivers\n");
    }
    const char *driver = SDL_GetCurrentVideoDriver();
    kesh_debugf("Current video driver: %s\n", driver ? driver : "");

    n = SDL_GetNumRenderDrivers();
    if (n > 0) {
        kesh_debug("Built-in render drivers:\n");
        for (int i = 0; i < n; i++) {
            SDL_RendererInfo info;
            if (SDL_GetRenderDriverInfo(i, &info) == 0)
                log_renderer_info(info);
        }
    } else {
        kesh_debug("No built-in render drivers\n");
    }
    // When sdl_renderer is null this logs nothing.
    kesh_log_renderer(sdl_renderer);

    n = SDL_GetNumVideoDisplays();
    // A negative count (SDL's error) and zero both end the log here.
    if (n <= 0) {
        kesh_debug("No displays found\n");
        return;
    }
    kesh_debug("Displays:\n");
    for (int i = 0; i < n; i++) {
        const char *name = SDL_GetDisplayName(i);
        kesh_debugf("[%s]\n ", name ? name : "");
        int modes = SDL_GetNumDisplayModes(i);
        for (int m = 0; m < modes; m++) {
            SDL_DisplayMode mode;
            // A mode SDL cannot describe is skipped; the others keep their own mode numbers in the
            // log.
            if (SDL_GetDisplayMode(i, m, &mode) != 0)
                continue;
            kesh_debugf("  display_mode %d: %d x %d (%d) ", m, mode.w, mode.h, mode.refresh_rate);
            kesh_debugf("%s\n", kesh_pixel_format_name(mode.format));
        }
    }
}
