// Running a cart. So far only the cycle charge that the VM and the cart
// API call; the runner itself comes with the cart API.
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
