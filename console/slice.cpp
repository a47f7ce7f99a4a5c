// Frame slices (stand-ins: no program runs yet).
#include "console/slice.h"

#include "console/stand_in.h"

void run_slice()
{
    voleta_stand_in_called("run_slice");
}

void suspend_program()
{
    voleta_stand_in_called("suspend_program");
}

int32_t get_cpu_cycles_since_flip(int flag)
{
    return voleta_stand_in_called("get_cpu_cycles_since_flip", flag);
}
