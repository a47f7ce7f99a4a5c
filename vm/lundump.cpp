// Loading precompiled chunks: not built yet, so every such chunk is refused.
#include "vm/lundump.h"

#include "vm/ldo.h"

LuaLClosure* luaU_undump(LuaState* L, LuaZIO*, LuaMBuffer*, const char* name)
{
    luaO_pushfstring(L, "%s: precompiled chunks cannot be loaded", name);
    luaD_throw(L, LUA_ERRSYNTAX);
}
