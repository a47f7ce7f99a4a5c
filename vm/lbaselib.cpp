// The cart base library.
#include "vm/host.h"
#include "vm/lauxlib.h"
#include "vm/lstate.h"
#include "vm/lualib.h"

// ---- Sequences ----------------------------------------------------------------------

// t[to] := t[from], raw, for the table at index 1.
static void move_element(LuaState* L, int from, int to) { lua_rawmovei(L, 1, from, to); }

// Closes the gap at i of a sequence of n: i+1 .. n move down, t[n] := nil.
static void close_gap(LuaState* L, int i, int n)
{
    // Moves run upward from i, so each slot is read before it is overwritten: i 2 with n 4 gives
    // t[2]=t[3], t[3]=t[4], then t[4]=nil.
    for (int k = i; k < n; k++) move_element(L, k + 1, k);
    lua_pushnil(L);
    lua_rawseti(L, 1, n);
}

int tinsert(LuaState* L)
{
    int nargs = lua_gettop(L);
    // A missing value or a non-table returns nothing instead of raising.
    if (nargs < 2 || lua_type(L, 1) != LUA_TTABLE) return 0;
    int n = luaL_len(L, 1);
    if (nargs == 2) {
        // Two arguments append at n + 1; the value, which is the top, is the result.
        lua_pushvalue(L, 2);
        lua_rawseti(L, 1, n + 1);
        return 1;
    }
    lua_settop(L, 3);
    // A position that is not a number counts as 0; nil appends.
    int pos = lua_isnil(L, 3) ? n + 1 : lua_tointeger(L, 3);
    if (pos < 1 || pos > n + 1) luaL_argerror(L, 3, "position out of bounds");
    // Moves run downward so nothing is overwritten before it moves: n 3 with pos 2 moves t[3] to 4
    // and t[2] to 3, stores at 2 and charges 2.
    for (int k = n + 1; k > pos; k--) move_element(L, k - 1, k);
    lua_pushvalue(L, 2);
    lua_rawseti(L, 1, pos);
    vm_host.spend_cpu(n + 1 - pos);
    // Leaves the inserted value on the top as the result.
    lua_settop(L, 2);
    return 1;
}

int tremove(LuaState* L)
{
    if (lua_type(L, 1) != LUA_TTABLE) return 0;
    int n = luaL_len(L, 1);
    // The position defaults to the last element; a non-number reads as 0 and gives no result.
    int pos = lua_gettop(L) >= 2 ? lua_tointeger(L, 2) : n;
    // Out of range, which includes any position in an empty table, returns no results.
    if (pos < 1 || pos > n) return 0;
    vm_host.spend_cpu(n - pos);
    lua_rawgeti(L, 1, pos);   // the result, below the moves
    close_gap(L, pos, n);
    return 1;
}

int tdel(LuaState* L)
{
    if (lua_gettop(L) < 2 || lua_type(L, 1) != LUA_TTABLE) return 0;
    lua_settop(L, 2);
    int n = luaL_len(L, 1);
    // The full length is charged up front, whether a match comes early, late or not at all.
    vm_host.spend_cpu(n);
    for (int i = 1; i <= n; i++) {
        lua_rawgeti(L, 1, i);
        // lua_compare honours __eq, unlike a raw comparison.
        if (lua_compare(L, -1, 2, LUA_OPEQ)) {
            // Only the first match is removed; its value is left on the top as the result.
            close_gap(L, i, n);
            return 1;
        }
        lua_pop(L, 1);
    }
    return 0;
}

int tcount(LuaState* L)
{
    int nargs = lua_gettop(L);
    if (nargs < 1 || lua_type(L, 1) != LUA_TTABLE) return 0;
    int n = luaL_len(L, 1);
    if (nargs == 1) {
        vm_host.spend_cpu(0);
        lua_pushinteger(L, n);
        return 1;
    }
    lua_settop(L, 2);
    // A negative length is charged as 0.
    vm_host.spend_cpu(n > 0 ? n : 0);
    int found = 0;
    for (int i = 1; i <= n; i++) {
        lua_rawgeti(L, 1, i);
        // lua_compare gives 1 for equal values, so it is added directly.
        found += lua_compare(L, -1, 2, LUA_OPEQ);
        lua_pop(L, 1);
    }
    lua_pushinteger(L, found);
    return 1;
}

