// The player program run end to end: start-up failures with broken data
// files, headless runs without any display or sound device, and config.txt
// read and written through the program.
#include "tests/player/pod_fixtures.h"
#include "tests/support/command.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <utility>
#include <string>

namespace fs = std::filesystem;

namespace {

// In the sanitizer build a report ends the program with a status of its
// own, which no case expects.
const char *const SANITIZER_STATUS = "ASAN_OPTIONS=exitcode=86 ";

// The built player under the dummy drivers, standard error dropped.
std::string player(const std::string &program, const std::string &args)
{
    return std::string(SANITIZER_STATUS) + "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " +
           program_words(program) + " " + args + " 2>/dev/null";
}

TEST(PlayerRun, BrokenDataFilesEndWithStatus1)
{
    for (const PodFixture &f : broken_data_pods()) {
        SCOPED_TRACE(f.name);
        // The player looks for data.pod in its own folder: a copy of it sits
        // beside the fixture.
        TempFolder tmp;
        fs::copy_file(VOLETA_PROGRAM, tmp / "voleta");
        if (f.present) {
            ASSERT_TRUE(write_file(tmp / "data.pod", f.bytes));
        }
        ASSERT_TRUE(write_file(tmp / "game.lua", "print(1)\n"));
        CommandRun run = run_command(player(
            tmp / "voleta", "-x " + shell_arg(tmp / "game.lua") + " -home " + shell_arg(tmp / "home")));
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.output.find("couldn't load " + (tmp / "data.pod") + "\n"), std::string::npos)
            << run.output;
        std::string log = read_file(tmp / "home/log.txt");
        EXPECT_NE(log.find("couldn't load " + (tmp / "data.pod") + ": " + f.item),
                  std::string::npos)
            << log;
    }
}

// Without any display or sound driver in the environment, as on a server.
std::string bare_player(const std::string &args)
{
    return "env -u SDL_VIDEODRIVER -u SDL_AUDIODRIVER -u DISPLAY -u WAYLAND_DISPLAY " +
           std::string(SANITIZER_STATUS) + program_words(VOLETA_PROGRAM) + " " + args +
           " 2>/dev/null";
}

// A windowed start where SDL finds no display falls back to a driver that
// shows nothing: the start fails as SDL's start does, with the reason as
// the host's error and the fatal error on standard output, the fatal error
// in the log, and status 1, before the exit sequence could write
// config.txt. Without a Wayland session either, the probe's own complaint
// stays off the terminal.
TEST(PlayerRun, NoDisplayIsAFatalError)
{
    TempFolder tmp;
    CommandRun run = run_command(
        "env -u SDL_VIDEODRIVER -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR SDL_AUDIODRIVER=dummy " +
        std::string(SANITIZER_STATUS) + "timeout 60 " + program_words(VOLETA_PROGRAM) +
        " -home " + shell_arg(tmp / "home") + " -desktop " + shell_arg(tmp / "desktop") + " 2>" +
        shell_arg(tmp / "errors.txt"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output,
              "SDL Error: no display found: run a cart headless with -x CART\n"
              "\n\n** FATAL ERROR: Unable to initialize SDL\n\n");
    EXPECT_EQ(read_file(tmp / "errors.txt"), "");
    std::string log = read_file(tmp / "home/log.txt");
    EXPECT_NE(log.find("\n\n** FATAL ERROR: Unable to initialize SDL\n"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(tmp / "home/config.txt"));
}

TEST(PlayerRun, ExportOfAMissingCartFails)
{
    TempFolder tmp;
    CommandRun run = run_command(bare_player("-export x.wav " + shell_arg(tmp / "missing.vt") +
                                             " -home " + shell_arg(tmp.path())));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "could not load " + (tmp / "missing.vt") + "\n");
    std::string log = read_file(tmp / "log.txt");
    EXPECT_NE(log.find("running in headless mode"), std::string::npos) << log;
    EXPECT_EQ(log.find("video driver"), std::string::npos) << log;
    EXPECT_EQ(log.find("SDL_OpenAudio"), std::string::npos) << log;
}

// A cart that runs and ends at once.
const char *const FIXTURE_CART = "voleta cartridge // https://voleta.example\nversion 42\n"
                                 "__lua__\nx = 1\n";

// A cart of a newer version runs from the command line when the option
// allows it, and is refused otherwise.
TEST(PlayerRun, AcceptFutureAppliesToTheCommandLineCart)
{
    TempFolder tmp;
    ASSERT_TRUE(write_file(tmp / "newer.vt", "voleta cartridge // https://voleta.example\n"
                                               "version 43\n__lua__\nprinth('from a newer version')\n"));
    const std::string where = " -home " + shell_arg(tmp / "home") + " -desktop " + shell_arg(tmp / "home");
    CommandRun accepted = run_command(
        player(VOLETA_PROGRAM, "-accept_future 1 -x " + shell_arg(tmp / "newer.vt") + where));
    EXPECT_EQ(accepted.status, 0) << accepted.output;
    EXPECT_NE(accepted.output.find("from a newer version\n"), std::string::npos) << accepted.output;
    CommandRun refused = run_command(player(VOLETA_PROGRAM, "-x " + shell_arg(tmp / "newer.vt") + where));
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("could not load"), std::string::npos) << refused.output;
}

