// The boot sequence (stand-ins: nothing boots yet).
#include "player/boot.h"

#include "console/stand_in.h"

void boot_init()
{
    voleta_stand_in_called("boot_init");
}

void move_boot()
{
    voleta_stand_in_called("move_boot");
}

void reboot_machine()
{
    voleta_stand_in_called("reboot_machine");
}
