// Value operations: equality, conversions and concatenation.
#include "vm/lvm.h"

#include <cstring>

#include "vm/ldebug.h"
#include "vm/ldo.h"
#include "vm/lgc.h"
#include "vm/lstring.h"

int luaV_equalobj_(LuaState*, const LuaValue* a, const LuaValue* b)
{
    switch (ttype(a)) {
    case LUA_TNIL: return 1;
    case LUA_TNUMBER: return nvalue(a) == nvalue(b);
    case LUA_TBOOLEAN: return bvalue(a) == bvalue(b);
    case LUA_TLIGHTUSERDATA: return pvalue(a) == pvalue(b);
    case LUA_TLCF:
    case LUA_TFASTF: return fvalue(a) == fvalue(b);
    case LUA_TSHRSTR: return rawtsvalue(a) == rawtsvalue(b);
    case LUA_TLNGSTR: return luaS_eqlngstr(rawtsvalue(a), rawtsvalue(b));
    default:
        // Tables and userdata by identity; __eq comes with the interpreter.
        return gcvalue(a) == gcvalue(b);
    }
}

const LuaValue* luaV_tonumber(const LuaValue* obj, LuaValue* n)
{
    if (ttisnumber(obj)) return obj;
    Fix16 v;
    if (ttisstring(obj) && luaO_str2d(svalue(obj), rawtsvalue(obj)->len, &v)) {
        setnvalue(n, v);
        return n;
    }
    return nullptr;
}

int luaV_tostring(LuaState* L, LuaValue* obj)
{
    if (!ttisnumber(obj)) return 0;
    char buff[40];
    int l = voleta_fixed_to_string(buff, nvalue(obj));
    setsvalue(obj, luaS_newlstr(L, buff, (size_t)l));
    return 1;
}

// A string, or a number turned into one in place.
static bool tostr(LuaState* L, LuaValue* o) { return ttisstring(o) || luaV_tostring(L, o); }

static size_t slen(const LuaValue* o) { return rawtsvalue(o)->len; }

void luaV_concat(LuaState* L, int total)
{
    do {
        LuaValue* top = L->top;
        int n = 2;   // operands handled in this pass
        if (!(ttisstring(top - 2) || ttisnumber(top - 2)) || !tostr(L, top - 1)) {
            // __concat comes with the interpreter.
            const LuaValue* bad = (ttisstring(top - 2) || ttisnumber(top - 2)) ? top - 1 : top - 2;
            luaG_runerror(L, "attempt to %s a %s value", "concatenate", objtypename(bad));
        } else if (slen(top - 1) == 0) {
            (void)tostr(L, top - 2);   // the first operand passes through
        } else if (ttisstring(top - 2) && slen(top - 2) == 0) {
            top[-2] = top[-1];
        } else {
            // As many string or number operands as possible at once.
            size_t tl = slen(top - 1);
            for (n = 1; n < total && tostr(L, top - n - 1); n++) {
                size_t l = slen(top - n - 1);
                if (l >= SIZE_MAX / 2 - tl) luaG_runerror(L, "string length overflow");
                tl += l;
            }
            char* buffer = luaZ_openspace(L, &G(L)->buff, tl);
            tl = 0;
            for (int i = n; i > 0; i--) {
                size_t l = slen(top - i);
                memcpy(buffer + tl, svalue(top - i), l);
                tl += l;
                lua_add_cpu_cycles((int)(l / 32));   // a cycle per 32 bytes copied
            }
            setsvalue(top - n, luaS_newlstr(L, buffer, tl));
        }
        total -= n - 1;
        L->top -= n - 1;
    } while (total > 1);
}
