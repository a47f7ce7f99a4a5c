// Hotkeys and capture keys (stand-ins).
#include "player/hotkeys.h"

#include "console/stand_in.h"

void process_running_keypresses()
{
    voleta_stand_in_called("process_running_keypresses");
}

void process_volume_keys()
{
    voleta_stand_in_called("process_volume_keys");
}

void process_capture_keys()
{
    voleta_stand_in_called("process_capture_keys");
}
