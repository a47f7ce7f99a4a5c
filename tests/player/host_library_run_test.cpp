// SDL is loaded when the player first needs it: a headless run never maps
// it, whatever its cart does; a windowed run that cannot load it ends at
// once with a message naming what is missing.
#include "tests/support/command.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Reads the buttons, the pointer, the keyboard queue and the clipboard,
// plays sound, draws and captures: everything a window or device would
// serve.
const char *const BUSY_CART = "voleta cartridge // https://voleta.example\nversion 42\n__lua__\n"
                              "poke(0x5f2d, 1) f = 0\n"
                              "function _update() f += 1 sfx(0) music(0)\n"
                              " local a = btn() + stat(32) + stat(34) + (stat(30) and 1 or 0)\n"
                              " if f == 3 then extcmd(\"screen\") extcmd(\"rec\") printh(\"hi\", \"@clip\") end\n"
                              " if f > 30 then printh(\"clip \" .. stat(4)) stop() end end\n"
                              "function _draw() cls() print(f) end\n";

std::string player_command(const TempFolder &tmp, const std::string &mode)
{
    return program_words(VOLETA_PROGRAM) + " " + mode + " " + shell_arg(tmp / "busy.vt") +
           " -home " + shell_arg(tmp / "home") + " -desktop " + shell_arg(tmp / "home");
}

TEST(HostLibrary, AHeadlessRunNeverLoadsSdl)
{
    TempFolder tmp;
    ASSERT_TRUE(write_file(tmp / "busy.vt", BUSY_CART));
    // The dynamic loader names every library it maps on standard error.
    CommandRun run = run_command("LD_DEBUG=files " + player_command(tmp, "-x") + " 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("clip hi\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("file=libgif"), std::string::npos) << "LD_DEBUG was not read";
    EXPECT_EQ(run.output.find("libSDL2"), std::string::npos);
    EXPECT_NE(read_file(tmp / "home/log.txt")
                  .find("Linked against SDL version:   none (a headless run does not load it)"),
              std::string::npos);
}

TEST(HostLibrary, AWindowedRunWithoutSdlSaysWhatIsMissing)
{
    TempFolder tmp;
    ASSERT_TRUE(write_file(tmp / "busy.vt", BUSY_CART));
    CommandRun run = run_command("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy LD_LIBRARY_PATH=" +
                                 shell_arg(FAKE_SDL_DIR) + " " + player_command(tmp, "-run") +
                                 " 2>&1");
    EXPECT_EQ(run.status, 1) << run.output;
    // The first function asked for: SDL_SetHint, or on the boards the
    // video driver list.
    const std::string said = "could not load SDL2: " + std::string(FAKE_SDL_DIR) +
                             "/libSDL2-2.0.so.0: undefined symbol: SDL_";
    EXPECT_NE(run.output.find(said), std::string::npos) << run.output;
    EXPECT_NE(read_file(tmp / "home/log.txt").find(said), std::string::npos);
}

}  // namespace
