// libFuzzer target of cart programs: the input runs as a cart's code through
// the player's run path (prelude, program assembly, epilogue, the API with
// its file operations in a temporary folder), frame slice by frame slice
// under a small CPU budget taken from the input, within the cart memory
// limit, for at most MAX_FRAMES frames. The first byte of the input picks
// the budget, the second how it varies from frame to frame; the rest, up to
// its first zero byte, is the program. A run may end any way a cart's run
// ends; only a fault of the player (a sanitizer report, a crash, a hang)
// counts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "cart/state.h"
#include "console/state.h"
#include "editors/state.h"
#include "framework/disk.h"
#include "framework/kesh.h"
#include "framework/mem.h"
#include "framework/platform/p_common.h"
#include "runtime/program.h"
#include "runtime/slice.h"
#include "runtime/state.h"
#include "vm/lua.h"

namespace {

constexpr int MAX_FRAMES = 240;

// The folder of every file the runs write, made once per process.
char folder[] = "/tmp/voleta_cart_program_fuzz_XXXXXX";

// The per-user and desktop folders live in the temporary folder; the
// program's printh lines go nowhere.
bool prepare_process()
{
    if (!mkdtemp(folder))
        return false;
    std::atexit([] { std::filesystem::remove_all(folder); });
    std::snprintf(cconfig.home_path, sizeof cconfig.home_path, "%s/home/", folder);
    std::snprintf(cconfig.desktop_path, sizeof cconfig.desktop_path, "%s/desktop", folder);
    kesh_mkdir(cconfig.home_path);
    return std::freopen("/dev/null", "w", stdout) != nullptr;
}

// The console's own folders (carts, cart data) in the temporary folder too.
void point_console_folders()
{
    std::snprintf(pcart.root_path, sizeof pcart.root_path, "%s/home/", folder);
    std::snprintf(prun.cdata_path, sizeof prun.cdata_path, "%s/home/", folder);
}

// Budgets from 32 cycles up to about 130000, a frame's at 60 fps.
int frame_budget(uint8_t base, uint8_t step, int frame)
{
    return 32 + base * base * 2 + (frame * step) % 97;
}

// The run ends as the player's loop would end it: the program stopped,
// failed, finished, or asked for another run, a load or a reset.
bool still_running()
{
    return pstate.machine_mode == MACHINE_RUNNING && prun.pending_action == ACTION_NONE && pstate.reset_glitch == 0 &&
           !kesh_quit;
}

void end_run()
{
    close_lua_machine();
    if (pstate.error_text) {
        kesh_fclose(pstate.error_text);
        pstate.error_text = nullptr;
    }
    // printh(text, "@clip") keeps its text here.
    kesh_free(prun.clipboard_text);
    prun.clipboard_text = nullptr;
    voleta_destroy_console_state();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = prepare_process();
    if (!ready || size < 2)
        return 0;
    std::string code(reinterpret_cast<const char *>(data + 2), size - 2);
    code.resize(code.find('\0') == std::string::npos ? code.size() : code.find('\0'));

    if (voleta_create_console_state() != 0)
        return 0;
    voleta_reset_editor_state();
    voleta_reset_cart_state();
    voleta_reset_run_state();
    kesh_quit = 0;
    pstate.headless_run = 1;
    point_console_folders();
    reset_lua_machine();
    prun.fps = pstate.target_fps = 30;
    run_program(code.c_str(), 0);
    for (int frame = 0; frame < MAX_FRAMES && still_running(); frame++) {
        prun.cart_ticks += 2;
        run_slice_with_budget(frame_budget(data[0], data[1], frame));
    }
    end_run();
    return 0;
}
