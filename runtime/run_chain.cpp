// The run chain and the rate limits of the cart's requests.
#include "runtime/run_chain.h"

#include <cstdio>
#include <cstring>

#include "cart/cstore.h"
#include "cart/files.h"
#include "cart/state.h"
#include "console/state.h"
#include "framework/kesh.h"
#include "framework/platform/fetch.h"
#include "framework/platform/p_common.h"
#include "runtime/api_stat.h"
#include "runtime/printh_log.h"
#include "runtime/state.h"

// Keeps a stack of breadcrumbs with its top at index run_chain_items - 1, plus the rate-limit
// bookkeeping. add_run_chain_item pushes a record with the current pcart.run_param, and the
// getters read the top. follow_current_breadcrumb pops the top record and loads its cart for a run
// with the saved parameter. reset_rate_limits_at clears the cstore and printh limits and
// folder_open_count each time more than a minute has passed, and count_folder_open checks openings
// against that count.
RunChainItem run_chain_item[512];
int32_t run_chain_items;
int32_t folder_open_count;

namespace {

// Copies at most size - 1 bytes and ends the copy.
void copy_cut(char *out, size_t size, const char *text)
{
    // strnlen stops at size - 1, so text need not end within size. With size 32, at most 31 bytes
    // are copied and out[31] ends the copy.
    size_t n = strnlen(text, size - 1);
    std::memcpy(out, text, n);
    out[n] = 0;
}

RunChainItem *last_item()
{
    return run_chain_items > 0 ? &run_chain_item[run_chain_items - 1] : nullptr;
}

// Until the first reset call there is no reference time, and that first call only records it.
bool rate_limits_recorded;
int last_rate_limit_reset_t;

}  // namespace

void add_run_chain_item(const char *file, const char *label, int pending)
{
    // RUN_CHAIN_MAX is 511, so index 511 of the 512-entry array is never filled. A push onto a
    // full chain is dropped without notice.
    if (run_chain_items >= RUN_CHAIN_MAX)
        return;
    RunChainItem &item = run_chain_item[run_chain_items++];
    copy_cut(item.file, sizeof item.file, file);
    copy_cut(item.label, sizeof item.label, label);
    // The parameter is the current run's, not a value passed in.
    copy_cut(item.param, sizeof pcart.run_param, pcart.run_param);
    item.pending = pending;
}

void reset_run_chain()
{
    run_chain_items = 0;
    devkit_notice_shown = 0;
}

int pop_run_chain()
{
    if (run_chain_items > 0)
        run_chain_items--;
    return run_chain_items;
}

const char *get_run_chain_label()
{
    RunChainItem *item = last_item();
    return item ? item->label : nullptr;
}

const char *get_run_chain_filename()
{
    RunChainItem *item = last_item();
    return item ? item->file : nullptr;
}

const char *get_run_chain_param_str()
{
    RunChainItem *item = last_item();
    return item ? item->param : nullptr;
}

void run_chain_cancel_pending()
{
    RunChainItem *item = last_item();
    // Only a pending top record is dropped; a confirmed one stays.
    if (item && item->pending)
        run_chain_items--;
}

void run_chain_confirm_pending()
{
    if (RunChainItem *item = last_item())
        item->pending = 0;
}

void follow_current_breadcrumb()
{
    RunChainItem *item = last_item();
    if (!item)
        return;
    // The record's fields are copied first: loading may print, and the
    // record is dropped either way.
    char file[sizeof item->file], param[sizeof pcart.run_param];
    copy_cut(file, sizeof file, item->file);
    copy_cut(param, sizeof param, item->param);
    // The record is dropped before loading, so a failed load cannot leave it to be followed again.
    run_chain_items--;
    pstate.pause_state = PAUSE_MENU_CLOSED;
    if (load_working_cart(file) != 0) {
        kesh_debugf("could not load %s: %s\n", file, load_working_cart_failure());
        return;
    }
    prun.pending_action = ACTION_RUN;
    copy_cut(prun.next_run_param, sizeof pcart.run_param, param);
    pstate.load_pause_frames = 20;
}

const char *dealias(const char *word)
{
    if (!std::strcmp(word, "man"))
        return "help";
    if (!std::strcmp(word, "dir"))
        return "ls";
    return word;
}

void reset_rate_limits_at(int now_ms)
{
    if (!rate_limits_recorded) {
        rate_limits_recorded = true;
        last_rate_limit_reset_t = now_ms;
        return;
    }
    // The test is strictly greater. With the last reset at 1000, a call at 61000 does nothing and
    // a call at 61001 clears the limits.
    if (now_ms - last_rate_limit_reset_t > 60000) {
        clear_cstore_rate_limit();
        clear_printh_rate_limit();
        folder_open_count = 0;
        last_rate_limit_reset_t = now_ms;
    }
}

bool count_folder_open()
{
    // The post-increment compares the old count, so old counts 0 through 9 pass. The first 10
    // openings are allowed and the 11th is refused, and the count keeps growing on refusals.
    if (folder_open_count++ <= 9)
        return true;
    kesh_reap_launched();  // openers that have ended leave no zombie
    return false;
}

void reset_rate_limits()
{
    reset_rate_limits_at(kesh_get_time());
}
