// Metamethod events and type names.
#include "vm/ltm.h"

#include "vm/lgc.h"
#include "vm/lstate.h"
#include "vm/lstring.h"
#include "vm/ltable.h"

// Indexed by tag + 1, so tag -1 reads "no value"; light userdata (2) and full userdata (7) both
// print as "userdata".
const char* const luaT_typenames_[LUA_TOTALTAGS] = {
    "no value", "nil", "boolean", "userdata", "number", "string",
    "table", "function", "userdata", "thread", "proto", "upval",
};

// Must follow the order of LuaTMS, since luaT_init stores event_names[i] as tmname[i].
static const char* const event_names[TM_N] = {
    "__index", "__newindex", "__gc", "__mode", "__len", "__eq",
    "__add", "__sub", "__mul", "__div", "__mod", "__pow",
    "__and", "__or", "__xor", "__shl", "__shr", "__lshr", "__rotl", "__rotr",
    "__not", "__idiv", "__peek", "__peek2", "__peek4",
    "__unm", "__lt", "__le", "__concat", "__call",
};

void luaT_init(LuaState* L)
{
    for (int i = 0; i < TM_N; i++) {
        G(L)->tmname[i] = luaS_new(L, event_names[i]);
        // Fixing keeps the collector from freeing these names while tmname holds them for the VM's
        // life.
        luaS_fix(G(L)->tmname[i]);
    }
}

const LuaValue* luaT_gettm(LuaTable* events, LuaTMS event, LuaString* ename)
{
    const LuaValue* tm = luaH_getstr(events, ename);
    if (ttisnil(tm)) {
        // Only events 0..5 (TM_INDEX..TM_EQ) cache absence. For example, a missing __index sets
        // bit 0, and luaT_fasttm then skips the lookup.
        if (event <= TM_EQ) events->flags |= (uint8_t)(1u << event);
        return nullptr;
    }
    return tm;
}

const LuaValue* luaT_gettmbyobj(LuaState* L, const LuaValue* o, LuaTMS event)
{
    LuaTable* mt;
    switch (ttypenv(o)) {
    case LUA_TTABLE: mt = hvalue(o)->metatable; break;
    case LUA_TUSERDATA: mt = rawuvalue(o)->metatable; break;
    // Values other than tables and full userdata use one shared metatable per basic type.
    default: mt = G(L)->mt[ttypenv(o)];
    }
    return mt ? luaH_getstr(mt, G(L)->tmname[event]) : luaO_nilobject();
}

const LuaValue* luaT_fasttm(LuaState* L, LuaTable* et, LuaTMS e)
{
    // A null et means no metatable at all.
    if (!et || (e <= TM_EQ && (et->flags & (1u << e)))) return nullptr;
    return luaT_gettm(et, e, G(L)->tmname[e]);
}
