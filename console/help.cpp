// The console's built-in manual (stand-ins until the pages are built).
#include "console/help.h"

void print_help_topic(const char *)
{
}

int do_cls(int)
{
    return 1;
}

void draw_help_tip()
{
}
