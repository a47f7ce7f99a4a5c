// The auxiliary library.
#include "vm/lauxlib.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "vm/ldebug.h"
#include "vm/lmem.h"

// ---- States -------------------------------------------------------------------

static int panic(LuaState* L)
{
    // Prints the error value on the stack top and flushes right away so the text reaches standard
    // error at once.
    fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", lua_tostring(L, -1));
    fflush(stderr);
    return 0;
}

LuaState* luaL_newstate()
{
    // Every allocation goes through l_alloc with a null user pointer; the panic handler is
    // installed only when a state came back.
    LuaState* L = lua_newstate(l_alloc, nullptr);
    if (L) lua_atpanic(L, panic);
    return L;
}

void luaL_checkversion_(LuaState* L, int ver)
{
    // lua_version(nullptr) gives the address of the version in the core this code was built with,
    // so an L from another copy of the core shows up as a different address even when the numbers
    // agree.
    const int* v = lua_version(L);
    if (v != lua_version(nullptr)) luaL_error(L, "multiple Lua VMs detected");
    if (*v != ver)
        luaL_error(L, "version mismatch: app. needs %f, Lua core provides %f", ver << 16, *v << 16);
}

// ---- Finding a function's name in the globals -----------------------------------

// With a table on the top: finds a string key whose value is the value at
// objidx, looking into the tables held in it while levels remain. Pushes the
// key ("table.key" one level down) and returns 1, or returns 0; the table
// stays on the top either way.
static int findfield(LuaState* L, int objidx, int level)
{
    // A level count of 0 ends the search, and a non-table has no keys to look through;
    // pushglobalfuncname passes 2, so a global table m holding f is found as "m.f".
    if (level == 0 || !lua_istable(L, -1)) return 0;
    // A nil first key starts lua_next's traversal; each step leaves table, key, value on the
    // stack.
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        if (lua_type(L, -2) == LUA_TSTRING) {
            // Compared by identity, so an __eq metamethod cannot make an unrelated value match.
            if (lua_rawequal(L, objidx, -1)) {
                lua_pop(L, 1);   // the value; the key stays
                return 1;
            }
            // The value is now the top, so the recursive call searches it as a table with one
            // level fewer.
            if (findfield(L, objidx, level - 1)) {
                // The stack is table, key, inner table, inner key; dropping the inner table and
                // inserting "." between the keys lets the concat build "key.innerkey".
                lua_remove(L, -2);   // the inner table
                lua_pushstring(L, ".");
                lua_insert(L, -2);
                lua_concat(L, 3);   // key . inner key
                return 1;
            }
        }
        // Pops the value and keeps the key for the next lua_next step; entries with non-string
        // keys are skipped the same way.
        lua_pop(L, 1);
    }
    return 0;
}

// Pushes the name under which ar's function is found in the global table,
// or in a table held there, and returns 1; 0 (nothing pushed) otherwise.
static int pushglobalfuncname(LuaState* L, LuaDebug* ar)
{
    // The function from "f" lands at top + 1, the globals at top + 2 and a found name at top + 3.
    int top = lua_gettop(L);
    lua_getinfo(L, "f", ar);
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    if (findfield(L, top + 1, 2)) {
        lua_copy(L, -1, top + 1);   // the name replaces the function
        // Dropping the name's duplicate and the globals leaves only the name, at top + 1.
        lua_pop(L, 2);
        return 1;
    }
    // Discards the function and the globals, restoring the caller's stack height.
    lua_settop(L, top);
    return 0;
}

// ---- Arguments ----------------------------------------------------------------------

int luaL_argerror(LuaState* L, int narg, const char* extramsg)
{
    // Level 0 is the C function raising the error; when it is absent there is no call to name.
    LuaDebug ar;
    // This %d takes a Fix16, as luaL_where notes, so the argument number is shifted into that
    // form: argument 3 is passed as 196608.
    if (!lua_getstack(L, 0, &ar)) luaL_error(L, "bad argument #%d (%s)", narg << 16, extramsg);
    lua_getinfo(L, "n", &ar);
    // In obj:m(x) the call site reports "method" and obj counts as argument 1, so x, argument 2,
    // is reported as #1, and a bad argument 1 is the object itself.
    if (strcmp(ar.namewhat, "method") == 0) {
        narg--;   // self is not counted
        if (narg == 0) luaL_error(L, "calling '%s' on bad self (%s)", ar.name, extramsg);
    }
    // Without a call-site name the globals are searched; the pushed name stays on the stack
    // because the error is raised next.
    if (!ar.name) ar.name = pushglobalfuncname(L, &ar) ? lua_tostring(L, -1) : "?";
    luaL_error(L, "bad argument #%d to '%s' (%s)", narg << 16, ar.name, extramsg);
}

