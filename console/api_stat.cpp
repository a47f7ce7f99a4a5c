// The system status query stat. A stand-in until its table is built: it
// charges 16 and answers the frame rates (7, 8) and the number of displays
// (11), 0 otherwise.

#include "console/api_bindings.h"

#include "console/api_args.h"
#include "console/gfx_display.h"
#include "vm/host.h"
#include "console/state.h"

int vt_stat(LuaState *L)
{
    spend_cpu(16);
    int n = api_given(L, 1) ? api_int(L, 1) : 1;
    switch (n) {
    case 7: api_push_int(L, pstate.fps); return 1;
    case 8: api_push_int(L, pstate.target_fps); return 1;
    case 11: api_push_int(L, get_number_of_displays()); return 1;
    default: api_push_int(L, 0); return 1;
    }
}
