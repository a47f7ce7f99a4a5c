// The run chain and the performance monitor (stand-ins).
#include "console/run_chain.h"

#include "cart/cstore.h"
#include "console/stand_in.h"
#include "framework/platform/p_common.h"

void reset_rate_limits()
{
    // The first call records the time; more than 60000 ms later the files
    // cstore wrote count as new again. (The printh and extcmd limits come
    // with the run chain.)
    static int recorded = -1;
    int now = kesh_get_time();
    if (recorded < 0) {
        recorded = now;
        return;
    }
    if (now - recorded > 60000) {
        clear_cstore_rate_limit();
        recorded = now;
    }
}

void record_resource_data()
{
    voleta_stand_in_called("record_resource_data");
}

void count_skipped_draw()
{
    voleta_stand_in_called("count_skipped_draw");
}

void draw_resource_data(KeshBitmap *)
{
    voleta_stand_in_called("draw_resource_data");
}

void draw_cpu_spinner(KeshBitmap *)
{
    voleta_stand_in_called("draw_cpu_spinner");
}

void run_config(const char *)
{
    voleta_stand_in_called("run_config");
}

const char *get_run_chain_label()
{
    return nullptr;
}

void follow_current_breadcrumb()
{
    voleta_stand_in_called("follow_current_breadcrumb");
}
