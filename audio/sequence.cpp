// Music sequencing.
#include "audio/sequence.h"

#include "audio/mixer.h"

#include <climits>

void advance_sfx_channel(KeshMixChannel *ch)
{
    ch->sfx_pos++;
    // A negative count is unlimited; it must not wrap to positive.
    if (ch->ticks_left > INT32_MIN)
        ch->ticks_left--;
    ch->inst_tick++;
    ch->ticks_played++;
}
