// Tagged values and the layouts of the VM's objects.
//
// A LuaValue is an 8-byte payload and a 32-bit tag (16 bytes). Collectable
// objects start with the common header (next object, tag, mark bits) and are
// reached through LuaGCObject pointers; every layout here is fixed, since the
// console charges memory by block size. The sizes checked below are those of
// 64-bit hosts; 4-byte pointers make every object smaller, and the same cart
// shows a smaller memory figure on a 32-bit board.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "vm/lua.h"

// The sizes of the layouts below are checked on 64-bit hosts.
constexpr bool LUA_LAYOUT64 = sizeof(void*) == 8;

union LuaValuePayload;
struct LuaGCObject;
struct LuaString;
struct LuaUserdata;
struct LuaTable;
struct LuaNode;
struct LuaFunctionProto;
struct LuaLClosure;
struct LuaCClosure;
struct LuaUpval;

// Tags beyond the basic types: internal objects.
constexpr int LUA_TPROTO = LUA_NUMTAGS;   // 9
constexpr int LUA_TUPVAL = LUA_NUMTAGS + 1;
constexpr int LUA_TDEADKEY = LUA_NUMTAGS + 2;
constexpr int LUA_TOTALTAGS = LUA_TUPVAL + 2;

// Variants (bits 4-5).
constexpr int LUA_TLCL = LUA_TFUNCTION | (0 << 4);    // Lua closure
constexpr int LUA_TLCF = LUA_TFUNCTION | (1 << 4);    // light C function
constexpr int LUA_TCCL = LUA_TFUNCTION | (2 << 4);    // C closure
constexpr int LUA_TFASTF = LUA_TFUNCTION | (3 << 4);  // fast function
constexpr int LUA_TSHRSTR = LUA_TSTRING | (0 << 4);
constexpr int LUA_TLNGSTR = LUA_TSTRING | (1 << 4);

constexpr int BIT_ISCOLLECTABLE = 1 << 6;
constexpr int ctb(int t) { return t | BIT_ISCOLLECTABLE; }

// The common header of every collectable object.
#define LUA_GC_HEADER \
    LuaGCObject* next; \
    uint8_t tt;        \
    uint8_t marked

struct LuaGCObject {
    LUA_GC_HEADER;
};

union LuaValuePayload {
    LuaGCObject* gc;
    void* p;            // light userdata
    LuaCFunction f;     // light C function and fast function
    int b;              // boolean
    Fix16 n;            // number, in the low 32 bits
};

struct LuaValue {
    LuaValuePayload value;
    int32_t tt;
};
static_assert(!LUA_LAYOUT64 || (sizeof(LuaValue) == 16));

using LuaInstruction = uint32_t;

// ---- Objects -------------------------------------------------------------

// Short strings (at most LUAI_MAXSHORTLEN bytes) are interned; the text and
// a terminating zero follow the header.
struct LuaString {
    LUA_GC_HEADER;
    uint8_t extra;     // short: reserved-word index; long: hashed already
    uint32_t hash;
    size_t len;
};
static_assert(!LUA_LAYOUT64 || (sizeof(LuaString) == 24));
constexpr size_t LUAI_MAXSHORTLEN = 40;

struct LuaUserdata {
    LUA_GC_HEADER;
    LuaTable* metatable;
    LuaTable* env;      // user value
    size_t len;
};

struct LuaUpvalDesc {
    LuaString* name;
    uint8_t instack;    // in the enclosing function's registers?
    uint8_t idx;        // register or upvalue index there
};

struct LuaLocVar {
    LuaString* varname;
    int startpc;        // first instruction where the variable is active
    int endpc;          // first instruction where it is dead
};

struct LuaFunctionProto {
    LUA_GC_HEADER;
    LuaValue* k;                 // constants
    LuaInstruction* code;
    LuaFunctionProto** p;        // nested prototypes
    int* lineinfo;               // line of each instruction
    LuaLocVar* locvars;
    LuaUpvalDesc* upvalues;
    LuaLClosure* cache;          // last closure made of this prototype
    LuaString* source;
    int sizeupvalues;
    int sizek;
    int sizecode;
    int sizelineinfo;
    int sizep;
    int sizelocvars;
    int linedefined;
    int lastlinedefined;
    LuaGCObject* gclist;
    uint8_t numparams;
    uint8_t is_vararg;
    uint8_t maxstacksize;
};

// Open: v points into a thread's stack and the upvalue sits in that thread's
// list (by slot) and in the shared doubly linked list. Closed: v points at
// u.value.
struct LuaUpval {
    LUA_GC_HEADER;
    LuaValue* v;
    union {
        LuaValue value;
        struct {
            LuaUpval* prev;
            LuaUpval* next;
        } l;
    } u;
};

struct LuaCClosure {
    LUA_GC_HEADER;
    uint8_t nupvalues;
    LuaGCObject* gclist;
    LuaCFunction f;
    LuaValue upvalue[1];
};

struct LuaLClosure {
    LUA_GC_HEADER;
    uint8_t nupvalues;
    LuaGCObject* gclist;
    LuaFunctionProto* p;
    LuaUpval* upvals[1];
};

