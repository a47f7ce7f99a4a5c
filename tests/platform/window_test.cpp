// The host window on the dummy driver: its size and mode rules, the
// fullscreen round trip, closing, fatal errors, headless runs and the
// choice of an external display.
#include "framework/disk.h"
#include "framework/kesh.h"
#include "framework/platform/keys0.h"
#include "framework/platform/sdl2.h"
#include "framework/platform/video.h"
#include "framework/platform/video_sdl.h"
#include "tests/platform/framework_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The window's flags are masked to these so that flags unrelated to the mode do not affect the
// comparisons.
constexpr Uint32 MODE_FLAGS = SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_FULLSCREEN |
                              SDL_WINDOW_BORDERLESS | SDL_WINDOW_RESIZABLE;

TEST(Window, SizeAndModeRules)
{
    PlatformSwitches desktop;
    struct Case {
        const char *name;
        std::vector<std::string> args;
        int fixed_w, fixed_h;  // kesh_set_window_size first, unless 0
        // Passed to kesh_set_screen with a depth of 8; 0x100 is the flags value of the ordinary
        // cases.
        int page_w, page_h, flags;
        int window_w, window_h;  // the window made
        int windowed;
        Uint32 props;  // the window's flags among MODE_FLAGS
        // The expected sdl_texture_w; 0 also means no renderer is expected.
        int texture_w;
    };
    // Worked cases: 20x300 set as a fixed size is not kept, giving 640x540; a 0x0 page gives a
    // 1024x768 window and texture; fullscreen windows are 1024x768 while the texture stays 128;
    // flag 4 gives a window without -windowed, flag 8 fullscreen despite -windowed 1.
    const Case cases[] = {
        {"the page's size, windowed", {"-windowed", "1"}, 0, 0, 128, 128, 0x100, 128, 128, 1,
         SDL_WINDOW_RESIZABLE, 128},
        {"frameless", {"-windowed", "1", "-frameless", "1"}, 0, 0, 128, 128, 0x100, 128, 128, 1,
         SDL_WINDOW_RESIZABLE | SDL_WINDOW_BORDERLESS, 128},
        {"a fixed size", {"-windowed", "1"}, 300, 200, 128, 128, 0x100, 300, 200, 1,
         SDL_WINDOW_RESIZABLE, 128},
        {"a fixed size below 32", {"-windowed", "1"}, 20, 300, 128, 128, 0x100, 640, 540, 1,
         SDL_WINDOW_RESIZABLE, 128},
        {"no page size: the desktop's", {"-windowed", "1"}, 0, 0, 0, 0, 0x100, 1024, 768, 1,
         SDL_WINDOW_RESIZABLE, 1024},
        {"fullscreen by default, desktop-sized", {}, 0, 0, 128, 128, 0x100, 1024, 768, 0,
         SDL_WINDOW_FULLSCREEN_DESKTOP, 128},
        {"fullscreen method 2", {"-fullscreen_method", "2"}, 0, 0, 128, 128, 0x100, 1024, 768, 0,
         SDL_WINDOW_FULLSCREEN, 128},
        {"fullscreen method 0: a borderless window", {"-fullscreen_method", "0"}, 0, 0, 128, 128,
         0x100, 1024, 768, 0, SDL_WINDOW_BORDERLESS, 128},
        {"flag 4 over the configuration", {}, 0, 0, 128, 128, 4, 128, 128, 1,
         SDL_WINDOW_RESIZABLE, 128},
        {"flag 8 over the configuration", {"-windowed", "1"}, 0, 0, 128, 128, 8, 1024, 768, 0,
         SDL_WINDOW_FULLSCREEN_DESKTOP, 128},
        {"software path: no renderer", {"-windowed", "1", "-software_blit", "1"}, 0, 0, 128, 128,
         0x100, 128, 128, 1, SDL_WINDOW_RESIZABLE, 0},
    };
    // A fresh FrameworkRun per case keeps one case's settings from reaching the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FrameworkRun run(c.args);
        // The fixed size is set before kesh_set_screen makes the window.
        if (c.fixed_w)
            kesh_set_window_size(c.fixed_w, c.fixed_h);
        ASSERT_EQ(kesh_set_screen(c.page_w, c.page_h, 8, c.flags), 0);
        ASSERT_NE(sdl_window, nullptr);
        int w = 0, h = 0;
        SDL_GetWindowSize(sdl_window, &w, &h);
        EXPECT_EQ(w, c.window_w);
        EXPECT_EQ(h, c.window_h);
        EXPECT_EQ(kesh_get_windowed(), c.windowed);
        EXPECT_EQ(SDL_GetWindowFlags(sdl_window) & MODE_FLAGS, c.props);
        // A renderer exists exactly when a texture width is expected.
        EXPECT_EQ(sdl_renderer != nullptr, c.texture_w != 0);
        EXPECT_EQ(sdl_texture_w, c.texture_w);
    }
}

