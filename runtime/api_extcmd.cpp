// extcmd(word, [a], [b]): one table of words and their handlers; a word
// that is not in it, or whose handler declines, shows "unknown extcmd:".
#include "runtime/api_extcmd.h"

#include <cstdio>
#include <cstring>

#include "audio/recording.h"
#include "cart/audio_export.h"
#include "cart/capture.h"
#include "cart/capture_queue.h"
#include "cart/gif.h"
#include "cart/paths.h"
#include "cart/state.h"
#include "console/compose.h"
#include "console/messages.h"
#include "console/state.h"
#include "framework/kesh.h"
#include "framework/platform/fetch.h"
#include "framework/platform/p_common.h"
#include "runtime/api_args.h"
#include "runtime/api_bindings.h"
#include "runtime/api_stat.h"
#include "runtime/run_chain.h"
#include "runtime/state.h"

namespace {

// The integer parts of arguments 2 and 3, and whether each raw value lies
// in [0, 1) (a missing argument does).
struct ExtcmdArgs {
    int a, b;
    bool a_below_1, b_below_1;
};

// A handler returns 0 when it took the word, 1 to fall through to the
// unknown-word message.
using ExtcmdHandler = int (*)(LuaState *L, const ExtcmdArgs &args);

int extcmd_label(LuaState *, const ExtcmdArgs &)
{
    KeshBitmap *screen = voleta_compose_screen();
    if (screen)
        set_cart_label(screen);
    show_message("saved label", 1500);
    return 0;
}

// The screenshot is written by a worker, which shows the message when it
// ends; one that cannot be written shows its failure at once.
int extcmd_screen(LuaState *, const ExtcmdArgs &args)
{
    KeshBitmap *screen = voleta_compose_screen();
    CaptureNotice notice{args.b_below_1 ? "saved screenshot to desktop" : "saved image",
                         "** could not save screenshot", args.b_below_1, 1500};
    int result = CAPTURE_FAILED;
    if (screen)
        result = request_png_screenshot(screen, args.a, args.b, notice);
    if (result != CAPTURE_STARTED)
        show_capture_failure(notice.failed, args.b_below_1, 1500);
    return 0;
}

int extcmd_rec(LuaState *, const ExtcmdArgs &)
{
    reset_video();
    return 0;
}

int extcmd_rec_frames(LuaState *, const ExtcmdArgs &)
{
    reset_video();
    set_video_frames_at_flip(1);
    return 0;
}

// The GIF is written by a worker, which shows the message when it ends.
int extcmd_video(LuaState *, const ExtcmdArgs &args)
{
    set_video_frames_at_flip(0);
    voleta_compose_screen();
    int seconds = get_current_gif_len();
    char saved[64];
    std::snprintf(saved, sizeof saved,
                  args.b_below_1 ? "saved %d second gif to desktop" : "saved %d second gif", seconds);
    CaptureNotice notice{saved, "** could not save gif", args.b_below_1, 1500};
    int result = request_gif(args.a, args.b, notice);
    if (result == CAPTURE_NOTHING)
        show_message("no video recorded (0 frames)", 1500);
    else if (result != CAPTURE_STARTED)
        show_capture_failure(notice.failed, args.b_below_1, 1500);
    return 0;
}

// The fixed capture name: the first 63 characters cut at the first ".",
// made safe by the base-name rule, so it never leaves the capture folder.
int extcmd_set_filename(LuaState *L, const ExtcmdArgs &)
{
    char *name = pcart.output_name;
    name[0] = 0;
    if (lua_type(L, 2) != LUA_TSTRING)
        return 0;
    size_t len;
    const char *text = lua_tolstring(L, 2, &len);
    size_t n = 0;
    while (n < len && n < sizeof pcart.output_name - 1 && text[n] != '.')
        n++;
    std::memcpy(name, text, n);
    name[n] = 0;
    // A zero byte inside the text is one more byte to replace, not its end.
    for (size_t i = 0; i < n; i++)
        if (!name[i])
            name[i] = ' ';
    voleta_clean_capture_name(name);
    return 0;
}

// Opens the game's output folder (never any text of the cart's), at most
// 10 times between two rate-limit resets.
int extcmd_folder(LuaState *, const ExtcmdArgs &)
{
    char folder[1024];
    if (count_folder_open() && prefix_with_file_output_path("", folder) == 0)
        kesh_launch_html(folder);
    return 0;
}

// The menu items' choices and selection bits reach here too (the prelude's
// flip asks for "pause").
bool open_pause_page(int state)
{
    if (pause_menu_refused())
        return false;
    pstate.pause_state = state;
    if (voleta_build_paused_menu)
        voleta_build_paused_menu();
    return true;
}

int extcmd_pause(LuaState *, const ExtcmdArgs &args)
{
    if (open_pause_page(PAUSE_MENU_MAIN) && args.a_below_1)
        prun.pause_selection = 0;
    return 0;
}

int extcmd_controls(LuaState *, const ExtcmdArgs &)
{
    if (open_pause_page(PAUSE_MENU_CONTROLS))
        prun.pause_selection = 0;
    return 0;
}

int extcmd_reset(LuaState *, const ExtcmdArgs &)
{
    int now = kesh_get_time();
    if (pstate.reset_glitch == 0 && now - prun.last_reset_ms > 500) {
        pstate.reset_glitch = 1;
        prun.last_reset_ms = now;
    }
    return 0;
}

// "breadcrumb" and "go_back": without a breadcrumb the word is unknown.
int extcmd_go_back(LuaState *, const ExtcmdArgs &)
{
    if (!get_run_chain_filename())
        return 1;
    follow_current_breadcrumb();
    lua_cpu_superyield();
    return 0;
}

int extcmd_audio_rec(LuaState *, const ExtcmdArgs &)
{
    kesh_audio_rec();
    return 0;
}

// Writes the recording as a WAV capture; a is the appdata flag.
int extcmd_audio_end(LuaState *, const ExtcmdArgs &args)
{
    save_stream_wav(args.a);
    return 0;
}

int extcmd_shutdown(LuaState *, const ExtcmdArgs &)
{
    kesh_quit = 1;
    return 0;
}

int extcmd_set_title(LuaState *L, const ExtcmdArgs &)
{
    if (lua_type(L, 2) != LUA_TSTRING)
        return 1;
    kesh_set_window_title(lua_tolstring(L, 2, nullptr));
    return 0;
}

struct ExtcmdWord {
    const char *word;
    ExtcmdHandler handler;
};

const ExtcmdWord extcmd_words[] = {
    {"label", extcmd_label},
    {"screen", extcmd_screen},
    {"rec", extcmd_rec},
    {"rec_frames", extcmd_rec_frames},
    {"video", extcmd_video},
    {"audio_rec", extcmd_audio_rec},
    {"audio_end", extcmd_audio_end},
    {"set_filename", extcmd_set_filename},
    {"folder", extcmd_folder},
    {"pause", extcmd_pause},
    {"controls", extcmd_controls},
    {"reset", extcmd_reset},
    {"breadcrumb", extcmd_go_back},
    {"go_back", extcmd_go_back},
    {"shutdown", extcmd_shutdown},
    {"set_title", extcmd_set_title},
};

bool below_1(Fix16 raw)
{
    return raw >= 0 && raw < 0x10000;
}

}  // namespace

int pause_menu_refused()
{
    if (!pstate.headless_run)
        return 0;
    kesh_debug("pause menu not opened: nothing can close it in a headless run\n");
    return 1;
}

int vt_extcmd(LuaState *L)
{
    if (lua_type(L, 1) != LUA_TSTRING)
        return 0;
    const char *word = lua_tolstring(L, 1, nullptr);
    ExtcmdArgs args = {api_int(L, 2), api_int(L, 3), below_1(api_number(L, 2)), below_1(api_number(L, 3))};
    for (const ExtcmdWord &w : extcmd_words) {
        if (std::strcmp(word, w.word) == 0 && w.handler(L, args) == 0)
            return 0;
    }
    // The word is the cart's text: joined, never used as a format.
    char text[256] = "unknown extcmd:";
    std::strncat(text, word, sizeof text - std::strlen(text) - 1);
    show_message(text, 2000);
    return 0;
}
