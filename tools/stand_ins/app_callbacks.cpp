// The application callbacks of a program that links the framework without
// being an application: its frame loop never runs, so they do nothing.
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
