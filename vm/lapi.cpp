// The C API.
#include "vm/lgc.h"
#include "vm/lstate.h"

int lua_gc(LuaState* L, int what, int data)
{
    LuaSharedState* g = G(L);
    int res = 0;
    switch (what) {
    case LUA_GCSTOP: g->gcrunning = 0; break;
    case LUA_GCRESTART:
        luaE_setdebt(g, 0);
        g->gcrunning = 1;
        break;
    case LUA_GCCOLLECT: luaC_fullgc(L, 0); break;
    case LUA_GCCOUNT: res = (int)(gettotalbytes(g) >> 10); break;
    case LUA_GCCOUNTB: res = (int)(gettotalbytes(g) & 0x3FF); break;
    case LUA_GCSTEP:
        if (isgenerational(g)) {
            res = g->GCestimate == 0;   // this step is a major collection
            luaC_forcestep(L);
        } else {
            ptrdiff_t debt = (ptrdiff_t)data * 1024 - GCSTEPSIZE;
            if (g->gcrunning) debt += g->GCdebt;
            luaE_setdebt(g, debt);
            luaC_forcestep(L);
            res = g->gcstate == GCSpause;   // a cycle ended
        }
        break;
    case LUA_GCSETPAUSE:
        res = g->gcpause;
        g->gcpause = data;
        break;
    case LUA_GCSETSTEPMUL:
        res = g->gcstepmul;
        g->gcstepmul = data;
        break;
    case LUA_GCSETMAJORINC:
        res = g->gcmajorinc;
        g->gcmajorinc = data;
        break;
    case LUA_GCISRUNNING: res = g->gcrunning; break;
    case LUA_GCGEN: luaC_changemode(L, KGC_GEN); break;
    case LUA_GCINC: luaC_changemode(L, KGC_NORMAL); break;
    default: res = -1;
    }
    return res;
}
