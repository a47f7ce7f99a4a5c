// The editors' leftovers.
#include "console/editor.h"

#include "console/state.h"

void init_editor_state()
{
    pstate.selected_sprite = 1;
    pstate.sprite_view_x = 8;
    pstate.current_tab = 0;
}

// The parameter is unnamed because nothing reads it, while the signature stays as declared.
void set_code_tab(int)
{
}

void map_deselect()
{
}
