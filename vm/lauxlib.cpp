// The auxiliary library: argument checks and errors for C functions.
#include "vm/lauxlib.h"

int luaL_argerror(LuaState* L, int narg, const char* extramsg)
{
    lua_pushfstring(L, "bad argument #%d (%s)", narg << 16, extramsg);
    lua_error(L);
}

void luaL_checktype(LuaState* L, int narg, int t)
{
    if (lua_type(L, narg) == t) return;
    const char* msg = lua_pushfstring(L, "%s expected, got %s", lua_typename(L, t),
                                      lua_typename(L, lua_type(L, narg)));
    luaL_argerror(L, narg, msg);
}
