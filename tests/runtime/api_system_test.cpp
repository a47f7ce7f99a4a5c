// The system bindings called in a VM state: load, run and extcmd's words
// on the machine state, printh to the clipboard, the online functions.
#include <cstring>
#include <string>

#include "cart/cstore.h"
#include "cart/state.h"
#include "console/state.h"
#include "framework/kesh.h"
#include "framework/vdisk.h"
#include "record/cart.h"
#include "framework/mem.h"
#include "framework/platform/p_common.h"
#include "runtime/api_bindings.h"
#include "runtime/api_stat.h"
#include "runtime/run_chain.h"
#include "runtime/state.h"
#include "tests/runtime/api_fixture.h"
#include "tests/support/printed.h"

namespace {

int menu_builds;
void count_menu_build() { menu_builds++; }

class ApiSystem : public ApiTest {
protected:
    void SetUp() override
    {
        ApiTest::SetUp();
        reset_run_chain();
        pstate.pause_state = prun.pause_selection = 0;
        pstate.message_text[0] = 0;
        prun.last_reset_ms = 0;
        kesh_quit = 0;
        menu_builds = 0;
        saved_build = voleta_build_paused_menu;
        voleta_build_paused_menu = count_menu_build;
        pstate.machine_mode = MACHINE_RUNNING;
        pstate.cart_running = 1;
    }
    void TearDown() override
    {
        voleta_build_paused_menu = saved_build;
        kesh_quit = 0;
        reset_run_chain();
        kesh_free(prun.clipboard_text);
        prun.clipboard_text = nullptr;
        lua_cpu_prepare_for_resume();
        lua_reset_cpu_cycles();
        ApiTest::TearDown();
    }
    std::string message() { return pstate.message_text; }
    void (*saved_build)() = nullptr;
};

TEST_F(ApiSystem, PauseWords)
{
    prun.pause_selection = 3;
    exec("extcmd('pause', 1)");
    EXPECT_EQ(pstate.pause_state, PAUSE_MENU_MAIN);
    EXPECT_EQ(prun.pause_selection, 3);  // kept
    EXPECT_EQ(menu_builds, 1);
    exec("extcmd('pause')");
    EXPECT_EQ(prun.pause_selection, 0);  // the first entry
    prun.pause_selection = 2;
    exec("extcmd('pause', 0.5)");
    EXPECT_EQ(prun.pause_selection, 0);
    prun.pause_selection = 2;
    exec("extcmd('controls', 1)");
    EXPECT_EQ(pstate.pause_state, PAUSE_MENU_CONTROLS);
    EXPECT_EQ(prun.pause_selection, 0);
    EXPECT_EQ(menu_builds, 4);

    // Headless, nothing could close it: the words leave it closed and the
    // selection as it was.
    pstate.pause_state = PAUSE_MENU_CLOSED;
    prun.pause_selection = 2;
    pstate.headless_run = 1;
    exec("extcmd('pause') extcmd('controls') extcmd('pause', 1)");
    pstate.headless_run = 0;
    EXPECT_EQ(pstate.pause_state, PAUSE_MENU_CLOSED);
    EXPECT_EQ(prun.pause_selection, 2);
    EXPECT_EQ(menu_builds, 4);
}

TEST_F(ApiSystem, WordsThatFallThroughToTheUnknownMessage)
{
    struct Case {
        const char *code, *message;
    } cases[] = {
        {"extcmd('set_title')", "unknown extcmd:set_title"},
        {"extcmd('set_title', 5)", "unknown extcmd:set_title"},
        {"extcmd('go_back')", "unknown extcmd:go_back"},
        {"extcmd('breadcrumb')", "unknown extcmd:breadcrumb"},
        {"extcmd('%d%s%n')", "unknown extcmd:%d%s%n"},
        {"extcmd('set_title', 'my game')", ""},
        {"extcmd(42)", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        pstate.message_text[0] = 0;
        exec(c.code);
        EXPECT_EQ(message(), c.message);
    }
    EXPECT_STREQ(kesh_state.window_title, "my game");
}

TEST_F(ApiSystem, ResetShutdownAndGoingBack)
{
    prun.last_reset_ms = kesh_get_time() - 1000;
    exec("extcmd('reset')");
    EXPECT_EQ(pstate.reset_glitch, 1);
    pstate.reset_glitch = 0;
    exec("extcmd('reset')");  // within 500 ms of the last
    EXPECT_EQ(pstate.reset_glitch, 0);

    exec("extcmd('shutdown')");
    EXPECT_EQ(kesh_quit, 1);

    // A breadcrumb whose cart cannot be loaded: dropped, no run.
    add_run_chain_item("/no/such/cart.vt", "back", 0);
    exec("extcmd('go_back')");
    EXPECT_EQ(run_chain_items, 0);
    EXPECT_EQ(prun.pending_action, ACTION_NONE);
    EXPECT_EQ(message(), "");
}

TEST_F(ApiSystem, LoadAndRunParameters)
{
    // Refused names: false, no message while a cart runs, no breadcrumb.
    for (const char *name : {"'#1234'", "'@clip'", "'@clip.vt.png'", "'no_such_cart'",
                             "string.rep and '' or ('x'):rep(2000)", "'__x'", "'@dropped'"}) {
        SCOPED_TRACE(name);
        std::string code = "return load(" + std::string(name) + ", 'back', 'p')";
        if (std::strstr(name, "rep"))
            code = "local s = '' for i = 1, 2000 do s = s .. 'x' end return load(s, 'back')";
        EXPECT_EQ(exec(code.c_str()), "false");
        EXPECT_EQ(run_chain_items, 0);
        EXPECT_EQ(prun.pending_action, ACTION_NONE);
    }
    EXPECT_EQ(exec("return load()"), "");
    EXPECT_EQ(exec("return load(5)"), "");

    // run: the parameter's first 1023 characters; one with no text is empty.
    exec("local s = '' for i = 1, 1500 do s = s .. 'p' end run(s)");
    EXPECT_EQ(std::strlen(prun.next_run_param), 1023u);
    EXPECT_EQ(pstate.reset_glitch, 3);
    exec("run({})");  // refused during the glitch
    EXPECT_EQ(std::strlen(prun.next_run_param), 1023u);
    pstate.reset_glitch = 0;
    exec("run({})");
    EXPECT_STREQ(prun.next_run_param, "");
    pstate.reset_glitch = 0;
    exec("run(12)");
    EXPECT_STREQ(prun.next_run_param, "12");
    // Without a parameter while no cart runs: both parameters are emptied.
    pstate.reset_glitch = 0;
    pstate.cart_running = 0;
    std::strcpy(pcart.run_param, "old");
    exec("run()");
    EXPECT_STREQ(prun.next_run_param, "");
    EXPECT_STREQ(pcart.run_param, "");
}

TEST_F(ApiSystem, LoadFailuresSayWhatTheReadFound)
{
    // Embedded carts whose files on the virtual disk fail to read, each for
    // its reason; with no cart running the console line names it.
    const std::string long_code = "voleta cartridge\nversion 42\n__lua__\n" +
                                  std::string(70000, '-') + "\n";
    const struct {
        const char *name;
        std::string file;
        const char *line;
    } cases[] = {
        {"newer.vt", "voleta cartridge\nversion 43\n", "could not load: future version"},
        {"long.vt", long_code, "could not load: code size > 64k"},
        {"headless.vt", "no header\n", "could not load"},
    };
    clear_embedded_carts();
    VoletaCart *blank = kesh_create_voleta_cart();
    for (const auto &c : cases) {
        ASSERT_EQ(mount_embedded_cart(blank, c.name), 0);
        KeshStream *s = kesh_fopen_vdisk(c.name, "w");
        ASSERT_NE(s, nullptr);
        kesh_fwrite(c.file.data(), 1, int(c.file.size()), s);
        kesh_fclose(s);
    }
    kesh_destroy_voleta_cart(blank);
    pstate.cart_running = 0;
    pstate.headless_run = 1;  // console lines go to standard output
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string code = "return load('" + std::string(c.name) + "')";
        std::string out = printed_by([&] { EXPECT_EQ(exec(code.c_str()), "false"); });
        EXPECT_EQ(out, std::string(c.line) + "\n");
    }
    // A name refused before any read says no reason, though the last read,
    // silent while a cart ran, found a newer version.
    pstate.cart_running = 1;
    std::string out = printed_by([&] { EXPECT_EQ(exec("return load('newer.vt')"), "false"); });
    EXPECT_EQ(out, "");
    pstate.cart_running = 0;
    out = printed_by([&] { EXPECT_EQ(exec("return load('__x')"), "false"); });
    EXPECT_EQ(out, "could not load\n");
    pstate.headless_run = 0;
    clear_embedded_carts();
}

TEST_F(ApiSystem, PrinthToTheClipboardIsTheWholeCall)
{
    exec("printh('copied', '@clip', true, true)");
    ASSERT_NE(prun.clipboard_text, nullptr);
    EXPECT_STREQ(prun.clipboard_text, "copied");
    exec("printh(123, '@clip')");
    EXPECT_STREQ(prun.clipboard_text, "123");
    // A file name that is not text, or no text, writes nothing.
    exec("printh('x', 5)");
    exec("printh('x', nil)");
    // Refused names raise nothing during the reset glitch, and write nothing.
    pstate.reset_glitch = 1;
    EXPECT_EQ(exec("printh('x', 'Bad') return 1"), "1");
}

TEST_F(ApiSystem, OnlineFunctionsShowTheirMessageOnce)
{
    showed_scoresub_error = showed_bbsreq_error = 0;
    EXPECT_EQ(exec("return scoresub()"), "nil,0");
    EXPECT_EQ(message(), "high scores not implemented yet!");
    pstate.message_text[0] = 0;
    EXPECT_EQ(exec("return scoresub(1, 2)"), "nil,0");
    EXPECT_EQ(message(), "");
    EXPECT_EQ(exec("return bbsreq()"), "nil");
    EXPECT_EQ(message(), "can not connect to bbsreq host");
    pstate.message_text[0] = 0;
    EXPECT_EQ(exec("return bbsreq()"), "nil");
    EXPECT_EQ(message(), "");
    EXPECT_EQ(exec("return radio()"), "nil,0");
    EXPECT_EQ(exec("return logout()"), "nil");
    EXPECT_EQ(exec("return set_draw_slice(1)"), "");
}

TEST_F(ApiSystem, EscapeString)
{
    EXPECT_STREQ(escape_string("say \"hi\""), "say \\\"hi\\\"");
    EXPECT_EQ(std::strlen(escape_string(std::string(5000, '"').c_str())), 4094u);
}

}  // namespace