[[noreturn]] static void typeerror(LuaState* L, int narg, const char* tname)
{
    // The message is pushed so its text lives on the stack while luaL_argerror formats it into the
    // final error.
    const char* msg = lua_pushfstring(L, "%s expected, got %s", tname, luaL_typename(L, narg));
    luaL_argerror(L, narg, msg);
}

[[noreturn]] static void tag_error(LuaState* L, int narg, int tag)
{
    typeerror(L, narg, lua_typename(L, tag));
}

void luaL_checkany(LuaState* L, int narg)
{
    if (lua_type(L, narg) == LUA_TNONE) luaL_argerror(L, narg, "value expected");
}

void luaL_checktype(LuaState* L, int narg, int t)
{
    if (lua_type(L, narg) != t) tag_error(L, narg, t);
}

const char* luaL_checklstring(LuaState* L, int narg, size_t* len)
{
    // Null means the value is neither a string nor a number; that case raises here.
    const char* s = lua_tolstring(L, narg, len);
    if (!s) tag_error(L, narg, LUA_TSTRING);
    return s;
}

const char* luaL_optlstring(LuaState* L, int narg, const char* def, size_t* len)
{
    if (!lua_isnoneornil(L, narg)) return luaL_checklstring(L, narg, len);
    // A null def gives length 0 rather than calling strlen on it.
    if (len) *len = def ? strlen(def) : 0;
    return def;
}

// A number argument through one of the API's conversions; raises the type error.
template <class T> static T checked(LuaState* L, int narg, T (*to)(LuaState*, int, int*))
{
    int ok;
    // The conversion sets ok to whether the argument held a number or a string convertible to one;
    // the value is only returned when it did.
    T v = to(L, narg, &ok);
    if (!ok) tag_error(L, narg, LUA_TNUMBER);
    return v;
}

Fix16 luaL_checknumber(LuaState* L, int narg) { return checked(L, narg, lua_tonumberx); }
int luaL_checkinteger(LuaState* L, int narg) { return checked(L, narg, lua_tointegerx); }
unsigned luaL_checkunsigned(LuaState* L, int narg) { return checked(L, narg, lua_tounsignedx); }

Fix16 luaL_optnumber(LuaState* L, int narg, Fix16 def)
{
    return lua_isnoneornil(L, narg) ? def : luaL_checknumber(L, narg);
}

int luaL_optinteger(LuaState* L, int narg, int def)
{
    return lua_isnoneornil(L, narg) ? def : luaL_checkinteger(L, narg);
}

unsigned luaL_optunsigned(LuaState* L, int narg, unsigned def)
{
    return lua_isnoneornil(L, narg) ? def : luaL_checkunsigned(L, narg);
}

int luaL_checkoption(LuaState* L, int narg, const char* def, const char* const lst[])
{
    // With a def, none or nil selects def; without one, a string is required. The first match in
    // list order wins: "b" in {"a", "b", null} gives 1.
    const char* name = def ? luaL_optstring(L, narg, def) : luaL_checkstring(L, narg);
    for (int i = 0; lst[i]; i++)
        if (strcmp(lst[i], name) == 0) return i;
    luaL_argerror(L, narg, lua_pushfstring(L, "invalid option '%s'", name));
}

void* luaL_testudata(LuaState* L, int narg, const char* tname)
{
    void* p = lua_touserdata(L, narg);
    // A light userdata or a value without a metatable fails here before anything is pushed, so
    // nothing needs popping.
    if (!p || !lua_getmetatable(L, narg)) return nullptr;
    luaL_getmetatable(L, tname);
    // The value's metatable is at -2 and the registry entry at -1; an absent entry is nil and
    // never matches.
    if (!lua_rawequal(L, -1, -2)) p = nullptr;
    lua_pop(L, 2);
    return p;
}

