// Run bookkeeping: the run chain of breadcrumbs, the config command, the
// performance monitor and busy spinner, and the once-a-minute reset of the
// rate limits of printh, cstore and extcmd.
#pragma once

#include <cstdint>

struct KeshBitmap;

// One breadcrumb: the cart to go back to (the whole cart_file), its label
// (at most 31 characters), the parameter string of the run that pushed it,
// and whether it waits for a download to be confirmed.
struct RunChainItem {
    char file[1024];
    char label[32];
    char param[1028];
    int32_t pending;
};

constexpr int RUN_CHAIN_MAX = 511;
extern RunChainItem run_chain_item[512];
extern int32_t run_chain_items;

// Pushes a record with the current run_param; nothing when 511 are in use.
void add_run_chain_item(const char *file, const char *label, int pending);
// Empties the chain and clears devkit_notice_shown.
void reset_run_chain();
// Drops the last record; returns the new count. The player itself never calls it.
int pop_run_chain();
// The last record's label, file name and parameter; null when empty.
const char *get_run_chain_label();
const char *get_run_chain_filename();
const char *get_run_chain_param_str();
// Drops the last record when it is pending / clears its pending flag.
void run_chain_cancel_pending();
void run_chain_confirm_pending();
// Goes back to the last record's cart: loads it, requests a run with the
// record's parameter, holds the cart 20 frames and drops the record. A cart
// that fails to load is logged and its record dropped, with no run. The
// pause menu closes either way; nothing happens while the chain is empty.
void follow_current_breadcrumb();

// The config command on its argument text (console lines).
void run_config(const char *args);
// "man" -> "help", "dir" -> "ls", any other word itself. The player itself never calls it.
const char *dealias(const char *word);

// One performance sample: memory in use (Fix16 KB), CPU of the frame and
// its API share (Fix16 fractions of a frame's budget), graph colour,
// skipped draws, frame accumulator, host frames per second, frame-rate
// event code.
struct PerfSample {
    int32_t memory, cpu, api_cpu, colour, skipped, accumulator, host_fps, event;
};
constexpr int PERF_SAMPLES = 64;
extern PerfSample perf_samples[PERF_SAMPLES];
extern int32_t perf_index;

// Stores the current performance sample and moves to the next.
void record_resource_data();
// Counts a skipped draw in the current performance sample.
void count_skipped_draw();
// The monitor (while a cart runs) and the busy spinner, onto the back page.
void draw_resource_data(KeshBitmap *page);
void draw_cpu_spinner(KeshBitmap *page);
// 1 when the spinner would show now (the conditions without the drawing).
int cpu_spinner_due();

// Times extcmd("folder") and folder() asked to open a folder since the
// last reset.
extern int32_t folder_open_count;
// Counts one more such opening: true while it is one of the first 10 since
// the last reset; else false, after reaping openers that have ended.
bool count_folder_open();
// Called every update: renews the rate limits once 60000 ms have passed
// since the last renewal (the first call records the time).
void reset_rate_limits();
// The same at a given clock reading (ms).
void reset_rate_limits_at(int now_ms);
