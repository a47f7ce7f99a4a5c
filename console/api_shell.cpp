// Shell commands bound into the API. Stand-ins until the commands are
// built: they return no result.

#include "console/api_bindings.h"

int vt_folder(LuaState *)
{
    return 0;
}

int vt_ls(LuaState *)
{
    return 0;
}

int vt_cd(LuaState *)
{
    return 0;
}

int vt_mkdir(LuaState *)
{
    return 0;
}

int vt_backup(LuaState *)
{
    return 0;
}

int vt_install_demos(LuaState *)
{
    return 0;
}

int vt_install_games(LuaState *)
{
    return 0;
}

int vt_keyconfig(LuaState *)
{
    return 0;
}

int vt_vantry(LuaState *)
{
    return 0;
}

int vt_save(LuaState *)
{
    return 0;
}

int vt_reboot(LuaState *)
{
    return 0;
}

int vt_shutdown(LuaState *)
{
    return 0;
}

int vt_info(LuaState *)
{
    return 0;
}

int vt_export(LuaState *)
{
    return 0;
}

int vt_import(LuaState *)
{
    return 0;
}

int vt_help(LuaState *)
{
    return 0;
}