void* luaL_checkudata(LuaState* L, int narg, const char* tname)
{
    void* p = luaL_testudata(L, narg, tname);
    if (!p) typeerror(L, narg, tname);
    return p;
}

void luaL_checkstack(LuaState* L, int space, const char* msg)
{
    // The spare slots let the error itself be raised.
    if (lua_checkstack(L, space + LUA_MINSTACK)) return;
    if (msg) luaL_error(L, "stack overflow (%s)", msg);
    luaL_error(L, "stack overflow");
}

// ---- Errors and tracebacks ----------------------------------------------------

void luaL_where(LuaState* L, int level)
{
    LuaDebug ar;
    // Level 1 is the function that called the C function raising the error; a missing level or a C
    // function, whose currentline is not positive, gives the empty prefix.
    if (lua_getstack(L, level, &ar)) {
        lua_getinfo(L, "Sl", &ar);
        if (ar.currentline > 0) {
            // A plain int: lines past 32767 would not survive the Fix16 "%d".
            lua_pushfstring(L, "%s:%I: ", ar.short_src, ar.currentline);
            // The global is only updated when a line is known; an empty prefix leaves its last
            // value.
            voleta_runtime_line = ar.currentline;
            return;
        }
    }
    lua_pushstring(L, "");
}

int luaL_error(LuaState* L, const char* fmt, ...)
{
    // The position is pushed first and the message after it, so the concat gives "chunk:line:
    // message".
    luaL_where(L, 1);
    va_list argp;
    va_start(argp, fmt);
    lua_pushvfstring(L, fmt, argp);
    va_end(argp);
    lua_concat(L, 2);
    lua_error(L);
}

// The last level of a thread: doubling probes, then a binary search between
// the last two.
static int lastlevel(LuaState* L)
{
    LuaDebug ar;
    // exists ends one past a level known to be present and missing at a level known to be absent;
    // both loops narrow the gap between them.
    int exists = 1, missing = 1;
    while (lua_getstack(L, missing, &ar)) {
        exists = missing;
        missing *= 2;
    }
    while (exists < missing) {
        int m = (exists + missing) / 2;
        if (lua_getstack(L, m, &ar)) exists = m + 1;
        else missing = m;
    }
    // With levels 0 to 5: probes at 1, 2 and 4 succeed and 8 fails; bisection tries 6 (absent) and
    // then 5 (present), the bounds meet at 6, and 5 is returned.
    return missing - 1;
}

// Pushes how a traceback line names ar's function.
static void pushfuncname(LuaState* L, LuaDebug* ar)
{
    // A name from the call site wins; the main chunk and C functions get a fixed text or the
    // global search instead.
    if (*ar->namewhat) {
        lua_pushfstring(L, "function '%s'", ar->name);
    } else if (*ar->what == 'm') {
        lua_pushstring(L, "main chunk");
    } else if (*ar->what == 'C') {
        if (pushglobalfuncname(L, ar)) {
            lua_pushfstring(L, "function '%s'", lua_tostring(L, -1));
            // Drops the bare name found by pushglobalfuncname, leaving only the formatted text.
            lua_remove(L, -2);
        } else {
            lua_pushstring(L, "?");
        }
    } else {
        // A Lua function with no call-site name is named by where it was defined.
        lua_pushfstring(L, "function <%s:%I>", ar->short_src, ar->linedefined);
    }
}

void luaL_traceback(LuaState* L, LuaState* L1, const char* msg, int level)
{
    // Deep stacks show their first 10 and last 11 levels.
    constexpr int first_levels = 12, last_levels = 10;
    LuaDebug ar;
    int top = lua_gettop(L);
    int last = lastlevel(L1);
    // Only stacks deeper than 22 levels are shortened; otherwise mark stays 0, which level never
    // equals once it is incremented from a start of 0 or more.
    int mark = last > first_levels + last_levels ? first_levels : 0;
    if (msg) lua_pushfstring(L, "%s\n", msg);
    lua_pushstring(L, "stack traceback:");
    while (lua_getstack(L1, level++, &ar)) {
        // level was already incremented, so this fires after level 11 was fetched; that level is
        // skipped and printing resumes at last - 10. With last 30 and a start of 1: levels 1 to
        // 10, "...", then 20 to 30.
        if (level == mark) {
            lua_pushstring(L, "\n\t...");
            level = last - last_levels;
            continue;
        }
        lua_getinfo(L1, "Slnt", &ar);
        lua_pushfstring(L, "\n\t%s:", ar.short_src);
        if (ar.currentline > 0) lua_pushfstring(L, "%I:", ar.currentline);
        lua_pushstring(L, " in ");
        pushfuncname(L, &ar);
        if (ar.istailcall) lua_pushstring(L, "\n\t(...tail calls...)");
        // Each entry is folded into the text right away, so the stack holds only a few pieces at a
        // time however deep the trace is.
        lua_concat(L, lua_gettop(L) - top);
    }
    // Joins msg, the header and the accumulated entries; with no msg and no levels only the header
    // remains.
    lua_concat(L, lua_gettop(L) - top);
}