TEST(Window, FullscreenAndBackRestoresPositionAndSize)
{
    PlatformSwitches desktop;
    // The configured position is checked first, so the restore below is seen to use the user's
    // later position instead.
    FrameworkRun run({"-windowed", "1", "-window_x", "50", "-window_y", "60"});
    kesh_set_screen(128, 128, 8, 0x100);
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(sdl_window, &x, &y);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 60);
    SDL_SetWindowPosition(sdl_window, 70, 80);  // the user moves and resizes it
    SDL_SetWindowSize(sdl_window, 300, 200);

    // Toggling back must restore the last windowed place and size, 70,80 and 300x200, not the
    // configured 50,60 or the page's 128x128.
    kesh_toggle_fullscreen();
    EXPECT_EQ(kesh_get_windowed(), 0);
    EXPECT_TRUE(SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_FULLSCREEN_DESKTOP);
    kesh_toggle_fullscreen();
    EXPECT_EQ(kesh_get_windowed(), 1);
    SDL_GetWindowPosition(sdl_window, &x, &y);
    SDL_GetWindowSize(sdl_window, &w, &h);
    EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({70, 80, 300, 200}));
    EXPECT_EQ(sdl_texture_w, 128);  // the page's texture again
}

TEST(Window, FilterFollowsTheRuleAsTheWindowChanges)
{
    PlatformSwitches desktop;
    FrameworkRun run({"-windowed", "1"});
    // At the page's own size the scale is a whole multiple, and the texture is expected to use
    // nearest sampling.
    run.open_page();  // the page's own size: whole multiples
    SDL_ScaleMode mode;
    SDL_GetTextureScaleMode(sdl_texture, &mode);
    EXPECT_EQ(mode, SDL_ScaleModeNearest);
    SDL_SetWindowSize(sdl_window, 100, 100);  // now smaller than the page
    // The filter is checked after a blit, which brings it to linear once the window is smaller
    // than the page.
    kesh_blit_back_page();
    SDL_GetTextureScaleMode(sdl_texture, &mode);
    EXPECT_EQ(mode, SDL_ScaleModeLinear);
    // The render hint is expected to name the same filter as the texture.
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_RENDER_SCALE_QUALITY), "linear");
}

TEST(Window, ClosingEndsTheLoopAfterTheFrame)
{
    PlatformSwitches desktop;
    FrameworkRun run({"-windowed", "1"});
    run.open_page();
    // Closing the last window posts no quit event of the host's own.
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE), "0");
    // A close event processed by kesh_handle_system_messages sets kesh_quit rather than ending the
    // process, and is logged.
    push(window_event(SDL_WINDOWEVENT_CLOSE));
    kesh_handle_system_messages();
    EXPECT_EQ(kesh_quit, 1);
    EXPECT_NE(run.log().find("] window closed (14)\n"), std::string::npos);
}

TEST(Window, FocusDecidesTheSleep)
{
    PlatformSwitches desktop;
    FrameworkRun run({"-windowed", "1"});
    run.open_page();
    // Losing focus makes the app inactive; a restore event makes it active again.
    push(window_event(SDL_WINDOWEVENT_FOCUS_LOST));
    kesh_handle_system_messages();
    EXPECT_EQ(kesh_is_app_active(), 0);
    push(window_event(SDL_WINDOWEVENT_RESTORED));
    kesh_handle_system_messages();
    EXPECT_EQ(kesh_is_app_active(), 1);
}

