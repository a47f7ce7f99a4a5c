// The message line, runtime errors from the API, the directory listing and
// the command line's leftovers.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "cart/state.h"
#include "console/messages.h"
#include "framework/platform/p_common.h"
#include "runtime/api_args.h"
#include "runtime/command_line.h"
#include "runtime/state.h"
#include "tests/support/code_tabs_text_fixture.h"
#include "tests/support/temp_folder.h"
#include "vm/lauxlib.h"
#include "vm/lua.h"
#include "vm/lualib.h"

namespace {

class Messages : public CodeTabsTextTest {};

// Each message lasts its given time plus 400 ms: 1000 gives an end 1400 ms after the start. When
// no colour is given, the colour is 15.
TEST_F(Messages, MessageLine)
{
    int before = kesh_get_time();
    int end = show_message("saved", 1000);
    EXPECT_EQ(end, pstate.message_end_ms);
    EXPECT_EQ(pstate.message_end_ms, pstate.message_start_ms + 1400);
    EXPECT_GE(pstate.message_start_ms, before);
    EXPECT_EQ(pstate.message_colour, 15);
    EXPECT_STREQ(pstate.message_text, "saved");

    // A 300-character text is cut to 255 characters, and a time of 0 still leaves the 400 ms.
    show_message_ex(std::string(300, 'x').c_str(), 0);
    EXPECT_EQ(std::string(pstate.message_text), std::string(255, 'x'));
    EXPECT_EQ(pstate.message_end_ms, pstate.message_start_ms + 400);

    // By printf rules, "%.0d" with the value 0 prints no digits, so the text ends at "connected".
    show_message_2("joystick %d connected%.0d", 2000, 3, 0);
    EXPECT_STREQ(pstate.message_text, "joystick 3 connected");
    // The two "%d" sit after character 300, so cutting the text to 255 characters drops whatever
    // they print.
    show_message_2_ex(std::string(300, 'y').append("%d%d").c_str(), 10, 1, 2);
    EXPECT_EQ(std::string(pstate.message_text), std::string(255, 'y'));
}

TEST_F(Messages, CaptureFailureSaysWhichFolderAndWhy)
{
    TempFolder tmp;
    // This is a plain file, so any desktop path under it has a parent that is not a folder.
    write_file(tmp / "file", "x");
    // Through the desktop path as a capture builds it.
    std::snprintf(cconfig.desktop_path, sizeof cconfig.desktop_path, "%s",
                  (tmp / "file/Desktop/").c_str());
    char path[1024];
    kesh_prefix_with_desktop_path("shot.png", path);
    const struct {
        int to_desktop;
        const char *shown;
    } cases[] = {
        {1, "** Desktop: a parent is not a folder"},
        {0, "** could not save screenshot"},  // the output folder had the trouble
    };
    for (const auto &c : cases) {
        // The same failure text gives two results. With to_desktop set, the message names the
        // desktop path's problem. With it clear, the caller's text is shown unchanged.
        show_capture_failure("** could not save screenshot", c.to_desktop, 1500);
        EXPECT_STREQ(pstate.message_text, c.shown);
    }
    // A usable desktop: the failure was something else.
    std::snprintf(cconfig.desktop_path, sizeof cconfig.desktop_path, "%s", (tmp / "D").c_str());
    kesh_prefix_with_desktop_path("shot.png", path);
    show_capture_failure("** failed to save video", 1, 1500);
    EXPECT_STREQ(pstate.message_text, "** failed to save video");
    // Cleared so that later tests start with no desktop path.
    cconfig.desktop_path[0] = 0;
}

// A hover line is dropped while a message is still showing, that is, while message_end_ms is in
// the future.
TEST_F(Messages, HoverTextOnlyWhileNoMessageShows)
{
    show_message("busy", 1000);
    show_message_hover("hover %d %d", 1, 2);
    EXPECT_STREQ(pstate.message_hover, "");
    // Ending the message one millisecond in the past lets the hover text through.
    pstate.message_end_ms = kesh_get_time() - 1;
    show_message_hover("hover %d %d", 1, 2);
    EXPECT_STREQ(pstate.message_hover, "hover 1 2");
    show_message_hover(std::string(300, 'h').c_str(), 0, 0);
    EXPECT_EQ(std::string(pstate.message_hover), std::string(255, 'h'));
}

// Registered as the Lua global `fail`; it raises "bad thing" through the runtime's error path.
int vt_fail(LuaState *L)
{
    return voleta_runtime_error(L, "bad thing");
}

// Uses its own Lua state holding only `fail`, `cocreate` and `__coresume`, so the chunks run apart
// from any cart.
class RuntimeError : public Messages {
protected:
    LuaState *L = nullptr;
    void SetUp() override
    {
        Messages::SetUp();
        L = luaL_newstate();
        ASSERT_NE(L, nullptr);
        lua_register(L, "fail", vt_fail);
        lua_register(L, "cocreate", luaB_cocreate);
        lua_register(L, "__coresume", luaB_coresume);
        // The cycle counters are reset and the slice is raised to a million cycles, so the short
        // chunks below are not cut off by a cycle budget.
        lua_reset_cpu_cycles();
        lua_cpu_prepare_for_resume();  // no yield left asked for by an earlier run
        lua_set_cpu_cycles_slice_max(1000000);
    }
    void TearDown() override
    {
        lua_close(L);
        // Cleared so the glitch set by one test does not swallow errors in the next.
        pstate.reset_glitch = 0;
        Messages::TearDown();
    }
    // Runs the chunk; its error message, or "" when it returned.
    std::string run(const char *chunk)
    {
        // A load error and a call error both leave their message on top of the stack. It is popped
        // so the stack stays balanced across runs.
        if (luaL_loadstring(L, chunk) != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK) {
            std::string message = lua_tostring(L, -1);
            lua_pop(L, 1);
            return message;
        }
        return "";
    }
    std::string global(const char *name)
    {
        lua_getglobal(L, name);
        // Only strings and booleans come back as text. A nil or a number reads as "other".
        std::string value = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1)
                            : lua_type(L, -1) == LUA_TBOOLEAN ? (lua_toboolean(L, -1) ? "true" : "false")
                                                                : "other";
        lua_pop(L, 1);
        return value;
    }
};