constexpr size_t sizeCclosure(int n) { return offsetof(LuaCClosure, upvalue) + sizeof(LuaValue) * n; }
constexpr size_t sizeLclosure(int n) { return offsetof(LuaLClosure, upvals) + sizeof(LuaUpval*) * n; }
static_assert(!LUA_LAYOUT64 || (sizeCclosure(0) == 32 && sizeLclosure(0) == 32));

struct LuaNode {
    LuaValue i_val;
    LuaValue i_key;
    LuaNode* next;      // collision chain
};
static_assert(!LUA_LAYOUT64 || (sizeof(LuaNode) == 40));

struct LuaTable {
    LUA_GC_HEADER;
    uint8_t flags;       // bit e set: event e (0-5) known absent
    uint8_t lsizenode;   // log2 of the node count
    LuaTable* metatable;
    LuaValue* array;
    LuaNode* node;
    LuaNode* lastfree;   // free nodes are below this one
    LuaGCObject* gclist;
    int sizearray;
};
static_assert(!LUA_LAYOUT64 || (sizeof(LuaTable) == 64));

// ---- Value access --------------------------------------------------------

inline int ttype(const LuaValue* o) { return o->tt & 0x3F; }      // type and variant
inline int ttypenv(const LuaValue* o) { return o->tt & 0x0F; }    // basic type

inline bool ttisnil(const LuaValue* o) { return o->tt == LUA_TNIL; }
inline bool ttisboolean(const LuaValue* o) { return o->tt == LUA_TBOOLEAN; }
inline bool ttislightuserdata(const LuaValue* o) { return o->tt == LUA_TLIGHTUSERDATA; }
inline bool ttisnumber(const LuaValue* o) { return o->tt == LUA_TNUMBER; }
inline bool ttisstring(const LuaValue* o) { return ttypenv(o) == LUA_TSTRING; }
inline bool ttisshrstring(const LuaValue* o) { return o->tt == ctb(LUA_TSHRSTR); }
inline bool ttislngstring(const LuaValue* o) { return o->tt == ctb(LUA_TLNGSTR); }
inline bool ttistable(const LuaValue* o) { return o->tt == ctb(LUA_TTABLE); }
inline bool ttisfunction(const LuaValue* o) { return ttypenv(o) == LUA_TFUNCTION; }
inline bool ttisLclosure(const LuaValue* o) { return o->tt == ctb(LUA_TLCL); }
inline bool ttisCclosure(const LuaValue* o) { return o->tt == ctb(LUA_TCCL); }
inline bool ttisclosure(const LuaValue* o) { return ttisLclosure(o) || ttisCclosure(o); }
inline bool ttislcf(const LuaValue* o) { return o->tt == LUA_TLCF; }
inline bool ttisfastf(const LuaValue* o) { return o->tt == LUA_TFASTF; }
inline bool ttisuserdata(const LuaValue* o) { return o->tt == ctb(LUA_TUSERDATA); }
inline bool ttisthread(const LuaValue* o) { return o->tt == ctb(LUA_TTHREAD); }
inline bool ttisdeadkey(const LuaValue* o) { return o->tt == LUA_TDEADKEY; }
inline bool iscollectable(const LuaValue* o) { return (o->tt & BIT_ISCOLLECTABLE) != 0; }

inline Fix16 nvalue(const LuaValue* o) { return o->value.n; }
inline int bvalue(const LuaValue* o) { return o->value.b; }
inline void* pvalue(const LuaValue* o) { return o->value.p; }
inline LuaCFunction fvalue(const LuaValue* o) { return o->value.f; }
inline LuaGCObject* gcvalue(const LuaValue* o) { return o->value.gc; }
inline LuaString* rawtsvalue(const LuaValue* o) { return reinterpret_cast<LuaString*>(o->value.gc); }
inline LuaUserdata* rawuvalue(const LuaValue* o) { return reinterpret_cast<LuaUserdata*>(o->value.gc); }
inline LuaTable* hvalue(const LuaValue* o) { return reinterpret_cast<LuaTable*>(o->value.gc); }
inline LuaLClosure* clLvalue(const LuaValue* o) { return reinterpret_cast<LuaLClosure*>(o->value.gc); }
inline LuaCClosure* clCvalue(const LuaValue* o) { return reinterpret_cast<LuaCClosure*>(o->value.gc); }
inline LuaState* thvalue(const LuaValue* o) { return reinterpret_cast<LuaState*>(o->value.gc); }
inline bool l_isfalse(const LuaValue* o) { return ttisnil(o) || (ttisboolean(o) && bvalue(o) == 0); }

inline const char* getstr(const LuaString* ts) { return reinterpret_cast<const char*>(ts + 1); }
inline char* getstr(LuaString* ts) { return reinterpret_cast<char*>(ts + 1); }
inline const char* svalue(const LuaValue* o) { return getstr(rawtsvalue(o)); }
inline void* getudatamem(LuaUserdata* u) { return u + 1; }