// ---- Values ---------------------------------------------------------------------

int luaL_len(LuaState* L, int idx)
{
    // lua_len honours __len, so any value can come back; only one convertible to an integer
    // passes.
    lua_len(L, idx);
    int ok;
    int l = lua_tointegerx(L, -1, &ok);
    if (!ok) luaL_error(L, "object length is not a number");
    lua_pop(L, 1);
    return l;
}

const char* luaL_tolstring(LuaState* L, int idx, size_t* len)
{
    // A __tostring result is pushed by luaL_callmeta; otherwise a text is pushed according to the
    // type, with numbers and strings copied as they are.
    if (!luaL_callmeta(L, idx, "__tostring")) {
        switch (lua_type(L, idx)) {
        case LUA_TNUMBER:
        case LUA_TSTRING: lua_pushvalue(L, idx); break;
        case LUA_TBOOLEAN: lua_pushstring(L, lua_toboolean(L, idx) ? "true" : "false"); break;
        case LUA_TNIL: lua_pushstring(L, "nil"); break;
        // Tables, functions, userdata and threads show their type name and address, so two
        // distinct tables print differently.
        default: lua_pushfstring(L, "%s: %p", luaL_typename(L, idx), lua_topointer(L, idx));
        }
    }
    // Converts the pushed value in place, so a number on the top becomes a string here.
    return lua_tolstring(L, -1, len);
}

int luaL_getmetafield(LuaState* L, int obj, const char* event)
{
    if (!lua_getmetatable(L, obj)) return 0;
    lua_pushstring(L, event);
    // Raw lookup, so an __index on the metatable is not consulted.
    lua_rawget(L, -2);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 2);
        return 0;
    }
    // Removes the metatable, leaving the field alone on the top.
    lua_remove(L, -2);
    return 1;
}

int luaL_callmeta(LuaState* L, int obj, const char* event)
{
    // Made absolute because luaL_getmetafield pushes before the value is copied, and -1 would then
    // name the field.
    obj = lua_absindex(L, obj);
    if (!luaL_getmetafield(L, obj, event)) return 0;
    lua_pushvalue(L, obj);
    lua_call(L, 1, 1);
    return 1;
}

// ---- Buffers ----------------------------------------------------------------------

static bool buffonstack(const LuaBuffer* B) { return B->b != B->initb; }

void luaL_buffinit(LuaState* L, LuaBuffer* B)
{
    B->L = L;
    B->b = B->initb;
    B->n = 0;
    B->size = LUAL_BUFFERSIZE;
}

char* luaL_prepbuffsize(LuaBuffer* B, size_t sz)
{
    // Fast path: the current area still has room.
    if (B->size - B->n >= sz) return B->b + B->n;
    LuaState* L = B->L;
    // A wrapping n + sz means no buffer could hold the text.
    if (B->n + sz < B->n) luaL_error(L, "buffer too large");
    // Doubles, or takes exactly n + sz when doubling is short or wraps: size 8192, n 8000, sz 500
    // gives 16384, while sz 20000 gives 28000.
    size_t newsize = B->size * 2;
    if (newsize < B->n + sz || newsize < B->size) newsize = B->n + sz;
    // lua_newuserdata steps the collector first when it owes work.
    char* box = static_cast<char*>(lua_newuserdata(L, newsize));
    // Copies the text so far, whether it is in initb or an old box, into the new box.
    memcpy(box, B->b, B->n);
    // The new box is at -1, so an older one sits at -2; removing it keeps a single box, which is
    // the stack top.
    if (buffonstack(B)) lua_remove(L, -2);   // the old box
    B->b = box;
    B->size = newsize;
    return box + B->n;
}

