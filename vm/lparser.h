// The parser: compiles a chunk's text into function prototypes in one pass,
// driving the code generator (lcode.h).
#pragma once

#include "vm/llex.h"
#include "vm/lobject.h"
#include "vm/lzio.h"

// Kinds of expression description.
enum LuaExpKind {
    VVOID,       // no value (empty expression list)
    VNIL,
    VTRUE,
    VFALSE,
    VK,          // info = constant index
    VKNUM,       // nval = numeral
    VNONRELOC,   // info = the register holding the value
    VLOCAL,      // info = the local's register
    VUPVAL,      // info = upvalue index
    VINDEXED,    // ind: table register or upvalue, key as RK, vt = VLOCAL or VUPVAL
    VJMP,        // info = the jump of a comparison
    VRELOCABLE,  // info = instruction whose A is still to be set
    VCALL,       // info = the CALL instruction
    VVARARG,     // info = the VARARG instruction
};

inline bool vkisvar(LuaExpKind k) { return k >= VLOCAL && k <= VINDEXED; }
inline bool hasmultret(LuaExpKind k) { return k == VCALL || k == VVARARG; }

struct LuaExprDesc {
    LuaExpKind k;
    union {
        struct {
            short idx;      // key: register or RK constant
            uint8_t t;      // table: register or upvalue index
            uint8_t vt;     // VLOCAL or VUPVAL: where t is
        } ind;
        int info;
        Fix16 nval;
    } u;
    int t;                  // jumps taken when the value is true
    int f;                  // jumps taken when the value is false
};

// An active local: its entry in the prototype's local list.
struct LuaVardesc {
    short idx;
};

// A label or a pending goto.
struct LuaLabeldesc {
    LuaString* name;
    int pc;                 // label position, or the goto's jump
    int line;
    uint8_t nactvar;        // active locals at that point
};

struct LuaLabellist {
    LuaLabeldesc* arr;
    int n;
    int size;
};

// The parser's lists, shared by every function of a chunk.
struct LuaDyndata {
    struct {
        LuaVardesc* arr;
        int n;
        int size;
    } actvar;
    LuaLabellist gt;        // pending gotos
    LuaLabellist label;     // active labels
};

struct LuaBlockCnt;

// The build state of one function.
struct LuaFuncBuilder {
    LuaFunctionProto* f;
    LuaTable* h;            // constant map; also anchors the lexer's strings
    LuaFuncBuilder* prev;   // enclosing function
    LuaLexer* ls;
    LuaBlockCnt* bl;        // innermost block
    int pc;                 // next instruction
    int lasttarget;         // last jump target
    int jpc;                // jumps to the next instruction
    int nk;                 // constants
    int np;                 // nested prototypes
    int firstlocal;         // first entry of this function in actvar
    short nlocvars;         // local descriptors
    uint8_t nactvar;        // active locals
    uint8_t nups;           // upvalues
    uint8_t freereg;        // first free register
};

// The lexer's line at the start of the most recent statement; -1 before any.
extern int voleta_last_line_number;

// Compiles the text of z into the main function of a new Lua closure with one
// upvalue slot, which it pushes and returns. Raises a syntax error on failure.
LuaLClosure* luaY_parser(LuaState* L, LuaZIO* z, LuaMBuffer* buff, LuaDyndata* dyd,
                         const char* name, int firstchar);
