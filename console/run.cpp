// The machine's cycle charge, which the VM and the cart API call; the
// runner itself is the runtime's.
#include "console/run.h"

#include "console/state.h"
#include "vm/lua.h"

void spend_cpu(int n)
{
    if (n < 0)
        return;
    if (n == 0)
        n = 1;
    pstate.api_cycles += 2 * n;
    lua_add_cpu_cycles(2 * n);
}