// An error raised inside a coroutine comes back from `__coresume` as false plus the message, and
// does not escape the outer chunk. ok2 shows that resuming still works afterwards.
TEST_F(RuntimeError, RaisesOnTheCallingThread)
{
    EXPECT_EQ(run("fail()"), "bad thing");
    EXPECT_EQ(run("co = cocreate(function() fail() end)\n"
                  "ok, message = __coresume(co)\n"
                  "ok2 = __coresume(cocreate(function() end))"),
              "");
    EXPECT_EQ(global("ok"), "false");
    EXPECT_EQ(global("message"), "bad thing");
    EXPECT_EQ(global("ok2"), "true");
}

TEST_F(RuntimeError, SwallowedDuringTheResetGlitch)
{
    pstate.reset_glitch = 3;
    // While reset_glitch is nonzero, `fail` returns instead of raising. The chunk runs on to
    // `after`, `r` gets no string or boolean, and the coroutine finishes normally.
    EXPECT_EQ(run("r = fail()\nafter = 'yes'\nco_ok = __coresume(cocreate(function() fail() end))"), "");
    EXPECT_EQ(global("after"), "yes");
    EXPECT_EQ(global("r"), "other");
    EXPECT_EQ(global("co_ok"), "true");
}

class Listing : public Messages {
protected:
    TempFolder root;
    void SetUp() override
    {
        Messages::SetUp();
        // The trailing slash lets listed paths be appended straight after the root.
        std::snprintf(pcart.root_path, sizeof pcart.root_path, "%s/", root.path().c_str());
        prun.listing_state = LISTING_NONE;
        prun.listing_lines_left = 17;
        prun.listing_filter[0] = 0;
    }
    void folder(const std::string &name) { std::filesystem::create_directory(root / name); }
    void file(const std::string &name) { write_file(root / name, "x"); }
    // Steps until the listing ends or waits (at most limit steps).
    void list(const char *path, int limit = 100)
    {
        // A path starts a listing and nullptr continues it. The loop stops when the listing ends,
        // the line budget runs out, or after `limit` steps.
        voleta_list_files(path);
        for (int i = 0; i < limit && prun.listing_state != LISTING_NONE && prun.listing_lines_left > 0; i++)
            voleta_list_files(nullptr);
    }
    // The printed lines after the first `skip`, in order within each colour
    // run sorted (the host lists a folder in no fixed order).
    static std::vector<Printed> sorted_runs(std::vector<Printed> lines)
    {
        auto run = lines.begin();
        while (run != lines.end()) {
            // A colour run ends at the first line whose colour differs from the run's first line.
            auto end = std::find_if(run, lines.end(), [&](const Printed &p) { return p.colour != run->colour; });
            std::sort(run, end, [](const Printed &a, const Printed &b) { return a.text < b.text; });
            run = end;
        }
        return lines;
    }
};

TEST_F(Listing, FoldersThenCartsThenOtherFilesWithTheFilter)
{
    folder("beta");
    folder("alpha");
    file("game.vt");
    file("other.txt");
    file("pic.vt.png");
    list("/");
    // Without a filter, other.txt is left out. Folders show in colour 14 and both cart forms in
    // colour 6.
    EXPECT_EQ(sorted_runs(printed()),
              (std::vector<Printed>{{"directory: /", 12, false}, {"alpha", 14, false}, {"beta", 14, false},
                                    {"game.vt", 6, false}, {"pic.vt.png", 6, false}}));
    EXPECT_EQ(prun.listing_state, LISTING_NONE);
    // Five lines are printed, but the budget falls only from 17 to 13. The "directory:" header
    // costs no line.
    EXPECT_EQ(prun.listing_lines_left, 13);

    seen.clear();
    prun.listing_lines_left = 17;
    std::strcpy(prun.listing_filter, "*");
    list("/*");
    std::vector<Printed> lines = printed();
    EXPECT_EQ(lines.front(), (Printed{"directory: /*", 12, false}));
    EXPECT_NE(std::find(lines.begin(), lines.end(), Printed{"other.txt", 5, false}), lines.end());
    // The "*" filter adds other.txt in colour 5, giving six lines: the header, two folders, two
    // carts and the file.
    EXPECT_EQ(lines.size(), 6u);
}