int pack(LuaState* L)
{
    int n = lua_gettop(L);
    // Preallocates n array slots and one hash slot for "n".
    lua_createtable(L, n, 1);
    // The table moves below the arguments, which now sit at 2 to n + 1.
    lua_insert(L, 1);
    // Each rawseti pops the top, so counting down stores argument i, at index i + 1, into slot i.
    for (int i = n; i >= 1; i--) lua_rawseti(L, 1, i);
    lua_pushinteger(L, n);
    lua_setfield(L, 1, "n");
    vm_host.spend_cpu(2 * n);
    return 1;
}

int unpack(LuaState* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    int i = luaL_optinteger(L, 2, 1);
    // j defaults to the length, with __len honoured; an explicit j can go past it.
    int j = lua_isnoneornil(L, 3) ? luaL_len(L, 1) : luaL_checkinteger(L, 3);
    // An empty range returns nothing.
    if (i > j) return 0;
    int n = j - i + 1;
    if (!lua_checkstack(L, n)) luaL_error(L, "too many results to unpack");
    vm_host.spend_cpu(2 * n);
    for (int k = i; k <= j; k++) lua_rawgeti(L, 1, k);
    return n;
}

// ---- Arguments and iteration ---------------------------------------------------

int luaB_select(LuaState* L)
{
    int n = lua_gettop(L);
    if (lua_type(L, 1) == LUA_TSTRING && *lua_tostring(L, 1) == '#') {
        lua_pushinteger(L, n - 1);
        return 1;
    }
    int i = luaL_checkinteger(L, 1);
    // Negative values count from the end: select(-1, a, b) has n 3 and i 2, so it returns n - i =
    // 1 value, b. An i past n clamps to n, which gives no values.
    if (i < 0) i = n + i;
    else if (i > n) i = n;
    // 0, or a negative count that reaches before the first argument, is out of range.
    luaL_argcheck(L, i >= 1, 1, "index out of range");
    // Returns the top n - i values, which are the arguments after position i.
    return n - i;
}

int luaB_next(LuaState* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    // A missing key slot becomes nil, which starts the traversal.
    lua_settop(L, 2);   // nil starts the traversal
    // The end of the traversal returns a single nil.
    if (lua_next(L, 1)) return 2;
    lua_pushnil(L);
    return 1;
}

int ipairsaux(LuaState* L)
{
    // Only a true number continues from a position; a numeric string does not.
    int i = lua_type(L, 2) == LUA_TNUMBER ? lua_tointeger(L, 2) + 1 : 1;
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_pushinteger(L, i);
    lua_rawgeti(L, 1, i);
    // A nil value ends the loop with a single nil.
    if (!lua_isnil(L, -1)) return 2;
    lua_pushnil(L);
    return 1;
}

// The iteration triple of v: its metatable's field event called with v, or
// iter, v and the start value.
static int pairsmeta(LuaState* L, const char* event, bool from_zero, LuaCFunction iter)
{
    // The metamethod receives only v, and its three results replace the default triple.
    if (luaL_getmetafield(L, 1, event)) {
        lua_pushvalue(L, 1);
        lua_call(L, 1, 3);
        return 3;
    }
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_pushcfunction(L, iter);
    lua_pushvalue(L, 1);
    // ipairs starts from 0 so that its first step reads index 1; pairs starts from nil.
    if (from_zero) lua_pushinteger(L, 0);
    else lua_pushnil(L);
    return 3;
}

int luaB_pairs(LuaState* L) { return pairsmeta(L, "__pairs", false, luaB_next); }

int luaB_ipairs(LuaState* L) { return pairsmeta(L, "__ipairs", true, ipairsaux); }

// ---- Metatables and raw access ---------------------------------------------------