template <class T> inline LuaGCObject* obj2gco(T* p) { return reinterpret_cast<LuaGCObject*>(p); }
inline LuaString* gco2ts(LuaGCObject* o) { return reinterpret_cast<LuaString*>(o); }
inline LuaUserdata* gco2u(LuaGCObject* o) { return reinterpret_cast<LuaUserdata*>(o); }
inline LuaTable* gco2t(LuaGCObject* o) { return reinterpret_cast<LuaTable*>(o); }
inline LuaLClosure* gco2lcl(LuaGCObject* o) { return reinterpret_cast<LuaLClosure*>(o); }
inline LuaCClosure* gco2ccl(LuaGCObject* o) { return reinterpret_cast<LuaCClosure*>(o); }
inline LuaFunctionProto* gco2p(LuaGCObject* o) { return reinterpret_cast<LuaFunctionProto*>(o); }
inline LuaUpval* gco2uv(LuaGCObject* o) { return reinterpret_cast<LuaUpval*>(o); }
inline LuaState* gco2th(LuaGCObject* o) { return reinterpret_cast<LuaState*>(o); }

inline void setnilvalue(LuaValue* o) { o->tt = LUA_TNIL; }
// A copy field by field, not as one 16-byte move: the source was usually
// written field by field just before, and a wide load of two narrower stores
// stalls on store forwarding.
inline void setobj(LuaValue* d, const LuaValue* s)
{
    d->value = s->value;
    d->tt = s->tt;
}
// The whole payload is written (zero above the number or boolean) so that a
// later payload-wide copy reads exactly what one store wrote.
// chgnvalue: a number into a value that holds a number already.
inline void chgnvalue(LuaValue* o, Fix16 n)
{
    LuaValuePayload p{};
    p.n = n;
    o->value = p;
}
inline void setnvalue(LuaValue* o, Fix16 n)
{
    chgnvalue(o, n);
    o->tt = LUA_TNUMBER;
}
inline void setbvalue(LuaValue* o, int b)
{
    LuaValuePayload p{};
    p.b = b;
    o->value = p;
    o->tt = LUA_TBOOLEAN;
}
inline void setpvalue(LuaValue* o, void* p) { o->value.p = p; o->tt = LUA_TLIGHTUSERDATA; }
inline void setfvalue(LuaValue* o, LuaCFunction f) { o->value.f = f; o->tt = LUA_TLCF; }
inline void setfastfvalue(LuaValue* o, LuaFastFunction f) { o->value.f = f; o->tt = LUA_TFASTF; }
inline void setgcovalue(LuaValue* o, LuaGCObject* gc) { o->value.gc = gc; o->tt = ctb(gc->tt); }
inline void setsvalue(LuaValue* o, LuaString* s) { setgcovalue(o, obj2gco(s)); }
inline void setuvalue(LuaValue* o, LuaUserdata* u) { setgcovalue(o, obj2gco(u)); }
inline void sethvalue(LuaValue* o, LuaTable* t) { setgcovalue(o, obj2gco(t)); }
inline void setthvalue(LuaValue* o, LuaState* th) { setgcovalue(o, obj2gco(th)); }
inline void setclLvalue(LuaValue* o, LuaLClosure* c) { setgcovalue(o, obj2gco(c)); }
inline void setclCvalue(LuaValue* o, LuaCClosure* c) { setgcovalue(o, obj2gco(c)); }
inline void setdeadvalue(LuaValue* o) { o->tt = LUA_TDEADKEY; }

// The shared nil value returned for absent entries.
extern const LuaValue luaO_nilobject_;
inline const LuaValue* luaO_nilobject() { return &luaO_nilobject_; }

// Node counts and string-table sizes are powers of two.
constexpr int twoto(int x) { return 1 << x; }
inline uint32_t lmod(uint32_t s, uint32_t size) { return s & (size - 1); }

// ---- Number helpers (lobject.cpp) ---------------------------------------

// The one-byte "floating point" size hint of NEWTABLE: eeeeexxx.
int luaO_int2fb(unsigned x);
int luaO_fb2int(int x);
// ceil(log2(x)) for x >= 1.
int luaO_ceillog2(unsigned x);
// Value of a hexadecimal digit character.
int luaO_hexavalue(int c);

// Arithmetic operation op (LUA_OPADD .. LUA_OPUNM) on two Fix16; 0 for others.
Fix16 luaO_arith(int op, Fix16 a, Fix16 b);

// Text to Fix16: 1 and *out on success, 0 on failure (*out may be written).
int luaO_str2d(const char* s, size_t len, Fix16* out);
// Writes the text of v (at most 11 characters and a zero) and returns its length.
int voleta_fixed_to_string(char* buff, Fix16 v);

// Formats a message onto L's stack and returns its text. Directives: %s, %c,
// %d and %f (a Fix16), %p, %% and %I (a plain int, for lines and limits).
const char* luaO_pushvfstring(LuaState* L, const char* fmt, va_list argp);
const char* luaO_pushfstring(LuaState* L, const char* fmt, ...);

// The printable form of a chunk's source name, for messages.
constexpr size_t LUA_IDSIZE = 60;
void luaO_chunkid(char* out, const char* source, size_t bufflen);
