// The console state: creating and freeing the console's memory, displays and
// banks; destroying a cart record, which silences it first.
#include "console/state.h"

#include <cstring>

#include "audio/control.h"
#include "audio/mixer.h"
#include "console/block.h"
#include "console/mem.h"
#include "console/print.h"
#include "console/run.h"
#include "record/disk.h"
#include "vm/host.h"

VoletaState pstate;

namespace {

// pstate, and the audio registers and music channel mask that the audio
// library keeps for the console.
void zero_console_state()
{
    memset(&pstate, 0, sizeof pstate);
    memset(audio_regs, 0, sizeof audio_regs);
    music_channel_mask = 0;
}

}  // namespace

int voleta_create_console_state()
{
    // The VM's cycle charges and memory operators act on this machine.
    vm_host.spend_cpu = spend_cpu;
    vm_host.peek_1 = voleta_peek_1;
    vm_host.peek_2 = voleta_peek_2;
    vm_host.peek_4 = voleta_peek_4;
    zero_console_state();
    bool ok = (pstate.ram_cart = kesh_create_voleta_cart()) != nullptr;
    for (int i = 0; i < 4; i++) {
        ok = ok && (pstate.displays[i] = kesh_create_bitmap(128, 128, 8)) != nullptr;
        ok = ok && (pstate.vbank_bitmap[i] = kesh_create_bitmap(128, 128, 8)) != nullptr;
    }
    kesh_destroy_voleta_cart(pitem[0].cart);
    ok = ok && (pitem[0].cart = kesh_create_voleta_cart()) != nullptr;
    if (!ok) {
        voleta_destroy_console_state();
        return 1;
    }
    pstate.draw_target = pstate.displays[0];
    pstate.print_line_height = 6;
    update_mem_section_formats();
    return 0;
}

void voleta_destroy_console_state()
{
    destroy_print_buffer();  // a paused print draws into a display
    kesh_destroy_voleta_cart(pitem[0].cart);
    pitem[0].cart = nullptr;
    kesh_destroy_voleta_cart(pstate.ram_cart);
    for (int i = 0; i < 4; i++) {
        kesh_destroy_bitmap(pstate.displays[i]);
        kesh_destroy_bitmap(pstate.vbank_bitmap[i]);
    }
    zero_console_state();
}

void kesh_destroy_voleta_cart(VoletaCart *cart)
{
    if (!cart)
        return;
    bool console_own = cart == pstate.ram_cart;
    // The mixer reads sfx and music from the record: silence it before any
    // of the record goes.
    kesh_stop_voleta_song(cart);
    for (VoletaSfx &sfx : cart->sfx)
        kesh_stop_sfx(&sfx);
    kesh_free_voleta_cart(cart);
    if (console_own)
        pstate.ram_cart = nullptr;
}