char* luaL_buffinitsize(LuaState* L, LuaBuffer* B, size_t sz)
{
    luaL_buffinit(L, B);
    return luaL_prepbuffsize(B, sz);
}

void luaL_addlstring(LuaBuffer* B, const char* s, size_t l)
{
    if (l == 0) return;   // s may be null then
    memcpy(luaL_prepbuffsize(B, l), s, l);
    B->n += l;
}

void luaL_addstring(LuaBuffer* B, const char* s) { luaL_addlstring(B, s, strlen(s)); }

void luaL_addvalue(LuaBuffer* B)
{
    LuaState* L = B->L;
    size_t l;
    // s points into the value's string on the stack, so the value stays there until the copy is
    // done and is removed only afterwards.
    const char* s = lua_tolstring(L, -1, &l);
    // This puts the box on the top, where luaL_prepbuffsize expects it when it replaces the box.
    if (buffonstack(B)) lua_insert(L, -2);   // the value goes below the box
    luaL_addlstring(B, s, l);
    // After the copy the value sits below the box when there is one (possibly a box made just
    // now); otherwise it is the top.
    lua_remove(L, buffonstack(B) ? -2 : -1);
}

void luaL_pushresult(LuaBuffer* B)
{
    LuaState* L = B->L;
    lua_pushlstring(L, B->b, B->n);
    // The result was pushed above the box, so the box is at -2.
    if (buffonstack(B)) lua_remove(L, -2);
}

void luaL_pushresultsize(LuaBuffer* B, size_t sz)
{
    // Counts sz bytes written straight into the area that luaL_prepbuffsize returned.
    B->n += sz;
    luaL_pushresult(B);
}

const char* luaL_gsub(LuaState* L, const char* s, const char* p, const char* r)
{
    LuaBuffer b;
    luaL_buffinit(L, &b);
    size_t l = strlen(p);
    // An empty pattern would match everywhere, so it is skipped and s is copied whole.
    if (l > 0) {
        for (const char* wild; (wild = strstr(s, p)) != nullptr; s = wild + l) {
            // Copies the text before the match, then r, then continues after the match: "a.b.c"
            // with p "." and r "::" gives "a::b::c".
            luaL_addlstring(&b, s, (size_t)(wild - s));
            luaL_addstring(&b, r);
        }
    }
    luaL_addstring(&b, s);
    luaL_pushresult(&b);
    // The pointer is into the pushed string and is valid while that string stays on the stack.
    return lua_tostring(L, -1);
}

// ---- Loading ------------------------------------------------------------------------

namespace {

// A reader that hands over one block and then reports the end.
struct Block {
    const char* s;
    size_t size;
};

const char* read_block(LuaState*, void* ud, size_t* size)
{
    Block* b = static_cast<Block*>(ud);
    // On the second call, or for an empty block on the first, null ends the input.
    if (b->size == 0) return nullptr;
    *size = b->size;
    b->size = 0;
    return b->s;
}

// A file read in blocks, after n bytes already taken into buff.
struct FileSource {
    int n;
    FILE* f;
    char buff[LUAL_BUFFERSIZE];
};

const char* read_file(LuaState*, void* ud, size_t* size)
{
    FileSource* lf = static_cast<FileSource*>(ud);
    // Bytes that the skipping steps left in buff are handed over before the file is read.
    if (lf->n > 0) {
        *size = (size_t)lf->n;
        lf->n = 0;
    } else {
        // After end-of-file nothing more is read; a short last fread still hands over its bytes.
        if (feof(lf->f)) return nullptr;
        *size = fread(lf->buff, 1, sizeof lf->buff, lf->f);
    }
    return lf->buff;
}

// The first byte after a UTF-8 byte-order mark; the bytes of a partial mark
// stay in buff as text.
int skip_bom(FileSource* lf)
{
    static const char bom[] = "\xEF\xBB\xBF";
    lf->n = 0;
    for (const char* p = bom; *p; p++) {
        int c = getc(lf->f);
        // A mismatch returns that byte and keeps the matched prefix in buff: a matching first byte
        // and a differing second one leave n at 1 and return the second byte.
        if (c == EOF || c != (unsigned char)*p) return c;
        lf->buff[lf->n++] = (char)c;
    }
    // A complete mark is dropped: n goes back to 0 and reading continues after it.
    lf->n = 0;
    return getc(lf->f);
}

// Skips the mark and a first line starting with '#'; *c is the next byte.
// Returns whether a line was skipped.
bool skip_comment(FileSource* lf, int* c)
{
    *c = skip_bom(lf);
    // Only a '#' as the first byte after any mark makes a comment line.
    if (*c != '#') return false;
    int d;
    // Reads up to the newline or the end; the byte after the newline becomes *c.
    do d = getc(lf->f);
    while (d != EOF && d != '\n');
    *c = getc(lf->f);
    return true;
}

// Replaces the chunk name at fnameindex by "cannot WHAT NAME: REASON".
int file_error(LuaState* L, const char* what, int fnameindex)
{
    // errno is read before pushing strings can change it.
    const char* reason = strerror(errno);
    const char* filename = lua_tostring(L, fnameindex) + 1;   // without '@'
    lua_pushfstring(L, "cannot %s %s: %s", what, filename, reason);
    // Removes the name, so the message takes its place at fnameindex.
    lua_remove(L, fnameindex);
    return LUA_ERRFILE;
}

}  // namespace

