// The Raspberry Pi choices as one table. Each row either sets the run-time
// switches both ways (and puts them back) or checks a choice fixed at
// compile time against this build's own value, so the table holds on the
// desktop and the ARM builds alike.
#include "cart/png.h"
#include "console/console_print.h"
#include "console/state.h"
#include "framework/disk.h"
#include "framework/kesh.h"
#include "framework/mem.h"
#include "framework/platform/fetch.h"
#include "framework/platform/sdl2.h"
#include "player/draw.h"
#include "player/options.h"
#include "runtime/run_chain.h"
#include "tests/player/boot_fixture.h"
#include "tests/support/build_choices.h"
#include "tests/support/temp_folder.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Lines printed by the config command, gathered by observe_config and cleared before each use.
std::vector<std::string> config_lines;

// The second argument is ignored; each printed line is stored whole.
void observe_config(const char *text, int) { config_lines.push_back(text); }

// The boot's line at frame 36 when the draws so far averaged ms_per_draw.
bool boot_warns_at(int ms_per_draw)
{
    Booted b;
    b.run_to(35);
    // The clock of frame 36's update is 34 ms on; the draws since the sixth
    // took ms_per_draw each up to then.
    kesh_main_draw_t0 = b.host.time + 34 - ms_per_draw * (kesh_main_draws - 6);
    b.frame();
    return b.printed("warning: running below 30fps", 14);
}

struct Row {
    const char *choice;
    std::function<void()> check;
};

// Each row runs its own checks; expectations tied to BUILD_RPI or BUILD_ARM hold whichever build
// runs them.
const Row rows[] = {
    {"sleep and volume defaults, with and without the cabinet marker",
     [] {
         TempFolder tmp;
         std::string marker = tmp / "picade-preinstall";
         // Without the marker file, the first argument alone picks the sleep: 2 ms for 0 and 1 ms
         // for 1.
         kesh_config_default_for(0, marker.c_str());
         EXPECT_EQ(cconfig.foreground_sleep_ms, 2);
         kesh_config_default_for(1, marker.c_str());
         EXPECT_EQ(cconfig.foreground_sleep_ms, 1);
         EXPECT_EQ(cconfig.sound_volume, 256);
         // Once the marker exists, argument 1 gives the cabinet values of 5 ms, volume 64 and
         // cabinet set, while argument 0 ignores the marker.
         ASSERT_TRUE(write_file(marker, ""));
         kesh_config_default_for(1, marker.c_str());
         EXPECT_EQ(cconfig.foreground_sleep_ms, 5);
         EXPECT_EQ(cconfig.sound_volume, 64);
         EXPECT_EQ(cconfig.cabinet, 1);
         kesh_config_default_for(0, marker.c_str());
         EXPECT_EQ(cconfig.foreground_sleep_ms, 2);
         EXPECT_EQ(cconfig.sound_volume, 256);
         // Without an argument, this build's own choice applies.
         kesh_config_default();
         EXPECT_EQ(cconfig.foreground_sleep_ms, BUILD_RPI ? 1 : 2);
     }},
    {"the rpi video driver, forced only when SDL has it",
     [] {
         const char *saved = std::getenv("SDL_VIDEODRIVER");
         // The driver variable is kept so the row can put it back as it was, set or unset.
         std::string saved_value = saved ? saved : "";
         const char *const with_rpi[] = {"rpi", "dummy"};
         const char *const without[] = {"x11", "KMSDRM", "dummy"};
         kesh_config_default();
         cconfig.pixel_perfect = 0;
         unsetenv("SDL_VIDEODRIVER");
         // A list without "rpi" leaves the variable unset; a list with it sets "rpi" only while no
         // driver is already named.
         kesh_force_rpi_driver_among(without, 3);
         EXPECT_EQ(std::getenv("SDL_VIDEODRIVER"), nullptr);
         kesh_force_rpi_driver_among(with_rpi, 2);
         EXPECT_STREQ(std::getenv("SDL_VIDEODRIVER"), "rpi");
         setenv("SDL_VIDEODRIVER", "x11", 1);
         kesh_force_rpi_driver_among(with_rpi, 2);
         EXPECT_STREQ(std::getenv("SDL_VIDEODRIVER"), "x11");
         if (saved)
             setenv("SDL_VIDEODRIVER", saved_value.c_str(), 1);
         else
             unsetenv("SDL_VIDEODRIVER");
     }},
    {"video stopped at exit on 32-bit boards only",
     [] {
         for (int arm32 : {0, 1}) {
             // For each value of arm32, video must be stopped after exit only when it is 1.
             PlatformSwitches switches(0, arm32);
             FrameworkRun run({"-windowed", "1"});
             kesh_system_exit();
             EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO) == 0, arm32 == 1) << arm32;
         }
     }},
    {"fetches take wget on the boards",
     [] {
         TempFolder tmp;
         std::string bin = tmp / "bin";
         mkdir(bin.c_str(), 0755);
         // A wget that writes the file it was given after -O.
         ASSERT_TRUE(write_file(bin + "/wget", "#!/bin/sh\nwhile [ \"$1\" != -O ]; do shift; done\n"
                                               "echo fetched > \"$2\"\n"));
         chmod((bin + "/wget").c_str(), 0755);
         const char *path = std::getenv("PATH");
         std::string saved_path = path ? path : "";
         // The fake wget comes first on PATH, so kesh_wget runs it; because use_wget stays 0, only
         // the board switch can choose wget.
         setenv("PATH", (bin + ":" + saved_path).c_str(), 1);
         kesh_config_default();
         cconfig.use_wget = 0;
         {
             PlatformSwitches pi(1, 0);
             EXPECT_EQ(kesh_wget("http://127.0.0.1:9/cart.png", (tmp / "by_wget").c_str()), 0);
             EXPECT_EQ(read_file(tmp / "by_wget"), "fetched\n");
         }
         setenv("PATH", saved_path.c_str(), 1);
     }},
    {"the platform letter of saved carts and list requests",
     [] { EXPECT_EQ(get_platform_char(), BUILD_RPI ? 'r' : 'l'); }},
    {"enable_gpio saved in config.txt on ARM builds only",
     [] {
         KeshStream *s = kesh_create_buffer(0);
         // The config is saved into a memory buffer, which is then searched for an enable_gpio
         // line.
         ASSERT_EQ(voleta_save_config(s), 0);
         std::string text((const char *)s->data, (size_t)s->size);
         kesh_destroy_buffer(s);
         EXPECT_EQ(text.find("\nenable_gpio ") != std::string::npos, BUILD_ARM);
     }},
    {"the config command knows enable_gpio on Pi builds only",
     [] {
         config_lines.clear();
         voleta_print_observer = observe_config;
         // The printed lines are gathered through the observer, which is reset straight after, and
         // searched for one that reads exactly enable_gpio.
         run_config("");
         voleta_print_observer = nullptr;
         bool listed = false;
         for (const std::string &line : config_lines)
             listed = listed || line == "enable_gpio";
         EXPECT_EQ(listed, BUILD_RPI);
     }},
    {"the boot warns below 28 frames a second on ARM builds",
     [] {
         EXPECT_EQ(boot_warns_at(36), BUILD_ARM);  // 27 fps
         EXPECT_FALSE(boot_warns_at(35));          // 28 fps
     }},
};

TEST(PiChoices, EveryChoiceHoldsBothWays)
{
    // Each row's name is traced, so a failing expectation shows which choice broke.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.choice);
        row.check();
    }
}

}  // namespace
