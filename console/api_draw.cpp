// Drawing API. Stand-ins until the drawing bindings are built: ordinary
// ones return no result, fast ones 0.

#include "console/api_bindings.h"

// The state is not read, and the 0 returned is the count of values pushed, so a script calling any
// binding here gets nothing back.
int vt_reset(LuaState *)
{
    return 0;
}

int vt_camera(LuaState *)
{
    return 0;
}

int vt_clip(LuaState *)
{
    return 0;
}

int vt_cls(LuaState *)
{
    return 0;
}

int vtf_pset(LuaState *)
{
    return 0;
}

int vtf_pget(LuaState *)
{
    return 0;
}

int vt_color(LuaState *)
{
    return 0;
}

// vt_stop calls this with stop's own arguments still on the stack, so whatever this prints is also
// stop's message.
int vt_print(LuaState *)
{
    return 0;
}

int vt_cursor(LuaState *)
{
    return 0;
}

int vt_spr(LuaState *)
{
    return 0;
}

int vt_sspr(LuaState *)
{
    return 0;
}

int vtf_rect(LuaState *)
{
    return 0;
}

int vtf_rectfill(LuaState *)
{
    return 0;
}

int vt_circ(LuaState *)
{
    return 0;
}

int vt_circfill(LuaState *)
{
    return 0;
}

int vt_oval(LuaState *)
{
    return 0;
}

int vt_ovalfill(LuaState *)
{
    return 0;
}

int vt_line(LuaState *)
{
    return 0;
}

int vt_tline(LuaState *)
{
    return 0;
}

int vt_pal(LuaState *)
{
    return 0;
}

int vt_palt(LuaState *)
{
    return 0;
}

int vt_fillp(LuaState *)
{
    return 0;
}

int vt_map(LuaState *)
{
    return 0;
}

int vt_mget(LuaState *)
{
    return 0;
}

int vt_mset(LuaState *)
{
    return 0;
}

int vt_fget(LuaState *)
{
    return 0;
}

int vt_fset(LuaState *)
{
    return 0;
}

int vt_sget(LuaState *)
{
    return 0;
}

int vt_sset(LuaState *)
{
    return 0;
}
