// Virtual paths and dropped files (stand-ins).
#include "cart/paths.h"

#include "console/stand_in.h"

void handle_dropped_file()
{
    voleta_stand_in_called("handle_dropped_file");
}
