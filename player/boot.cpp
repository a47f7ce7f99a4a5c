// The boot sequence (stand-ins: nothing boots yet; the machine stays
// stopped in the reset draw state).
#include "player/boot.h"

#include "console/mem.h"
#include "console/registers.h"
#include "console/stand_in.h"
#include "console/state.h"

void boot_init()
{
    // The draw state a machine starts with, so that the stopped screen shows.
    for (int i = 0; i < 128; i++)
        voleta_poke(&pstate, pstate.ram_cart, 0x5F00 + i, initial_state[i]);
    // The extended-palette glitch may show again after a boot.
    app.extpal_glitch_ms = 0;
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
