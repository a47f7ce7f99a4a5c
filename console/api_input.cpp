// Input, sound and pause-menu API. Stand-ins until buttons, sound and the
// pause menu are bound: they return no result.

#include "console/api_bindings.h"

int vt_btn(LuaState *)
{
    return 0;
}

int vt_btnp(LuaState *)
{
    return 0;
}

int vt_sfx(LuaState *)
{
    return 0;
}

int vt_music(LuaState *)
{
    return 0;
}

int vt_serial(LuaState *)
{
    return 0;
}

int vt_menuitem(LuaState *)
{
    return 0;
}

int vt_get_menu_item_selected(LuaState *)
{
    return 0;
}
