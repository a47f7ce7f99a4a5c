// The auxiliary library: the layer over the C API that C functions use:
// argument checks with uniform messages, errors with a source position,
// string builders, loading, metatable and reference helpers.
//
// Every failure raises a Lua error through luaL_error or luaL_argerror, so
// its message starts with "chunk:line: " when the calling Lua function has
// line information.
#pragma once

#include <cstddef>

#include "vm/lua.h"

// Status of luaL_loadfilex for a file that cannot be opened or read.
constexpr int LUA_ERRFILE = LUA_ERRERR + 1;
// luaL_ref of nil, and a reference that is none.
constexpr int LUA_REFNIL = -1;
constexpr int LUA_NOREF = -2;
// Bytes of a LuaBuffer's inline area.
constexpr size_t LUAL_BUFFERSIZE = 8192;

// One entry of a list for luaL_setfuncs; a null name ends the list.
struct LuaReg {
    const char* name;
    LuaCFunction func;
};

// A string builder. The text starts in the inline area; beyond it, it moves
// into a full userdata (the box) that the buffer functions keep on the stack
// top between calls, so the VM's allocator and memory limit see it and an
// error leaves it to the collector.
struct LuaBuffer {
    char* b;         // the text: initb or the box
    size_t size;     // capacity of b
    size_t n;        // bytes in use
    LuaState* L;
    char initb[LUAL_BUFFERSIZE];
};

// ---- States -------------------------------------------------------------------

// A VM over the C library's allocator whose panic function prints "PANIC:
// unprotected error in call to Lua API (%s)" on standard error; null when
// the first allocation fails. The player itself never calls it.
LuaState* luaL_newstate();
// Raises "multiple Lua VMs detected" when L belongs to another build of the
// VM, "version mismatch: ..." when its version is not ver.
void luaL_checkversion_(LuaState* L, int ver);
inline void luaL_checkversion(LuaState* L) { luaL_checkversion_(L, 502); }

// ---- Arguments (narg counts from 1; "none" is above the stack top) --------------

// Raises "bad argument #narg to 'name' (extramsg)", the name coming from the
// call site or the global table; "calling 'name' on bad self (extramsg)" for
// the self of a method call; "bad argument #narg (extramsg)" outside a call.
[[noreturn]] int luaL_argerror(LuaState* L, int narg, const char* extramsg);
inline void luaL_argcheck(LuaState* L, bool cond, int narg, const char* extramsg)
{
    if (!cond) luaL_argerror(L, narg, extramsg);
}
// Raises "value expected" for none.
void luaL_checkany(LuaState* L, int narg);
// Raises "<t> expected, got <type>" unless argument narg has basic type t.
void luaL_checktype(LuaState* L, int narg, int t);
// The text of a string or number (converted in place); raises the type error.
const char* luaL_checklstring(LuaState* L, int narg, size_t* len);
// def (and its length) for none or nil, else as luaL_checklstring.
const char* luaL_optlstring(LuaState* L, int narg, const char* def, size_t* len);
inline const char* luaL_checkstring(LuaState* L, int narg) { return luaL_checklstring(L, narg, nullptr); }
inline const char* luaL_optstring(LuaState* L, int narg, const char* def)
{
    return luaL_optlstring(L, narg, def, nullptr);
}
// The raw Fix16 of a number or numeric string; raises the type error.
Fix16 luaL_checknumber(LuaState* L, int narg);
Fix16 luaL_optnumber(LuaState* L, int narg, Fix16 def);
// The integer part (the floor: -1.5 gives -2); raises the type error.
int luaL_checkinteger(LuaState* L, int narg);
int luaL_optinteger(LuaState* L, int narg, int def);
// The integer part as an unsigned 32-bit value (-1 gives 4294967295).
unsigned luaL_checkunsigned(LuaState* L, int narg);
unsigned luaL_optunsigned(LuaState* L, int narg, unsigned def);
// Index of the argument's text (def for none or nil) in the null-terminated
// list lst; raises "invalid option '%s'". The player itself never calls it.
int luaL_checkoption(LuaState* L, int narg, const char* def, const char* const lst[]);
// The block of a full userdata whose metatable is the registry's entry tname;
// test returns null otherwise, check raises the type error "<tname> expected".
void* luaL_testudata(LuaState* L, int narg, const char* tname);
void* luaL_checkudata(LuaState* L, int narg, const char* tname);
// Room for space more values (and 20 spare ones); raises "stack overflow
// (msg)", or "stack overflow" when msg is null.
void luaL_checkstack(LuaState* L, int space, const char* msg);
inline const char* luaL_typename(LuaState* L, int i) { return lua_typename(L, lua_type(L, i)); }

// ---- Errors and tracebacks ----------------------------------------------------

// Pushes "short_src:line: " of a level running a Lua function with line
// information, and stores the line in voleta_runtime_line; "" otherwise.
void luaL_where(LuaState* L, int level);
// Raises the formatted message (lua_pushfstring's directives) with the
// position of level 1 in front.
[[noreturn]] int luaL_error(LuaState* L, const char* fmt, ...);
// Pushes the traceback of thread L1 from level on, after msg and a newline
// when msg is not null.
void luaL_traceback(LuaState* L, LuaState* L1, const char* msg, int level);

