// The run chain, the config command and the performance monitor.
//
// Stand-ins until they are built: the monitor records and draws nothing.
#pragma once

struct KeshBitmap;

// Called every update: renews the rate limits of the cart's requests.
void reset_rate_limits();
// Stores the current performance sample and moves to the next.
void record_resource_data();
// Counts a skipped draw in the current performance sample.
void count_skipped_draw();
// The monitor and the CPU spinner, drawn onto the back page.
void draw_resource_data(KeshBitmap *page);
void draw_cpu_spinner(KeshBitmap *page);
// The config command on its argument text: nothing yet.
void run_config(const char *args);
// The label of the chain's last record; null while the chain is empty
// (always, until the chain is built).
const char *get_run_chain_label();
// Goes back to the chain's previous cart; nothing while the chain is empty
// (always, until the chain is built).
void follow_current_breadcrumb();
