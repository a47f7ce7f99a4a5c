// Application callbacks that do nothing, for programs that link the
// framework without being an application (unit tests, benchmarks).
#include "framework/kesh.h"

void kesh_main_init(int, char **)
{
}

void kesh_main_update()
{
}

void kesh_main_draw()
{
}

void kesh_main_exit()
{
}