TEST(Window, HeadlessMakesNoWindow)
{
    FrameworkRun run({"-headless"});
    // Headless, kesh_set_screen still reports success though no window or renderer is made.
    EXPECT_EQ(kesh_set_screen(128, 128, 8, 0x100), 0);
    EXPECT_EQ(sdl_window, nullptr);
    EXPECT_EQ(sdl_renderer, nullptr);
    kesh_toggle_fullscreen();  // nothing to toggle
    EXPECT_EQ(sdl_window, nullptr);
}

TEST(WindowDeathTest, FatalErrorExitsWithStatus1AfterTheExitSequence)
{
    TempFolder home;
    // EXPECT_EXIT runs the block in a child process; its log.txt in home stays on disk for the
    // parent to read below.
    EXPECT_EXIT(
        {
            FrameworkRun run({"-windowed", "1"}, home.path());
            kesh_fatal_error("Unable to create window");
        },
        ::testing::ExitedWithCode(1), "");
    std::string log = read_file(home / "log.txt");
    EXPECT_NE(log.find("** FATAL ERROR: Unable to create window\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] kesh_exit\n"), std::string::npos) << log;
    // A log ending in "] ok" shows the exit sequence ran through to its end after the fatal error.
    EXPECT_TRUE(log.ends_with("] ok\n"));
}

// The Pi boards' choices, switched on in this build: GL ES 2.0, one
// fullscreen window that is never remade on their own drivers, and on the
// 32-bit boards video stopped at exit.
TEST(Window, RaspberryPiChoices)
{
    {
        PlatformSwitches pi(1, 0);
        FrameworkRun run({"-windowed", "1"});
        int major = 0, profile = 0;
        // The GL attributes are already set right after start-up, before any page is opened.
        SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &major);
        SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
        EXPECT_EQ(major, 2);
        EXPECT_EQ(profile, SDL_GL_CONTEXT_PROFILE_ES);
        run.open_page();
        SDL_Window *first = sdl_window;
        EXPECT_TRUE(SDL_GetWindowFlags(first) & SDL_WINDOW_FULLSCREEN_DESKTOP);
        kesh_toggle_fullscreen();
        // Toggling keeps the same window pointer: the window is not remade.
        EXPECT_EQ(sdl_window, first);
    }
    {
        PlatformSwitches arm32(0, 1);
        FrameworkRun run({"-windowed", "1"});
        // Called directly, before the run's own teardown, so the video state can be checked right
        // after it.
        kesh_system_exit();
        EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    }
}

TEST(Window, ExternalDisplayChoice)
{
    PlatformSwitches desktop;
    struct Case {
        const char *name;
        std::vector<const char *> names;
        // Nonzero where a display offers the mode, one entry per name.
        std::vector<int> offers;
        const char *pattern;
        // A positive setting is returned as is: 3 even with only two displays.
        int ext;
        int expect;
    };
    // Examples: with offers 0,1 the matching name lacks the mode, so display 1 is chosen; HoloPlay
    // and LKG-2K match though the pattern is "looking"; with offers 1,1,0 the last display
    // offering the mode is 1; a single display gives -1.
    const Case cases[] = {
        {"one display is no choice", {"Main"}, {1}, "looking", 0, -1},
        {"a positive setting wins", {"Main", "Other"}, {1, 0}, "looking", 3, 3},
        {"the name and the mode", {"Looking Glass", "Other"}, {1, 1}, "looking", 0, 0},
        {"the name without the mode", {"Looking Glass", "Other"}, {0, 1}, "looking", 0, 1},
        {"other names of the device", {"HoloPlay", "Other"}, {1, 1}, "looking", 0, 0},
        {"lkg", {"LKG-2K", "Other"}, {1, 1}, "looking", 0, 0},
        {"else the last display with the mode", {"A", "B", "C"}, {1, 1, 0}, "looking", 0, 1},
        {"no display with the mode", {"A", "B"}, {0, 0}, "looking", 0, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kesh_choose_display_among(c.names.data(), c.offers.data(), (int)c.names.size(),
                                            c.pattern, c.ext),
                  c.expect)
            << c.name;
}

}  // namespace