int luaL_loadbufferx(LuaState* L, const char* buff, size_t size, const char* name, const char* mode)
{
    // The block lives in this frame, and lua_load is finished with it before this returns.
    Block b{buff, size};
    return lua_load(L, read_block, &b, name, mode);
}

int luaL_loadstring(LuaState* L, const char* s)
{
    // Text only: precompiled chunks are for trusted input.
    return luaL_loadbufferx(L, s, strlen(s), s, "t");
}

int luaL_loadfilex(LuaState* L, const char* filename, const char* mode)
{
    FileSource lf;
    // The chunk name goes at this index; every exit either removes it or replaces it with the
    // error.
    int fnameindex = lua_gettop(L) + 1;
    if (!filename) {
        lua_pushstring(L, "=stdin");
        lf.f = stdin;
    } else {
        lua_pushfstring(L, "@%s", filename);
        lf.f = fopen(filename, "r");
        // On an open failure the name at fnameindex becomes the error message.
        if (!lf.f) return file_error(L, "open", fnameindex);
    }
    int c;
    if (skip_comment(&lf, &c)) lf.buff[lf.n++] = '\n';   // keeps the line numbers
    // Byte 27 starts a precompiled chunk; standard input has no path to reopen, so it stays in
    // text mode.
    if (c == 27 && filename) {
        // A precompiled chunk: read again from the start, in binary mode.
        lf.f = freopen(filename, "rb", lf.f);
        if (!lf.f) return file_error(L, "reopen", fnameindex);
        // The reopened file starts from its first byte, so the mark and a '#' line are skipped
        // again; skip_bom resets n, so buff starts out empty.
        skip_comment(&lf, &c);
    }
    // Puts the byte that was read ahead back in front of the rest of the file.
    if (c != EOF) lf.buff[lf.n++] = (char)c;
    int status = lua_load(L, read_file, &lf, lua_tostring(L, -1), mode);
    // Checked before closing, while the stream is still open.
    bool read_failed = ferror(lf.f) != 0;
    if (filename) fclose(lf.f);
    if (read_failed) {
        // Drops whatever lua_load pushed, leaving the name on the top for file_error.
        lua_settop(L, fnameindex);
        return file_error(L, "read", fnameindex);
    }
    // Removes the name, leaving the function or the load message.
    lua_remove(L, fnameindex);
    return status;
}

// ---- Registry, metatables and references --------------------------------------------

int luaL_newmetatable(LuaState* L, const char* tname)
{
    luaL_getmetatable(L, tname);
    // An existing entry is left on the top and 0 is returned.
    if (!lua_isnil(L, -1)) return 0;
    lua_pop(L, 1);
    lua_newtable(L);
    // One copy goes into the registry and the other stays on the top.
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, tname);
    return 1;
}

void luaL_setmetatable(LuaState* L, const char* tname)
{
    luaL_getmetatable(L, tname);
    lua_setmetatable(L, -2);
}