int luaB_getmetatable(LuaState* L)
{
    luaL_checkany(L, 1);
    if (!lua_getmetatable(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    luaL_getmetafield(L, 1, "__metatable");   // replaces the metatable when present
    return 1;
}

int luaB_setmetatable(LuaState* L)
{
    int t = lua_type(L, 2);
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_argcheck(L, t == LUA_TNIL || t == LUA_TTABLE, 2, "nil or table expected");
    // A __metatable field protects the metatable from any change, including clearing it with nil.
    if (luaL_getmetafield(L, 1, "__metatable")) luaL_error(L, "cannot change a protected metatable");
    // Drops extra arguments so the new metatable is the top; lua_setmetatable pops it, which
    // leaves the table as the result.
    lua_settop(L, 2);
    lua_setmetatable(L, 1);
    return 1;
}

int luaB_rawequal(LuaState* L)
{
    luaL_checkany(L, 1);
    luaL_checkany(L, 2);
    lua_pushboolean(L, lua_rawequal(L, 1, 2));
    return 1;
}

int luaB_rawlen(LuaState* L)
{
    int t = lua_type(L, 1);
    luaL_argcheck(L, t == LUA_TTABLE || t == LUA_TSTRING, 1, "table or string expected");
    lua_pushinteger(L, (int)lua_rawlen(L, 1));
    return 1;
}

int luaB_rawget(LuaState* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checkany(L, 2);
    lua_settop(L, 2);
    lua_rawget(L, 1);
    return 1;
}

int luaB_rawset(LuaState* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checkany(L, 2);
    luaL_checkany(L, 3);
    lua_settop(L, 3);
    lua_rawset(L, 1);
    return 1;
}

// ---- Other functions ----------------------------------------------------------------

int luaB_assert(LuaState* L)
{
    // A true condition returns all the arguments, the condition included.
    if (lua_toboolean(L, 1)) return lua_gettop(L);
    // The host receives the message before the error is raised.
    if (lua_gettop(L) < 2) vm_host.assert_message("");
    else if (lua_isstring(L, 2) || lua_isnil(L, 2)) vm_host.assert_message(lua_tostring(L, 2));
    else {
        // A message that is no text fails as Lua's argument check words it;
        // the report shows that as the assertion's message.
        const char* why = lua_pushfstring(L, "bad argument #2 to 'assert' (string expected, got %s)",
                                          luaL_typename(L, 2));
        vm_host.assert_message(why);
        luaL_error(L, "%s", why);
    }
    // The default text is used when argument 2 is none or nil.
    luaL_error(L, "%s", luaL_optstring(L, 2, "assertion failed!"));
}

int luaB_tostring(LuaState* L)
{
    luaL_checkany(L, 1);
    luaL_tolstring(L, 1, nullptr);
    return 1;
}

int luaB_type(LuaState* L)
{
    luaL_checkany(L, 1);
    lua_pushstring(L, luaL_typename(L, 1));
    return 1;
}

// ---- Coroutines ---------------------------------------------------------------------

static LuaState* getco(LuaState* L)
{
    LuaState* co = lua_tothread(L, 1);
    if (!co) luaL_argerror(L, 1, "coroutine expected");
    return co;
}

int luaB_cocreate(LuaState* L)
{
    luaL_checktype(L, 1, LUA_TFUNCTION);
    // The new thread is pushed on L and becomes the result.
    LuaState* co = lua_newthread(L);
    lua_pushvalue(L, 1);
    // The function becomes the only value on the new thread's stack, and it is what the first
    // resume runs.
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
    // A finished thread has status OK and an empty stack; one that has not started still holds its
    // function.
    if (lua_status(co) == LUA_OK && lua_gettop(co) == 0) {
        lua_pushstring(L, "corolib: cannot resume dead coroutine");
        return -1;
    }
    lua_xmove(L, co, narg);
    int status = lua_resume(co, L, narg);
    if (status == LUA_OK || status == LUA_YIELD) {
        int nres = lua_gettop(co);
        // One extra slot is kept for the boolean that luaB_coresume puts in front.
        if (!lua_checkstack(L, nres + 1)) {
            // The results are dropped from co before the error is reported.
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
        // false goes below the error value.
        lua_insert(L, -2);
        return 2;
    }
    lua_pushboolean(L, 1);
    // true goes below the r results.
    lua_insert(L, -(r + 1));
    return r + 1;
}

int luaB_costatus(LuaState* L)
{
    LuaState* co = getco(L);
    const char* s;
    // The checks run in order: the calling thread itself, a yield, an error status, and then an OK
    // thread that is inside a call (it resumed another one), has a body waiting, or has finished.
    if (L == co) s = "running";
    else if (lua_status(co) == LUA_YIELD) s = "suspended";
    else if (lua_status(co) != LUA_OK) s = "dead";
    else if (co->ci != &co->base_ci) s = "normal";   // it resumed another one
    else if (lua_gettop(co) > 0) s = "suspended";    // not started
    else s = "dead";
    lua_pushstring(L, s);
    return 1;
}

// ---- Traceback ------------------------------------------------------------------------

int db_traceback(LuaState* L)
{
    int arg = 0;
    LuaState* L1 = L;
    if (lua_type(L, 1) == LUA_TTHREAD) {
        arg = 1;
        L1 = lua_tothread(L, 1);
    }
    const char* msg = lua_tostring(L, arg + 1);
    if (!msg && !lua_isnoneornil(L, arg + 1)) {
        lua_pushvalue(L, arg + 1);   // not a message: it comes back as it is
        return 1;
    }
    // Level 1 on the running thread skips this function itself; another thread starts at 0.
    int level = luaL_optinteger(L, arg + 2, L == L1 ? 1 : 0);
    luaL_traceback(L, L1, msg, level);
    return 1;
}