TEST(PlayerRun, HeadlessRunsOpenNoWindowAndNoSound)
{
    TempFolder tmp;
    ASSERT_TRUE(write_file(tmp / "game.vt", FIXTURE_CART));
    for (const char *word : {"-x", "-exec"}) {
        SCOPED_TRACE(word);
        std::string home = tmp / word;
        CommandRun run = run_command(bare_player(std::string(word) + " " +
                                                 shell_arg(tmp / "game.vt") + " -home " +
                                                 shell_arg(home) + " -desktop " + shell_arg(home)));
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output.rfind("RUNNING: " + (tmp / "game.vt") + "\n", 0), 0u) << run.output;
        std::string log = read_file(home + "/log.txt");
        EXPECT_NE(log.find("running in headless mode"), std::string::npos) << log;
        EXPECT_EQ(log.find("video driver"), std::string::npos) << log;
        EXPECT_EQ(log.find("SDL_OpenAudio"), std::string::npos) << log;
        EXPECT_TRUE(fs::exists(home + "/config.txt"));
    }
}

TEST(PlayerRun, ExportEndsWithItsStatus)
{
    TempFolder tmp;
    ASSERT_TRUE(write_file(tmp / "game.vt", FIXTURE_CART));
    CommandRun run = run_command(bare_player("-export -x.wav " + shell_arg(tmp / "game.vt") +
                                             " -home " + shell_arg(tmp.path())));
    // One WAV file of sfx 0 (the cart's is empty: speed 1, 32 blocks).
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "sfx 0 :: ticks 32\nwrote 1 file \n");
    std::string log = read_file(tmp / "log.txt");
    EXPECT_EQ(log.find("video driver"), std::string::npos) << log;
    EXPECT_EQ(log.find("SDL_OpenAudio"), std::string::npos) << log;
}

// Runs the fixture cart headless with the per-user folder home.
CommandRun run_cart(const TempFolder &tmp, const std::string &home, const std::string &options)
{
    if (!fs::exists(tmp / "game.vt"))
        write_file(tmp / "game.vt", FIXTURE_CART);
    return run_command(bare_player("-x " + shell_arg(tmp / "game.vt") + " -home " + shell_arg(home) +
                                   " " + options));
}

std::map<std::string, std::string> saved_values(const std::string &home)
{
    return config_values(read_file(home + "/config.txt"));
}

// The framework's part of a config.txt text, without its sessions line.
std::string framework_block(const std::string &text)
{
    std::string block = text.substr(0, text.find("\nversion "));
    size_t at = block.find("\nsessions ");
    if (at != std::string::npos)
        block.erase(at, block.find('\n', at + 1) - at);
    return block;
}

