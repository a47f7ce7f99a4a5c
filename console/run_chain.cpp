// The run chain and the performance monitor (stand-ins).
#include "console/run_chain.h"

#include "console/stand_in.h"

void reset_rate_limits()
{
    voleta_stand_in_called("reset_rate_limits");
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