int luaL_getsubtable(LuaState* L, int idx, const char* fname)
{
    lua_getfield(L, idx, fname);
    // An existing table is left on the top.
    if (lua_istable(L, -1)) return 1;
    idx = lua_absindex(L, idx);
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, idx, fname);
    return 0;
}

void luaL_requiref(LuaState* L, const char* modname, LuaCFunction openf, int glb)
{
    lua_pushcfunction(L, openf);
    lua_pushstring(L, modname);
    // openf gets modname as its only argument and leaves one result, the module.
    lua_call(L, 1, 1);
    luaL_getsubtable(L, LUA_REGISTRYINDEX, "_LOADED");
    // The stack is module, _LOADED; the copy is stored as _LOADED[modname].
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, modname);
    // Pops _LOADED, leaving the module on the top.
    lua_pop(L, 1);
    if (glb) {
        lua_pushvalue(L, -1);
        lua_setglobal(L, modname);
    }
}

// Slot 0 of a reference table heads the list of freed references, each of
// which holds the next one.
constexpr int freelist = 0;

int luaL_ref(LuaState* L, int t)
{
    // nil is not stored: it is popped and gets LUA_REFNIL.
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return LUA_REFNIL;
    }
    t = lua_absindex(L, t);
    lua_rawgeti(L, t, freelist);
    // An absent head reads as 0, meaning no freed slot.
    int ref = lua_tointeger(L, -1);
    lua_pop(L, 1);
    if (ref != 0) {
        // A freed slot holds the next free one; moving that into slot 0 unlinks ref.
        lua_rawgeti(L, t, ref);   // the next free one becomes the head
        lua_rawseti(L, t, freelist);
    } else {
        // With no free slot the value goes just past the sequence.
        ref = (int)lua_rawlen(L, t) + 1;
    }
    // Pops the value into its slot, overwriting the link of a reused slot. On an empty table the
    // first ref is 1; after luaL_unref(1), slot 1 holds the old head and slot 0 holds 1, so the
    // next ref reuses 1.
    lua_rawseti(L, t, ref);
    return ref;
}

void luaL_unref(LuaState* L, int t, int ref)
{
    // LUA_REFNIL and LUA_NOREF are negative and own no slot.
    if (ref < 0) return;
    t = lua_absindex(L, t);
    lua_rawgeti(L, t, freelist);
    // ref's slot takes the old head, and then ref becomes the head.
    lua_rawseti(L, t, ref);
    lua_pushinteger(L, ref);
    lua_rawseti(L, t, freelist);
}

void luaL_setfuncs(LuaState* L, const LuaReg* l, int nup)
{
    luaL_checkversion(L);
    // This count goes to lua_pushcclosure unchanged; no values are copied or popped on this path.
    if (nup == LUA_FASTFUNCTION_UPVALUES) {
        for (; l->name; l++) {
            lua_pushcclosure(L, l->func, LUA_FASTFUNCTION_UPVALUES);
            lua_setfield(L, -2, l->name);
        }
        return;
    }
    luaL_checkstack(L, nup, "too many upvalues");
    for (; l->name; l++) {
        // Each copy taken at -nup lands one slot higher, so -nup names the next original: with t,
        // u1, u2, the copies push u1 and then u2.
        for (int i = 0; i < nup; i++) lua_pushvalue(L, -nup);
        lua_pushcclosure(L, l->func, nup);
        // The stack is table, nup values, closure, so the table is at -(nup + 2).
        lua_setfield(L, -(nup + 2), l->name);
    }
    lua_pop(L, nup);
}

// ---- Results of system calls --------------------------------------------------------

int luaL_fileresult(LuaState* L, int stat, const char* fname)
{
    // errno is saved before any push can change it.
    int en = errno;
    if (stat) {
        lua_pushboolean(L, 1);
        return 1;
    }
    lua_pushnil(L);
    if (fname) lua_pushfstring(L, "%s: %s", fname, strerror(en));
    else lua_pushstring(L, strerror(en));
    lua_pushinteger(L, en);
    return 3;
}

int luaL_execresult(LuaState* L, int stat)
{
    // -1 means the command could not be run at all, so the errno results are given instead.
    if (stat == -1) return luaL_fileresult(L, 0, nullptr);
    if (stat == 0) lua_pushboolean(L, 1);
    else lua_pushnil(L);
    lua_pushstring(L, "exit");
    lua_pushinteger(L, stat);
    return 3;
}