TEST(PlayerRun, ConfigKeysGoBackAsTheyCame)
{
    TempFolder tmp;
    std::string home = tmp / "home";
    ASSERT_EQ(run_cart(tmp, home, "").status, 0);
    for (const char *folder : {"carts", "backup", "cdata", "cstore", "plates", "bbs", "bbs/carts",
                               "bbs/labels"})
        EXPECT_TRUE(fs::is_directory(home + "/" + folder)) << folder;

    // The first run's file with every application key changed.
    std::string text = read_file(home + "/config.txt");
    const std::pair<std::string, std::string> changes[] = {
        // The volume key also sets the framework's sound volume.
        {"sound_volume 256", "sound_volume 99"},
        {"volume 256", "volume 99"},
        {"joystick_index 0", "joystick_index 3"},
        {"merge_joysticks 0", "merge_joysticks 2"},
        {"button_keys 0 0 0", "button_keys 7 8 9"},
        {"gui_theme 0", "gui_theme 2"},
        {"screenshot_scale 3", "screenshot_scale 5"},
        {"gif_scale 3", "gif_scale 4"},
        {"gif_len 16", "gif_len 40"},
        {"host_framerate_control 1", "host_framerate_control 2"},
        {"vantry_filter 0", "vantry_filter 1"},
        {"tab_width 1", "tab_width 3"},
        {"periodic_backups 20", "periodic_backups 0"},
        {"transform_screen 0", "transform_screen 130"},
        {"capture_timestamps 0", "capture_timestamps 1"},
    };
    for (const auto &[from, to] : changes) {
        size_t at = text.find("\n" + from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at + 1, from.size(), to);
    }
    ASSERT_TRUE(write_file(home + "/config.txt", text));
    std::map<std::string, std::string> before = config_values(text);

    ASSERT_EQ(run_cart(tmp, home, "").status, 0);
    std::map<std::string, std::string> after = saved_values(home);
    EXPECT_EQ(after["sessions"], std::to_string(std::stoi(before["sessions"]) + 1));
    after.erase("sessions");
    before.erase("sessions");
    EXPECT_EQ(after, before);
    // The framework's block comes back as it was, but for the run count.
    EXPECT_EQ(framework_block(read_file(home + "/config.txt")), framework_block(text));
}

TEST(PlayerRun, OptionsThatSetSavedSettings)
{
    TempFolder tmp;
    std::string home = tmp / "home";
    ASSERT_EQ(run_cart(tmp, home, "-gif_len 5 -gif_reset_mode 1").status, 0);
    std::map<std::string, std::string> saved = saved_values(home);
    EXPECT_EQ(saved["gif_len"], "5");
    EXPECT_EQ(saved["gif_reset_mode"], "1");
    // gif_reset_mode is written but never read: it lasts one run.
    ASSERT_EQ(run_cart(tmp, home, "").status, 0);
    saved = saved_values(home);
    EXPECT_EQ(saved["gif_len"], "5");
    EXPECT_EQ(saved["gif_reset_mode"], "0");
}

TEST(PlayerRun, RootPathsThatNameNoFolder)
{
    const char *lines[] = {"root_path\n", "root_path /no/such/folder\n", "root_path \n"};
    for (const char *line : lines) {
        SCOPED_TRACE(line);
        TempFolder tmp;
        std::string home = tmp / "home";
        fs::create_directory(home);
        ASSERT_TRUE(write_file(home + "/config.txt", std::string(line) + "cdata_path\n"));
        CommandRun run = run_cart(tmp, home, "");
        EXPECT_EQ(run.status, 0) << run.output;
        std::map<std::string, std::string> saved = saved_values(home);
        EXPECT_EQ(saved["root_path"], home + "/carts/");
        EXPECT_EQ(saved["cdata_path"], home + "/cdata/");
    }
}

