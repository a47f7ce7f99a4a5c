// The recorder of calls to stand-ins.
#include "console/stand_in.h"

int (*voleta_stand_in_hook)(const char *name, int a, int b);

int voleta_stand_in_called(const char *name, int a, int b)
{
    return voleta_stand_in_hook ? voleta_stand_in_hook(name, a, b) : 0;
}
