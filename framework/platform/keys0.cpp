// Keyboard state.
#include "framework/platform/keys0.h"

void kesh_keys_init()
{
}

void kesh_keys_exit()
{
}