// install_games() in a headless run: the favourites are read and written
// back in the list's own format before the carts are installed, and read
// again after; without a favourites file an empty one is written.
TEST(PlayerRun, InstallGamesSavesTheFavourites)
{
    const struct {
        const char *name;
        const char *before;  // fixture of favourites.txt, or null: none
        const char *after;   // fixture favourites.txt is then, or null: empty
    } cases[] = {
        {"a file kept by hand", "/favourites_messy.txt", "/favourites_golden.txt"},
        {"no favourites file", nullptr, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        fs::create_directories(tmp / "home");
        if (c.before)
            ASSERT_TRUE(write_file(tmp / "home/favourites.txt",
                                   read_file(std::string(PLAYER_FIXTURES) + c.before)));
        ASSERT_TRUE(write_file(tmp / "games.lua", "install_games()\nprint('done')\n"));
        CommandRun run = run_command(player(VOLETA_PROGRAM, "-x " + shell_arg(tmp / "games.lua") +
                                                                " -home " + shell_arg(tmp / "home") +
                                                                " -desktop " + shell_arg(tmp / "home")));
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.output.find("installing games to /games/\nrooftop run\n"), std::string::npos)
            << run.output;
        ASSERT_TRUE(fs::exists(tmp / "home/favourites.txt"));
        EXPECT_EQ(read_file(tmp / "home/favourites.txt"),
                  c.after ? read_file(std::string(PLAYER_FIXTURES) + c.after) : "");
        EXPECT_TRUE(fs::exists(tmp / "home/carts/games/rooftop.vt.png"));
        EXPECT_TRUE(fs::exists(tmp / "home/bbs/carts/roofs.vt.png"));
        EXPECT_FALSE(fs::exists(tmp / "home/games"));
    }
}


// A config.txt the reader does not understand whole is kept as
// config.txt.bak; one with CR line ends is read as it is.
TEST(PlayerRun, ConfigNotUnderstoodIsKeptAsBak)
{
    const struct {
        const char *text;
        const char *first_not_understood;  // null: read whole, no .bak
        const char *volume, *gif_len;      // as written back
    } cases[] = {
        {"volume 100\rgif_len 40\rsound_volume 100\r", nullptr, "100", "40"},
        {"volume 100\r\ngif_len 40\r\n", nullptr, "100", "40"},
        {"volume=100\ngif_len=40\n", "line 1 not understood: volume=100", "256", "16"},
        {"volume 100\nwindow_size=640x480\n", "line 2 not understood: window_size=640x480", "100",
         "16"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        TempFolder tmp;
        std::string home = tmp / "home";
        fs::create_directory(home);
        ASSERT_TRUE(write_file(home + "/config.txt", c.text));
        ASSERT_EQ(run_cart(tmp, home, "").status, 0);
        std::map<std::string, std::string> saved = saved_values(home);
        EXPECT_EQ(saved["volume"], c.volume);
        EXPECT_EQ(saved["gif_len"], c.gif_len);
        std::string log = read_file(home + "/log.txt");
        if (!c.first_not_understood) {
            EXPECT_FALSE(fs::exists(home + "/config.txt.bak"));
            continue;
        }
        EXPECT_EQ(read_file(home + "/config.txt.bak"), c.text);
        EXPECT_NE(log.find(c.first_not_understood), std::string::npos) << log;
    }
}

TEST(PlayerRun, ConfigNumbersPastTheirRangeAreClamped)
{
    TempFolder tmp;
    std::string home = tmp / "home";
    fs::create_directory(home);
    ASSERT_TRUE(write_file(home + "/config.txt", "volume " + std::string(100000, '9') +
                                                     "\nwindow_size -2147483648 99999999999999\n"));
    ASSERT_EQ(run_cart(tmp, home, "").status, 0);
    std::map<std::string, std::string> saved = saved_values(home);
    EXPECT_EQ(saved["volume"], "256");
    EXPECT_EQ(saved["window_size"], "0 16384");
}

}  // namespace
