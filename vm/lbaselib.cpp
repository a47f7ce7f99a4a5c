// The cart base library: coroutines.
#include "vm/lauxlib.h"
#include "vm/lstate.h"
#include "vm/lualib.h"

static LuaState* getco(LuaState* L)
{
    LuaState* co = lua_tothread(L, 1);
    if (!co) luaL_argerror(L, 1, "coroutine expected");
    return co;
}

int luaB_cocreate(LuaState* L)
{
    luaL_checktype(L, 1, LUA_TFUNCTION);
    LuaState* co = lua_newthread(L);
    lua_pushvalue(L, 1);
    lua_xmove(L, co, 1);
    return 1;
}

// Resumes co with narg values from L's top; the count of values co handed
// back (now on L's top), or -1 with the error value there.
static int auxresume(LuaState* L, LuaState* co, int narg)
{
    if (!lua_checkstack(co, narg)) {
        lua_pushstring(L, "corolib: too many arguments to resume");
        return -1;
    }
    if (lua_status(co) == LUA_OK && lua_gettop(co) == 0) {
        lua_pushstring(L, "corolib: cannot resume dead coroutine");
        return -1;
    }
    lua_xmove(L, co, narg);
    int status = lua_resume(co, L, narg);
    if (status == LUA_OK || status == LUA_YIELD) {
        int nres = lua_gettop(co);
        if (!lua_checkstack(L, nres + 1)) {
            lua_pop(co, nres);
            lua_pushstring(L, "corolib: too many results to resume");
            return -1;
        }
        lua_xmove(co, L, nres);
        return nres;
    }
    lua_xmove(co, L, 1);   // the error value
    return -1;
}

int luaB_coresume(LuaState* L)
{
    LuaState* co = getco(L);
    int r = auxresume(L, co, lua_gettop(L) - 1);
    if (r < 0) {
        lua_pushboolean(L, 0);
        lua_insert(L, -2);
        return 2;
    }
    lua_pushboolean(L, 1);
    lua_insert(L, -(r + 1));
    return r + 1;
}

int luaB_costatus(LuaState* L)
{
    LuaState* co = getco(L);
    const char* s;
    if (L == co) s = "running";
    else if (lua_status(co) == LUA_YIELD) s = "suspended";
    else if (lua_status(co) != LUA_OK) s = "dead";
    else if (co->ci != &co->base_ci) s = "normal";   // it resumed another one
    else if (lua_gettop(co) > 0) s = "suspended";    // not started
    else s = "dead";
    lua_pushstring(L, s);
    return 1;
}
