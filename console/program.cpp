// Starting a run (stand-ins: no program runs yet).
#include "console/program.h"

#include "console/stand_in.h"

void run_cart()
{
    voleta_stand_in_called("run_cart");
}

void reset_lua_machine()
{
    voleta_stand_in_called("reset_lua_machine");
}
