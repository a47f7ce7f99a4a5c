// Download completion (stand-in).
#include "player/download.h"

#include "console/stand_in.h"

void update_load_download()
{
    voleta_stand_in_called("update_load_download");
}
