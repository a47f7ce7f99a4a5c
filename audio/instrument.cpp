// Custom and wavetable instruments.
#include "audio/instrument.h"

void apply_inst_restart_rule(KeshMixChannel *, int)
{
}

void apply_meta_instrument(KeshMixChannel *, const int32_t *, KeshOscState *)
{
}
