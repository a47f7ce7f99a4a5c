// The GUI element manager. The pool stays empty until the code-text field
// needs it, so the pass has nothing to do.
#include "framework/gui.h"

void kesh_gui_init()
{
}

void kesh_gui_exit()
{
}

void kesh_process_gui()
{
}
