// The framework fonts and text drawing.
#include "framework/text.h"

void kesh_text_init()
{
}

void kesh_text_exit()
{
}