TEST_F(Listing, MoreAfterSeventeenLinesThenTheRest)
{
    for (int i = 0; i < 20; i++)
        folder(std::string("f") + std::to_string(100 + i));
    file("z.vt");
    list("/");
    std::vector<Printed> lines = printed();
    // 19 lines are the header, 17 folders and "--more--". The listing waits in LISTING_FOLDERS
    // with three folders and the cart still to come.
    ASSERT_EQ(lines.size(), 19u);
    EXPECT_EQ(lines.back(), (Printed{"--more--", 12, false}));
    EXPECT_EQ(prun.listing_lines_left, 0);
    EXPECT_EQ(prun.listing_state, LISTING_FOLDERS);
    // With no lines left, continuing prints nothing.
    voleta_list_files(nullptr);
    EXPECT_EQ(printed().size(), 19u);

    prun.listing_lines_left = 17;
    list(nullptr);
    lines = printed();
    // After the budget is refilled, the remaining three folders and z.vt bring the total to 23.
    ASSERT_EQ(lines.size(), 23u);
    EXPECT_EQ(lines.back(), (Printed{"z.vt", 6, false}));
    std::vector<std::string> folders;
    for (const Printed &p : lines)
        if (p.colour == 14)
            folders.push_back(p.text);
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders.size(), 20u);
    // No folder is printed twice across the pause.
    EXPECT_EQ(std::unique(folders.begin(), folders.end()), folders.end());
    EXPECT_EQ(prun.listing_state, LISTING_NONE);
}

TEST_F(Listing, NotFoundAndRefusedPaths)
{
    list("/missing");
    // An element over 255 characters is refused.
    list((std::string("/") + std::string(256, 'x')).c_str());
    EXPECT_EQ(printed(), (std::vector<Printed>{{"directory: /missing", 12, false},
                                               {"not found", 6, false},
                                               {"directory: /", 12, false},
                                               {"not found", 6, false}}));
    EXPECT_EQ(prun.listing_state, LISTING_NONE);
    seen.clear();
    prun.listing_lines_left = 0;
    list("/");
    // With no lines left, not even the header is printed.
    EXPECT_EQ(printed(), std::vector<Printed>{});
}

TEST_F(Messages, CommandHistory)
{
    commands = 0;
    std::memset(command_history, 0, sizeof command_history);
    // An empty line is not stored, and repeating the newest command adds nothing. The newest entry
    // sits at index 1.
    EXPECT_EQ(store_command(""), 0);
    EXPECT_EQ(store_command("ls"), 1);
    EXPECT_EQ(store_command("ls"), 1);
    EXPECT_EQ(store_command("cd x"), 2);
    EXPECT_STREQ(command_history[1], "cd x");
    EXPECT_STREQ(command_history[2], "ls");
    for (int i = 0; i < 300; i++)
        store_command(std::to_string(i).c_str());
    // 302 commands were stored and only the newest 256 are kept: "299" back to "44", since 299 -
    // 44 + 1 = 256.
    EXPECT_EQ(commands, 256);
    EXPECT_STREQ(command_history[1], "299");
    EXPECT_STREQ(command_history[256], "44");
    store_command(std::string(400, 'c').c_str());
    // A stored command is cut to 255 characters.
    EXPECT_EQ(std::string(command_history[1]), std::string(255, 'c'));
}

TEST_F(Listing, TabCompletion)
{
    folder("games");
    file("gamma.vt");
    file("other.vt");
    std::strcpy(command_history[0], "load ot");
    // "ot" matches one file only, so the line is completed to the whole name.
    tab_completion();
    EXPECT_STREQ(command_history[0], "load other.vt");
    std::strcpy(command_history[0], "cd gam");
    tab_completion();
    // "gam" matches two names, so the line is left as it was. The count is printed in colour 14
    // and the matches in colour 6.
    EXPECT_STREQ(command_history[0], "cd gam");
    EXPECT_EQ(sorted_runs(printed()),
              (std::vector<Printed>{{"2 files", 14, false}, {"games", 6, false}, {"gamma.vt", 6, false}}));
    std::strcpy(command_history[0], "cd game");
    tab_completion();
    // A completed folder name gets a trailing slash.
    EXPECT_STREQ(command_history[0], "cd games/");
}

TEST(MessagesText, VisualLengthAndInputCharacters)
{
    EXPECT_EQ(visual_strlen("abc"), 3);
    // Each byte of 0x80 or above counts as two, so "a\x80\xff" is 1 + 2 + 2 = 5.
    EXPECT_EQ(visual_strlen("a\x80\xff"), 5);
    // 27 and 15 are not input characters, while 16 and 200 are.
    EXPECT_EQ(is_input_char(27), 0);
    EXPECT_EQ(is_input_char(15), 0);
    EXPECT_EQ(is_input_char(16), 1);
    EXPECT_EQ(is_input_char(200), 1);
}

} // namespace
