// Download completion: the shell's step while a download runs, which times
// it out, cancels it, and installs a fetched cart or follows an .nfo file
// to the cart it names.
#include "console/buttons.h"
#include "player/download.h"

#include "cart/files.h"
#include "cart/png.h"
#include "cart/working.h"
#include "console/console_print.h"
#include "console/messages.h"
#include "console/state.h"
#include "framework/disk.h"
#include "framework/platform/keys0.h"
#include "framework/platform/p_common.h"
#include "framework/stable.h"
#include "framework/string.h"
#include "player/state.h"
#include "player/vantry_data.h"
#include "record/disk.h"
#include "runtime/program.h"
#include "runtime/run_chain.h"
#include "runtime/state.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int MESSAGE_MS = 1500;

// Console lines only while no cart runs.
void say(const char *text)
{
    if (!pstate.cart_running)
        voleta_print_2(text, 0, 0);
}

// A message while a cart runs, a console line otherwise.
void report(const char *text)
{
    if (pstate.cart_running)
        show_message(text, MESSAGE_MS);
    else
        voleta_print_2(text, 0, 0);
}

// A loaded forum cart: its lines, or (a cart asked for it) a run after 20
// held frames.
void loaded(const char *lid, int code_length)
{
    if (!pstate.cart_running || pstate.headless_run) {
        voleta_print_2("downloading.. ok", 0, 0);
        voleta_print_col(app.fetch_title, 14);
        char line[256];
        std::snprintf(line, sizeof line, "loaded #%s (%d chars)", lid, code_length);
        voleta_print_col(line, 6);
    } else {
        run_chain_confirm_pending();
        prun.pending_action = ACTION_RUN;
        pstate.load_pause_frames = 20;
    }
}

void install_fetched_cart(const char *target)
{
    PngCartLoad load;
    VoletaCart *cart = load_voleta_cart_png(target, &load);
    if (!cart) {
        static const char *const reasons[] = {
            nullptr, "could not connect to bbs", "could not load", "future version. please update!",
            "cartridge data is corrupted", "wrong size for a voleta cart"};
        int status = load.status;
        prun.load_status = -10 - status;
        if (status >= 1 && status <= 5)
            show_message(reasons[status], MESSAGE_MS);
        return;
    }
    int code_length = cart->code ? (int)std::strlen(cart->code) : 0;
    prepare_loaded_cart(cart, target);
    prun.load_status = 6;
    loaded(get_lid_from_filename(target), code_length);
}

// The permanent name of a temporary .nfo: "temp-" taken out of the file
// name only.
std::string permanent_nfo_name(const char *target)
{
    std::string path = target;
    size_t name = path.find_last_of('/');
    name = name == std::string::npos ? 0 : name + 1;
    size_t at = path.find("temp-", name);
    if (at != std::string::npos)
        path.erase(at, 5);
    return path;
}

bool valid_lid(const char *lid)
{
    return std::strlen(lid) > 1 && vantry_valid_id(lid);
}

// After a finished fetch: the .nfo of a cart asked for, or (fetched 0)
// the one of an earlier fetch.
void follow_nfo(const char *target, bool fetched)
{
    KeshStable *nfo = fetched ? kesh_load_stable_config(target) : nullptr;
    if (nfo && valid_lid(kesh_sts(nfo, "lid", 0))) {
        kesh_copy_file(target, permanent_nfo_name(target).c_str());
    } else if (!(nfo && !std::strcmp(kesh_sts(nfo, "catsub", 0), "0"))) {
        // The earlier fetch's table when there is one, else this one.
        if (KeshStable *earlier = kesh_load_stable_config(permanent_nfo_name(target).c_str())) {
            kesh_destroy_stable(nfo);
            nfo = earlier;
        }
    }
    if (!nfo) {
        say("could not connect to bbs");
        run_chain_cancel_pending();
        prun.load_status = -3;
        return;
    }
    std::string lid = kesh_sts(nfo, "lid", 0);
    if (!valid_lid(lid.c_str())) {
        if (std::strcmp(kesh_sts(nfo, "catsub", 0), "0") != 0) {
            report("could not fetch cart");
            prun.load_status = -2;
        } else {
            say("could not find cart");
            prun.load_status = -1;
        }
        run_chain_cancel_pending();
        pstate.load_pause_frames = 0;
    } else {
        std::string cached = get_bbs_cart_filename(lid.c_str());
        bool in_cache = cached[0] && !load_working_cart(cached.c_str());
        set_running_item_from_nfo(nfo);
        std::snprintf(app.fetch_title, sizeof app.fetch_title, "%s", kesh_sts(nfo, "title", 0));
        sanitise_title_string(app.fetch_title);
        if (!in_cache) {
            download_bbs_cart(lid.c_str());
        } else {
            prun.load_status = 5;
            VoletaCart *cart = pitem[0].cart;
            loaded(lid.c_str(), cart && cart->code ? (int)std::strlen(cart->code) : 0);
        }
    }
    kesh_destroy_stable(nfo);
    app.busy_frames = 0;
}

}  // namespace

void update_load_download()
{
    int32_t state = std::atomic_ref<int32_t>(prun.download_state).load();
    if (state == DOWNLOAD_IDLE)
        return;
    if (state == DOWNLOAD_RUNNING && kesh_get_time() > app.download_start_ms + 1000 * cconfig.timeout) {
        cancel_download(nullptr);
        run_chain_cancel_pending();
        say("download timed out");
        if (prun.download_state == DOWNLOAD_IDLE)
            return;
    }
    if (keshkey[SCANCODE_ESCAPE] || (pstate.cart_running && pstate.button_state[0][BUTTON_PAUSE])) {
        cancel_download(nullptr);
        run_chain_cancel_pending();
        if (!pstate.cart_running) {
            say("downloading.. cancelled");
        } else {
            pstate.button_state[0][BUTTON_PAUSE] = 0;
            pstate.button_blocked[0][BUTTON_PAUSE] = 1;
        }
        return;
    }
    const char *target = app.download_target;
    bool nfo = kesh_strcasestr(target, ".nfo");
    if (state == DOWNLOAD_DONE) {
        end_download();
        int purpose = app.download_purpose;
        if (!nfo || purpose < 0 || purpose > 2)
            install_fetched_cart(target);
        else if (purpose == 1)
            check_cart_update_nfo(target);
        else if (purpose == 2)
            mend_local_bbs_favourite_from_nfo(target);
        else
            follow_nfo(target, true);
    } else if (state == DOWNLOAD_FAILED) {
        end_download();
        prun.load_status = -3;
        // A cart fetched once still loads from the cache.
        if (nfo && app.download_purpose == 0) {
            follow_nfo(target, false);
            return;
        }
        run_chain_cancel_pending();
        report("download failed");
    }
}
