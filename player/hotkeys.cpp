// Hotkeys and capture keys (stand-ins).
#include "player/hotkeys.h"

#include "audio/audio.h"
#include "console/stand_in.h"
#include "console/state.h"
#include "framework/disk.h"
#include "player/pause_menu.h"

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

void toggle_mute()
{
    if (cconfig.sound_volume != 0)
        kesh_set_sound_volume(0);
    else
        kesh_set_sound_volume(app.volume ? app.volume : 256);
    kesh_set_music_volume(256);
    build_paused_menu();
}