// ---- Values ---------------------------------------------------------------------

// The length operator on a value (__len honoured), as its integer part;
// raises "object length is not a number".
int luaL_len(LuaState* L, int idx);
// Pushes the text of any value (__tostring honoured, called non-yieldably)
// and returns it; null when __tostring gave neither a string nor a number.
const char* luaL_tolstring(LuaState* L, int idx, size_t* len);
// Pushes the raw field of the value's metatable and returns 1; 0 (nothing
// pushed) when there is no such field.
int luaL_getmetafield(LuaState* L, int obj, const char* event);
// Calls the metatable's field with the value (one result, non-yieldably)
// and returns 1; 0 when there is no such field.
int luaL_callmeta(LuaState* L, int obj, const char* event);

// ---- Buffers ----------------------------------------------------------------------

void luaL_buffinit(LuaState* L, LuaBuffer* B);
// Room for sz more bytes at the returned address; raises "buffer too large".
char* luaL_prepbuffsize(LuaBuffer* B, size_t sz);
char* luaL_buffinitsize(LuaState* L, LuaBuffer* B, size_t sz);
void luaL_addlstring(LuaBuffer* B, const char* s, size_t l);
void luaL_addstring(LuaBuffer* B, const char* s);
// Appends the text of the value on the stack top (above the box) and pops it.
// The player itself never calls it.
void luaL_addvalue(LuaBuffer* B);
// Pushes the text and ends the buffer (the box is removed).
void luaL_pushresult(LuaBuffer* B);
void luaL_pushresultsize(LuaBuffer* B, size_t sz);
inline void luaL_addsize(LuaBuffer* B, size_t sz) { B->n += sz; }
inline void luaL_addchar(LuaBuffer* B, char c)
{
    if (B->n >= B->size) luaL_prepbuffsize(B, 1);
    B->b[B->n++] = c;
}
// Pushes and returns s with every occurrence of the plain text p replaced by
// r; an empty p replaces nothing. The player itself never calls it.
const char* luaL_gsub(LuaState* L, const char* s, const char* p, const char* r);

// ---- Loading ------------------------------------------------------------------------

// Compiles a zero-terminated program text, named by itself, as text only
// (a text starting with byte 27 fails as a binary chunk). Pushes the
// function, its upvalue set to the globals; on failure pushes the message
// and returns the status (3 syntax, 4 memory).
int luaL_loadstring(LuaState* L, const char* s);
// The same for size bytes named name ("?" when null), in mode ("t", "b",
// "bt"; null allows both).
int luaL_loadbufferx(LuaState* L, const char* buff, size_t size, const char* name, const char* mode);
inline int luaL_loadbuffer(LuaState* L, const char* buff, size_t size, const char* name)
{
    return luaL_loadbufferx(L, buff, size, name, nullptr);
}
// The same for a file ("@path"; standard input "=stdin" for a null path),
// skipping a UTF-8 byte-order mark and a first line starting with "#";
// LUA_ERRFILE with "cannot open/read/reopen NAME: REASON" when it fails.
int luaL_loadfilex(LuaState* L, const char* filename, const char* mode);
inline int luaL_loadfile(LuaState* L, const char* filename) { return luaL_loadfilex(L, filename, nullptr); }

// ---- Registry, metatables and references --------------------------------------------

// Pushes the registry's entry tname, created as a new table when absent;
// returns 1 when it was created.
int luaL_newmetatable(LuaState* L, const char* tname);
inline void luaL_getmetatable(LuaState* L, const char* tname) { lua_getfield(L, LUA_REGISTRYINDEX, tname); }
// Sets the metatable of the value on the top to the registry's entry tname.
// The player itself never calls it.
void luaL_setmetatable(LuaState* L, const char* tname);
// Pushes t[fname] of the table at idx, created as a new table when it is
// not a table; returns 1 when it existed.
int luaL_getsubtable(LuaState* L, int idx, const char* fname);
// Calls openf with modname, stores its result in the registry's "_LOADED"
// table (and as a global when glb) and leaves it on the top. The player itself never calls it.
void luaL_requiref(LuaState* L, const char* modname, LuaCFunction openf, int glb);
// Pops the top into the table at t under a new integer key and returns it;
// LUA_REFNIL (nothing stored) for nil.
int luaL_ref(LuaState* L, int t);
// Frees reference ref of the table at t for reuse. The player itself never calls it.
void luaL_unref(LuaState* L, int t, int ref);
// Stores the functions of l into the table below the top nup values, each a
// C closure of copies of them (popped at the end); nup -3333 stores fast
// functions instead. The player itself never calls it.
void luaL_setfuncs(LuaState* L, const LuaReg* l, int nup);

// ---- Results of system calls --------------------------------------------------------

// true; or nil, "fname: reason" (or the reason) and errno as results.
int luaL_fileresult(LuaState* L, int stat, const char* fname);
// For a command's status: nil, the reason and errno for -1; else true (stat
// 0) or nil, then "exit" and stat. The player itself never calls it.
int luaL_execresult(LuaState* L, int stat);
