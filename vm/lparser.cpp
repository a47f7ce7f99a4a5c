// The parser: the grammar of the cart language, compiled in one pass.
//
// Beyond the stock grammar: the dialect's operators on their own priority
// scale, compound assignments, one-line if and while statements (closed by
// an <eol> token that the lexer produces on request), the "?" print
// shorthand and "do" in place of "then". Lines in messages are placed in the
// cart's code tabs through vm_host.find_tab_line.
#include "vm/lparser.h"

#include <climits>
#include <cstring>

#include "vm/host.h"
#include "vm/lcode.h"
#include "vm/ldo.h"
#include "vm/lfunc.h"
#include "vm/lgc.h"
#include "vm/lstring.h"
#include "vm/ltable.h"

// The statement function sets this to the line of each statement as that statement begins, so it
// holds the line of the last statement started. It stays -1 until the first statement.
int voleta_last_line_number = -1;

// Active locals and upvalues per function; nesting levels per chunk.
constexpr int MAXVARS = 200;
constexpr int MAXUPVAL = 255;
// Compared with L->nCcalls. enterlevel raises that count once for each nested statement and
// subexpression, so source nested past this depth is rejected with a "too many C levels" syntax
// error.
constexpr int MAXNESTING = 200;
// Local descriptors per function; pending gotos or active labels per chunk.
constexpr int MAXLOCVARS = SHRT_MAX;
constexpr int MAXLABELS = SHRT_MAX;
// Operand limit of unary operators: above every binary operator but "^".
constexpr int UNARY_PRIORITY = 18;

// There is one of these for each open block, linked through previous out to the function's
// outermost block. The saved counts let leaveblock cut the shared local, label and goto lists back
// to where they stood when the block was entered.
struct LuaBlockCnt {
    LuaBlockCnt* previous;
    int firstlabel;     // first label of this block in dyd->label
    int firstgoto;      // first pending goto of this block in dyd->gt
    uint8_t nactvar;    // active locals outside the block
    bool upval;         // some local of the block is captured
    // When a loop block is left, breaklabel adds the hidden label "break" at its end, and that
    // label closes the block's pending breaks.
    bool isloop;
};

static void statement(LuaLexer* ls);
static void expr(LuaLexer* ls, LuaExprDesc* v);

// ---- Messages ----------------------------------------------------------------------------

// The error "'x' expected" at the current token.
[[noreturn]] static void error_expected(LuaLexer* ls, int token)
{
    luaX_syntaxerror(ls, luaO_pushfstring(ls->L, "%s expected", luaX_token2str(ls, token)));
}

[[noreturn]] static void errorlimit(LuaFuncBuilder* fs, int limit, const char* what)
{
    LuaState* L = fs->ls->L;
    // body sets linedefined for every nested function to the line where it starts. A value of 0
    // picks the "main function" wording.
    int line = fs->f->linedefined;
    const char* where = "main function";
    if (line != 0) {
        int tab;
        // The host maps the source line to a line inside a code tab, and it writes the tab number
        // into tab.
        int tabline = vm_host.find_tab_line(line, &tab);
        where = luaO_pushfstring(L, "function at line %I (tab %I)", tabline, tab);
    }
    luaX_syntaxerror(fs->ls, luaO_pushfstring(L, "too many %s (limit is %I) in %s", what, limit, where));
}

static void checklimit(LuaFuncBuilder* fs, int v, int limit, const char* what)
{
    // The test is strictly greater, so a value equal to the limit still passes. For example, 200
    // active locals are accepted and the 201st fails.
    if (v > limit) errorlimit(fs, limit, what);
}

static void enterlevel(LuaLexer* ls)
{
    LuaState* L = ls->L;
    // Each caller pairs this with leavelevel in the same function, so the counter follows the
    // current recursion depth of the parse.
    ++L->nCcalls;
    checklimit(ls->fs, L->nCcalls, MAXNESTING, "C levels");
}

static void leavelevel(LuaLexer* ls) { ls->L->nCcalls--; }

// ---- Tokens ------------------------------------------------------------------------------

static bool testnext(LuaLexer* ls, int c)
{
    // The token is consumed only when it matches. This lets callers test optional punctuation,
    // such as a separator in a list, without raising an error.
    if (ls->t.token != c) return false;
    luaX_next(ls);
    return true;
}

static void check(LuaLexer* ls, int c)
{
    // The token is left in place when it matches. checknext is the variant that also consumes it.
    if (ls->t.token != c) error_expected(ls, c);
}

static void checknext(LuaLexer* ls, int c)
{
    check(ls, c);
    luaX_next(ls);
}

static void check_condition(LuaLexer* ls, bool c, const char* msg)
{
    if (!c) luaX_syntaxerror(ls, msg);
}

// Takes the token what that closes who, opened at line where.
static void check_match(LuaLexer* ls, int what, int who, int where)
{
    if (testnext(ls, what)) return;
    // If the opening token is on the current line, the short message is enough. Otherwise the
    // message names the opener's line, mapped to its tab.
    if (where == ls->linenumber) error_expected(ls, what);
    int tab;
    int tabline = vm_host.find_tab_line(where, &tab);
    luaX_syntaxerror(ls, luaO_pushfstring(ls->L, "%s expected (to close %s at line %I (tab %I))",
                                          luaX_token2str(ls, what), luaX_token2str(ls, who), tabline, tab));
}

static LuaString* str_checkname(LuaLexer* ls)
{
    check(ls, TK_NAME);
    // The string is read before luaX_next replaces the current token.
    LuaString* ts = ls->t.seminfo.ts;
    luaX_next(ls);
    return ts;
}

// Where a statement list ends; "<eol>" ends one-line bodies.
static bool block_follow(LuaLexer* ls, bool withuntil)
{
    switch (ls->t.token) {
    case TK_ELSE:
    case TK_ELSEIF:
    case TK_END:
    case TK_EOS:
    case TK_EOL: return true;
    // Callers that pass false do not treat "until" as closing the block, because the condition
    // after "until" still sees the block's locals.
    case TK_UNTIL: return withuntil;
    default: return false;
    }
}

static void init_exp(LuaExprDesc* e, LuaExpKind k, int i)
{
    // Both jump lists start empty; NO_JUMP marks a list with no jumps.
    e->f = e->t = NO_JUMP;
    e->k = k;
    e->u.info = i;
}

// The string is interned as a constant of the current function, and the expression becomes a VK
// holding that constant's index.
static void codestring(LuaLexer* ls, LuaExprDesc* e, LuaString* s) { init_exp(e, VK, luaK_stringK(ls->fs, s)); }

static void checkname(LuaLexer* ls, LuaExprDesc* e) { codestring(ls, e, str_checkname(ls)); }

// ---- Locals and upvalues -------------------------------------------------------------------

static int registerlocalvar(LuaLexer* ls, LuaString* varname)
{
    LuaFuncBuilder* fs = ls->fs;
    LuaFunctionProto* f = fs->f;
    int oldsize = f->sizelocvars;
    luaK_growlist(ls, f->locvars, fs->nlocvars, f->sizelocvars, MAXLOCVARS, "local variables");
    while (oldsize < f->sizelocvars) f->locvars[oldsize++].varname = nullptr;
    f->locvars[fs->nlocvars].varname = varname;
    // The write barrier tells the collector that the prototype f now refers to varname.
    luaC_objbarrier(ls->L, f, varname);
    // Returns the descriptor's index in f->locvars; new_localvar records that index in actvar.
    return fs->nlocvars++;
}

// Declares a local; it becomes active with adjustlocalvars.
static void new_localvar(LuaLexer* ls, LuaString* name)
{
    LuaFuncBuilder* fs = ls->fs;
    LuaDyndata* dyd = ls->dyd;
    int reg = registerlocalvar(ls, name);
    // actvar is shared by every function being compiled, so this function's local count is
    // measured from firstlocal. For example, with firstlocal 10 and n 15, the new local is this
    // function's sixth.
    checklimit(fs, dyd->actvar.n + 1 - fs->firstlocal, MAXVARS, "local variables");
    luaK_growlist(ls, dyd->actvar.arr, dyd->actvar.n, dyd->actvar.size, INT_MAX - 2, "local variables");
    // The local is declared but not active. nactvar stays the same until adjustlocalvars, so
    // expressions parsed in between do not see the name.
    dyd->actvar.arr[dyd->actvar.n++].idx = (short)reg;
}

template <size_t N> static void new_localvarliteral(LuaLexer* ls, const char (&name)[N])
{
    // N includes the terminating zero. For "self", N is 5 and the length passed is 4.
    new_localvar(ls, luaX_newstring(ls, name, N - 1));
}

static LuaLocVar* getlocvar(LuaFuncBuilder* fs, int i)
{
    // i counts this function's active locals from 0. actvar maps i to the descriptor that
    // registerlocalvar created in f->locvars.
    int idx = fs->ls->dyd->actvar.arr[fs->firstlocal + i].idx;
    return &fs->f->locvars[idx];
}

static void adjustlocalvars(LuaLexer* ls, int nvars)
{
    LuaFuncBuilder* fs = ls->fs;
    fs->nactvar = (uint8_t)(fs->nactvar + nvars);
    // Each newly active local starts at the current pc. Its register is its index among active
    // locals.
    for (; nvars; nvars--) getlocvar(fs, fs->nactvar - nvars)->startpc = fs->pc;
}

static void removevars(LuaFuncBuilder* fs, int tolevel)
{
    // The entries are dropped from actvar first. The loop then records endpc for each local as
    // nactvar falls to tolevel.
    fs->ls->dyd->actvar.n -= fs->nactvar - tolevel;
    while (fs->nactvar > tolevel) getlocvar(fs, --fs->nactvar)->endpc = fs->pc;
}

static int searchupvalue(LuaFuncBuilder* fs, LuaString* name)
{
    LuaUpvalDesc* up = fs->f->upvalues;
    for (int i = 0; i < fs->nups; i++)
        if (luaS_eqstr(up[i].name, name)) return i;
    return -1;
}

static int newupvalue(LuaFuncBuilder* fs, LuaString* name, const LuaExprDesc* v)
{
    LuaFunctionProto* f = fs->f;
    int oldsize = f->sizeupvalues;
    // The limit is checked before growing so that the index fits the 8-bit fields of the upvalue
    // table and of the instructions.
    checklimit(fs, fs->nups + 1, MAXUPVAL, "upvalues");
    luaK_growlist(fs->ls, f->upvalues, fs->nups, f->sizeupvalues, MAXUPVAL, "upvalues");
    while (oldsize < f->sizeupvalues) f->upvalues[oldsize++].name = nullptr;
    // instack is set when var is a local of the directly enclosing function, and idx is then its
    // register. Otherwise idx is an upvalue index of that enclosing function.
    f->upvalues[fs->nups].instack = v->k == VLOCAL;
    f->upvalues[fs->nups].idx = (uint8_t)v->u.info;
    f->upvalues[fs->nups].name = name;
    luaC_objbarrier(fs->ls->L, f, name);
    return fs->nups++;
}

static int searchvar(LuaFuncBuilder* fs, LuaString* n)
{
    // The search runs from the newest active local down, so an inner declaration shadows an outer
    // one with the same name.
    for (int i = fs->nactvar - 1; i >= 0; i--)
        if (luaS_eqstr(n, getlocvar(fs, i)->varname)) return i;
    return -1;
}

// Marks the block that declares local level as having a captured local.
static void markupval(LuaFuncBuilder* fs, int level)
{
    LuaBlockCnt* bl = fs->bl;
    while (bl->nactvar > level) bl = bl->previous;
    bl->upval = true;
}

// Finds name as a local of fs, an upvalue of fs, or (recursively) a local or
// upvalue of an enclosing function, which then becomes an upvalue here.
static LuaExpKind singlevaraux(LuaFuncBuilder* fs, LuaString* n, LuaExprDesc* var, bool base)
{
    // The search has gone past the outermost function being compiled, so the name is free.
    if (fs == nullptr) return VVOID;
    int v = searchvar(fs, n);
    if (v >= 0) {
        init_exp(var, VLOCAL, v);
        // base is false when fs encloses the function that asked for the name. The local is then
        // being captured, and its block must close upvalues when it is left.
        if (!base) markupval(fs, v);
        return VLOCAL;
    }
    int idx = searchupvalue(fs, n);
    if (idx < 0) {
        // Not found here, so the name is resolved in the enclosing function, which fills var, and
        // newupvalue records it here. Every function in between gains an upvalue on the way back
        // out.
        if (singlevaraux(fs->prev, n, var, false) == VVOID) return VVOID;
        idx = newupvalue(fs, n, var);
    }
    init_exp(var, VUPVAL, idx);
    return VUPVAL;
}

// A variable by name; a free name is a field of _ENV.
static void singlevar_named(LuaLexer* ls, LuaString* varname, LuaExprDesc* var)
{
    LuaFuncBuilder* fs = ls->fs;
    if (singlevaraux(fs, varname, var, true) == VVOID) {
        LuaExprDesc key;
        // A free name goes through the _ENV variable, which mainfunc creates as the main
        // function's first upvalue. For example, x becomes the field access _ENV["x"].
        singlevaraux(fs, ls->envn, var, true);
        codestring(ls, &key, varname);
        luaK_indexed(fs, var, &key);
    }
}

static void singlevar(LuaLexer* ls, LuaExprDesc* var) { singlevar_named(ls, str_checkname(ls), var); }

// Adjusts nexps values (the last one e) to nvars.
static void adjust_assign(LuaLexer* ls, int nvars, int nexps, LuaExprDesc* e)
{
    LuaFuncBuilder* fs = ls->fs;
    // Positive extra means values are missing; negative means there are surplus values.
    int extra = nvars - nexps;
    if (hasmultret(e->k)) {
        extra++;   // the call or vararg itself
        if (extra < 0) extra = 0;
        luaK_setreturns(fs, e, extra);
        // The first result lands in the call's own register, so only extra - 1 more registers are
        // reserved. For example, local a, b, c = f() gives extra 3: f returns 3 values and 2
        // registers are reserved.
        if (extra > 1) luaK_reserveregs(fs, extra - 1);
    } else {
        if (e->k != VVOID) luaK_exp2nextreg(fs, e);
        // Missing values become nil. For example, local a, b, c = 1 gives extra 2, and two
        // registers are set to nil.
        if (extra > 0) {
            int reg = fs->freereg;
            luaK_reserveregs(fs, extra);
            luaK_nil(fs, reg, extra);
        }
    }
}

// ---- Labels and gotos -----------------------------------------------------------------------

static void closegoto(LuaLexer* ls, int g, const LuaLabeldesc* label)
{
    LuaFuncBuilder* fs = ls->fs;
    LuaLabellist* gl = &ls->dyd->gt;
    LuaLabeldesc* gt = &gl->arr[g];
    // The label sees more locals than the goto does, so taking the jump would enter a local's
    // scope. The first such local is named in the error.
    if (gt->nactvar < label->nactvar) {
        LuaString* vname = getlocvar(fs, gt->nactvar)->varname;
        int tab;
        int line = vm_host.find_tab_line(gt->line, &tab);
        luaX_semerror(ls, luaO_pushfstring(ls->L, "<goto %s> at line %I (tab %I) jumps into the scope of local '%s'",
                                           getstr(gt->name), line, tab, getstr(vname)));
    }
    luaK_patchlist(fs, gt->pc, label->pc);
    // The goto is removed by shifting the later entries down. Callers walking the list therefore
    // keep their index instead of advancing.
    for (int i = g; i < gl->n - 1; i++) gl->arr[i] = gl->arr[i + 1];
    gl->n--;
}

// Closes pending goto g with a label of the current block, if one matches.
static bool findlabel(LuaLexer* ls, int g)
{
    LuaBlockCnt* bl = ls->fs->bl;
    LuaDyndata* dyd = ls->dyd;
    LuaLabeldesc* gt = &dyd->gt.arr[g];
    // Only labels of the current block, from firstlabel on, are searched. A goto that finds
    // nothing stays pending and moves outward through movegotosout.
    for (int i = bl->firstlabel; i < dyd->label.n; i++) {
        LuaLabeldesc* lb = &dyd->label.arr[i];
        if (luaS_eqstr(lb->name, gt->name)) {
            // The goto sees more locals than the label, so its jump must close upvalues down to
            // the label's level.
            if (gt->nactvar > lb->nactvar && (bl->upval || dyd->label.n > bl->firstlabel))
                luaK_patchclose(ls->fs, gt->pc, lb->nactvar);
            closegoto(ls, g, lb);
            return true;
        }
    }
    return false;
}

static int newlabelentry(LuaLexer* ls, LuaLabellist* l, LuaString* name, int line, int pc)
{
    int n = l->n;
    luaK_growlist(ls, l->arr, n, l->size, MAXLABELS, "labels/gotos");
    l->arr[n].name = name;
    l->arr[n].line = line;
    // A goto or label records how many locals are active where it appears. closegoto compares
    // these counts.
    l->arr[n].nactvar = ls->fs->nactvar;
    l->arr[n].pc = pc;
    l->n = n + 1;
    return n;
}

// Closes the pending gotos of the current block that go to label lb.
static void findgotos(LuaLexer* ls, int lb)
{
    LuaLabellist* gl = &ls->dyd->gt;
    int i = ls->fs->bl->firstgoto;
    // The index advances only when the goto was not closed, because closegoto shifts the next
    // entry into slot i.
    while (i < gl->n) {
        if (luaS_eqstr(gl->arr[i].name, ls->dyd->label.arr[lb].name)) closegoto(ls, i, &ls->dyd->label.arr[lb]);
        else i++;
    }
}

// Moves the block's pending gotos to the enclosing block, closing upvalues
// of the block on the way when it has captured locals.
static void movegotosout(LuaFuncBuilder* fs, LuaBlockCnt* bl)
{
    LuaLabellist* gl = &fs->ls->dyd->gt;
    int i = bl->firstgoto;
    while (i < gl->n) {
        LuaLabeldesc* gt = &gl->arr[i];
        // The goto leaves this block's locals. Its level drops to the block's entry level, and if
        // any of those locals was captured, the jump closes upvalues from there.
        if (gt->nactvar > bl->nactvar) {
            if (bl->upval) luaK_patchclose(fs, gt->pc, bl->nactvar);
            gt->nactvar = bl->nactvar;
        }
        // leaveblock has already made the enclosing block current, so this matches the goto
        // against labels of the enclosing block.
        if (!findlabel(fs->ls, i)) i++;
    }
}

static void enterblock(LuaFuncBuilder* fs, LuaBlockCnt* bl, bool isloop)
{
    bl->isloop = isloop;
    bl->nactvar = fs->nactvar;
    bl->firstlabel = fs->ls->dyd->label.n;
    bl->firstgoto = fs->ls->dyd->gt.n;
    bl->upval = false;
    bl->previous = fs->bl;
    fs->bl = bl;
}

// The hidden label "break" at the end of a loop.
static void breaklabel(LuaLexer* ls)
{
    // Every loop's hidden label and every break statement (see gotostat) use this same name, so
    // pending breaks meet the nearest loop's label.
    LuaString* n = luaS_newliteral(ls->L, "break");
    int l = newlabelentry(ls, &ls->dyd->label, n, 0, ls->fs->pc);
    findgotos(ls, l);
}

[[noreturn]] static void undefgoto(LuaLexer* ls, const LuaLabeldesc* gt)
{
    int tab;
    int line = vm_host.find_tab_line(gt->line, &tab);
    // A reserved word as the name means the goto came from a break, so the error says it is not
    // inside a loop.
    if (isreserved(gt->name))
        luaX_semerror(ls, luaO_pushfstring(ls->L, "<%s> at line %I not inside a loop", getstr(gt->name), line));
    luaX_semerror(ls, luaO_pushfstring(ls->L, "no visible label '%s' for <goto> at line %I (tab %I)",
                                       getstr(gt->name), line, tab));
}

static void leaveblock(LuaFuncBuilder* fs)
{
    LuaBlockCnt* bl = fs->bl;
    LuaLexer* ls = fs->ls;
    // Only inner blocks do this. The jump goes to the very next instruction and exists only to
    // carry the close level.
    if (bl->previous && bl->upval) {   // a jump to here that closes the captured locals
        int j = luaK_jump(fs);
        luaK_patchclose(fs, j, bl->nactvar);
        luaK_patchtohere(fs, j);
    }
    // This runs while the loop block is still current, so findgotos sees exactly that block's
    // pending breaks.
    if (bl->isloop) breaklabel(ls);
    fs->bl = bl->previous;
    removevars(fs, bl->nactvar);
    // Resetting freereg to nactvar releases every temporary and the registers of the block's own
    // locals.
    fs->freereg = fs->nactvar;
    // The block's labels are dropped before its gotos move out, so enclosing code cannot jump to
    // them.
    ls->dyd->label.n = bl->firstlabel;
    if (bl->previous) movegotosout(fs, bl);
    else if (bl->firstgoto < ls->dyd->gt.n) undefgoto(ls, &ls->dyd->gt.arr[bl->firstgoto]);
}

// ---- Functions ------------------------------------------------------------------------------

static LuaFunctionProto* addprototype(LuaLexer* ls)
{
    LuaState* L = ls->L;
    LuaFuncBuilder* fs = ls->fs;
    LuaFunctionProto* f = fs->f;
    if (fs->np >= f->sizep) {
        int oldsize = f->sizep;
        // The limit is MAXARG_Bx because CLOSURE's Bx field indexes this list.
        luaK_growlist(ls, f->p, fs->np, f->sizep, MAXARG_Bx, "functions");
        while (oldsize < f->sizep) f->p[oldsize++] = nullptr;
    }
    LuaFunctionProto* clp = luaF_newproto(L);
    f->p[fs->np++] = clp;
    luaC_objbarrier(L, f, clp);
    return clp;
}

// The CLOSURE of the function just built, in the enclosing function's next register.
static void codeclosure(LuaLexer* ls, LuaExprDesc* v)
{
    // This is emitted into the enclosing function while the new one is still current. np - 1 is
    // the index addprototype gave the new prototype.
    LuaFuncBuilder* fs = ls->fs->prev;
    init_exp(v, VRELOCABLE, luaK_codeABx(fs, OP_CLOSURE, 0, fs->np - 1));
    luaK_exp2nextreg(fs, v);
}

static void open_func(LuaLexer* ls, LuaFuncBuilder* fs, LuaBlockCnt* bl)
{
    LuaState* L = ls->L;
    // Builders form a stack through prev, so each open_func must be matched by close_func in
    // reverse order.
    fs->prev = ls->fs;
    fs->ls = ls;
    ls->fs = fs;
    fs->pc = 0;
    fs->lasttarget = 0;
    fs->jpc = NO_JUMP;
    fs->freereg = 0;
    fs->nk = 0;
    fs->np = 0;
    fs->nups = 0;
    fs->nlocvars = 0;
    fs->nactvar = 0;
    // This function's active locals start at this point in the shared actvar list.
    fs->firstlocal = ls->dyd->actvar.n;
    fs->bl = nullptr;
    LuaFunctionProto* f = fs->f;
    f->source = ls->source;
    f->maxstacksize = 2;   // registers 0 and 1 are always valid
    fs->h = luaH_new(L);
    sethvalue(L->top, fs->h);   // the map stays on the stack while the function is built
    incr_top(L);
    // This is the function's outermost block; the leaveblock call in close_func closes it.
    enterblock(fs, bl, false);
}

// Re-anchors the current token's string in the function now current: the
// map that held it is about to go.
static void anchor_token(LuaLexer* ls)
{
    if (ls->t.token == TK_NAME || ls->t.token == TK_STRING) {
        LuaString* ts = ls->t.seminfo.ts;
        // Re-interning the string stores it in the constant map of the function that is now
        // current.
        luaX_newstring(ls, getstr(ts), ts->len);
    }
}

// Reallocates a prototype's vector to the n entries in use.
template <class T> static void fit_vector(LuaState* L, T*& v, int& size, int n)
{
    // Each vector is shrunk or grown to exactly the number of entries in use.
    luaM_reallocvector(L, v, (size_t)size, (size_t)n);
    size = n;
}

static void close_func(LuaLexer* ls)
{
    LuaState* L = ls->L;
    LuaFuncBuilder* fs = ls->fs;
    LuaFunctionProto* f = fs->f;
    // Every function ends with a RETURN of no values, so control reaching the end returns.
    luaK_ret(fs, 0, 0);
    // leaveblock runs before the vectors are trimmed because it can still emit code, and it
    // reports gotos left without a label.
    leaveblock(fs);
    fit_vector(L, f->code, f->sizecode, fs->pc);
    fit_vector(L, f->lineinfo, f->sizelineinfo, fs->pc);
    fit_vector(L, f->k, f->sizek, fs->nk);
    fit_vector(L, f->p, f->sizep, fs->np);
    fit_vector(L, f->locvars, f->sizelocvars, fs->nlocvars);
    fit_vector(L, f->upvalues, f->sizeupvalues, fs->nups);
    // The enclosing function becomes current before anchor_token runs, so the token's string lands
    // in that function's map.
    ls->fs = fs->prev;
    if (ls->fs) anchor_token(ls);
    L->top--;   // the constant map
    luaC_checkGC(L);
}

// ---- Expressions ------------------------------------------------------------------------------

static void fieldsel(LuaLexer* ls, LuaExprDesc* v)
{
    LuaExprDesc key;
    // luaK_indexed needs the table in a register or an upvalue.
    luaK_exp2anyregup(ls->fs, v);
    luaX_next(ls);   // the dot or colon
    checkname(ls, &key);
    luaK_indexed(ls->fs, v, &key);
}

static void yindex(LuaLexer* ls, LuaExprDesc* v)
{
    luaX_next(ls);   // "["
    expr(ls, v);
    // The key is turned into a value before the ']' is checked.
    luaK_exp2val(ls->fs, v);
    checknext(ls, ']');
}

// ---- Table constructors ----

struct ConsControl {
    LuaExprDesc v;      // last list item read
    LuaExprDesc* t;     // the table
    int nh;             // record items
    int na;             // list items
    int tostore;        // list items not yet stored
};

static void recfield(LuaLexer* ls, ConsControl* cc)
{
    LuaFuncBuilder* fs = ls->fs;
    // reg is saved so that the registers used for key and value are released once the SETTABLE has
    // been emitted.
    int reg = fs->freereg;
    LuaExprDesc key, val;
    if (ls->t.token == TK_NAME) {
        checklimit(fs, cc->nh, INT_MAX - 2, "items in a constructor");
        checkname(ls, &key);
    } else {
        yindex(ls, &key);
    }
    cc->nh++;
    checknext(ls, '=');
    // The key becomes a register or constant before the value is parsed, so the value's registers
    // lie above it.
    int rkkey = luaK_exp2RK(fs, &key);
    expr(ls, &val);
    // cc->t->u.info is the table's register, because constructor put the table into the next
    // register.
    luaK_codeABC(fs, OP_SETTABLE, cc->t->u.info, rkkey, luaK_exp2RK(fs, &val));
    fs->freereg = (uint8_t)reg;
}

static void closelistfield(LuaFuncBuilder* fs, ConsControl* cc)
{
    // This runs before every field, so the previous list item is stored only once it is known not
    // to be the last one. For the first field, nothing is pending.
    if (cc->v.k == VVOID) return;
    luaK_exp2nextreg(fs, &cc->v);
    cc->v.k = VVOID;
    // For example, 120 list items flush at 50 and at 100, and lastlistfield stores the remaining
    // 20.
    if (cc->tostore == LFIELDS_PER_FLUSH) {
        luaK_setlist(fs, cc->t->u.info, cc->na, cc->tostore);
        cc->tostore = 0;
    }
}

static void lastlistfield(LuaFuncBuilder* fs, ConsControl* cc)
{
    if (cc->tostore == 0) return;
    // When the last item is a call or vararg, all of its results are stored, and SETLIST takes its
    // count from the stack top.
    if (hasmultret(cc->v.k)) {
        luaK_setmultret(fs, &cc->v);
        luaK_setlist(fs, cc->t->u.info, cc->na, LUA_MULTRET);
        cc->na--;   // the open item is not counted in the size hint
    } else {
        if (cc->v.k != VVOID) luaK_exp2nextreg(fs, &cc->v);
        luaK_setlist(fs, cc->t->u.info, cc->na, cc->tostore);
    }
}

static void listfield(LuaLexer* ls, ConsControl* cc)
{
    expr(ls, &cc->v);
    checklimit(ls->fs, cc->na, INT_MAX - 2, "items in a constructor");
    cc->na++;
    cc->tostore++;
}

static void field(LuaLexer* ls, ConsControl* cc)
{
    switch (ls->t.token) {
    case TK_NAME:
        // One token of lookahead tells "name = value" apart from an expression that begins with a
        // name.
        if (luaX_lookahead(ls) != '=') listfield(ls, cc);
        else recfield(ls, cc);
        break;
    case '[': recfield(ls, cc); break;
    default: listfield(ls, cc); break;
    }
}

static void constructor(LuaLexer* ls, LuaExprDesc* t)
{
    LuaFuncBuilder* fs = ls->fs;
    int line = ls->linenumber;
    // The B and C fields start at zero and are filled in at the end, when the item counts are
    // known.
    int pc = luaK_codeABC(fs, OP_NEWTABLE, 0, 0, 0);
    ConsControl cc;
    cc.na = cc.nh = cc.tostore = 0;
    cc.t = t;
    init_exp(t, VRELOCABLE, pc);
    init_exp(&cc.v, VVOID, 0);
    // The table goes into the next register so that list items can gather in the registers above
    // it.
    luaK_exp2nextreg(fs, t);
    checknext(ls, '{');
    do {
        // This check allows the empty constructor {} and a trailing separator.
        if (ls->t.token == '}') break;
        closelistfield(fs, &cc);
        field(ls, &cc);
    } while (testnext(ls, ',') || testnext(ls, ';'));
    check_match(ls, '}', '{', line);
    lastlistfield(fs, &cc);
    // luaO_int2fb packs each count into the 9-bit field. The counts are size hints for the new
    // table.
    SETARG_B(fs->f->code[pc], luaO_int2fb((unsigned)cc.na));
    SETARG_C(fs->f->code[pc], luaO_int2fb((unsigned)cc.nh));
}

// ---- Function bodies ----

static void parlist(LuaLexer* ls)
{
    LuaFuncBuilder* fs = ls->fs;
    LuaFunctionProto* f = fs->f;
    int nparams = 0;
    f->is_vararg = 0;
    if (ls->t.token != ')') {
        do {
            switch (ls->t.token) {
            case TK_NAME:
                new_localvar(ls, str_checkname(ls));
                nparams++;
                break;
            case TK_DOTS:
                luaX_next(ls);
                f->is_vararg = 1;
                break;
            default: luaX_syntaxerror(ls, "<name> or '...' expected");
            }
        } while (!f->is_vararg && testnext(ls, ','));
    }
    adjustlocalvars(ls, nparams);
    // If self was activated before parlist, it counts as a parameter. The vararg is never counted.
    f->numparams = fs->nactvar;
    // The parameters occupy registers 0 upward, in order.
    luaK_reserveregs(fs, fs->nactvar);
}

static void statlist(LuaLexer* ls);

static void body(LuaLexer* ls, LuaExprDesc* e, bool ismethod, int line)
{
    LuaFuncBuilder new_fs;
    LuaBlockCnt bl;
    // The prototype is added to the enclosing function's list before open_func makes the new
    // builder current.
    new_fs.f = addprototype(ls);
    new_fs.f->linedefined = line;
    open_func(ls, &new_fs, &bl);
    checknext(ls, '(');
    if (ismethod) {
        new_localvarliteral(ls, "self");
        adjustlocalvars(ls, 1);
    }
    parlist(ls);
    checknext(ls, ')');
    statlist(ls);
    // lastlinedefined is recorded before check_match consumes "end".
    new_fs.f->lastlinedefined = ls->linenumber;
    check_match(ls, TK_END, TK_FUNCTION, line);
    codeclosure(ls, e);
    close_func(ls);
}

static int explist(LuaLexer* ls, LuaExprDesc* v)
{
    // All values but the last go into consecutive registers. The last stays in v, so the caller
    // decides how many results it gives.
    int n = 1;
    expr(ls, v);
    while (testnext(ls, ',')) {
        luaK_exp2nextreg(ls->fs, v);
        expr(ls, v);
        n++;
    }
    return n;
}

// The CALL of the function in register base with the arguments above it;
// args is the last argument (VVOID for none).
static void codecall(LuaFuncBuilder* fs, LuaExprDesc* f, LuaExprDesc* args, int base, int line)
{
    int nparams;
    if (hasmultret(args->k)) {
        // LUA_MULTRET + 1 is 0, a B field that takes the arguments up to the stack top.
        nparams = LUA_MULTRET;
    } else {
        if (args->k != VVOID) luaK_exp2nextreg(fs, args);
        // For example, with f in register 5 and arguments in 6 and 7, freereg is 8, so nparams is
        // 2 and B is 3.
        nparams = fs->freereg - (base + 1);
    }
    // C = 2 asks for one result. exprstat later sets C to 1 for a call used as a statement.
    init_exp(f, VCALL, luaK_codeABC(fs, OP_CALL, base, nparams + 1, 2));
    luaK_fixline(fs, line);
    fs->freereg = (uint8_t)(base + 1);   // the call leaves one result unless told otherwise
}

static void funcargs(LuaLexer* ls, LuaExprDesc* f, int line)
{
    LuaFuncBuilder* fs = ls->fs;
    LuaExprDesc args;
    switch (ls->t.token) {
    case '(':
        luaX_next(ls);
        if (ls->t.token == ')') {
            args.k = VVOID;
        } else {
            explist(ls, &args);
            luaK_setmultret(fs, &args);
        }
        check_match(ls, ')', '(', line);
        break;
    case '{': constructor(ls, &args); break;
    case TK_STRING:
        codestring(ls, &args, ls->t.seminfo.ts);
        luaX_next(ls);
        break;
    default: luaX_syntaxerror(ls, "function arguments expected");
    }
    // f->u.info is the callee's register. suffixedexp has put it there with luaK_exp2nextreg or
    // luaK_self.
    codecall(fs, f, &args, f->u.info, line);
}

// "?" as a statement or expression: print(explist) up to the end of the line.
static void shortprint(LuaLexer* ls, LuaExprDesc* v)
{
    LuaFuncBuilder* fs = ls->fs;
    int line = ls->linenumber;
    // "print" is resolved like any name, so a local or upvalue called print is used ahead of
    // _ENV.print.
    LuaString* print = luaX_newstring(ls, "print", 5);
    luaX_next(ls);   // "?"
    singlevar_named(ls, print, v);
    // print sits in register base, and explist then places the arguments above it.
    luaK_exp2nextreg(fs, v);
    int base = v->u.info;
    LuaExprDesc args;
    if (ls->t.token == TK_EOL || ls->t.token == TK_EOS) {
        args.k = VVOID;
    } else {
        explist(ls, &args);
        luaK_setmultret(fs, &args);
    }
    // At the end of the input no <eol> is required.
    if (ls->t.token == TK_EOS) luaX_next(ls);
    else check_match(ls, TK_EOL, '?', line);
    codecall(fs, v, &args, base, line);
}

// ---- Primary, suffixed and simple expressions ----

static void primaryexp(LuaLexer* ls, LuaExprDesc* v)
{
    switch (ls->t.token) {
    case '(': {
        int line = ls->linenumber;
        luaX_next(ls);
        expr(ls, v);
        check_match(ls, ')', '(', line);
        // The value is discharged, so a parenthesized expression no longer stands as a plain
        // variable.
        luaK_dischargevars(ls->fs, v);
        return;
    }
    case TK_NAME: singlevar(ls, v); return;
    default: luaX_syntaxerror(ls, "unexpected symbol");
    }
}

static void suffixedexp(LuaLexer* ls, LuaExprDesc* v)
{
    LuaFuncBuilder* fs = ls->fs;
    // Each call in the chain is tagged with the line where the primary expression began.
    int line = ls->linenumber;
    primaryexp(ls, v);
    for (;;) {
        switch (ls->t.token) {
        case '.': fieldsel(ls, v); break;
        case '[': {
            LuaExprDesc key;
            luaK_exp2anyregup(fs, v);
            yindex(ls, &key);
            luaK_indexed(fs, v, &key);
            break;
        }
        case ':': {
            LuaExprDesc key;
            luaX_next(ls);
            checkname(ls, &key);
            // luaK_self loads the method and passes the object as the first argument, in the
            // registers funcargs relies on.
            luaK_self(fs, v, &key);
            funcargs(ls, v, line);
            break;
        }
        case '(':
        case TK_STRING:
        case '{':
            // The callee must be in the next register so that the arguments follow it.
            luaK_exp2nextreg(fs, v);
            funcargs(ls, v, line);
            break;
        default: return;
        }
    }
}

static void simpleexp(LuaLexer* ls, LuaExprDesc* v)
{
    switch (ls->t.token) {
    case TK_NUMBER:
        init_exp(v, VKNUM, 0);
        v->u.nval = ls->t.seminfo.r;
        break;
    case TK_STRING: codestring(ls, v, ls->t.seminfo.ts); break;
    case TK_NIL: init_exp(v, VNIL, 0); break;
    case TK_TRUE: init_exp(v, VTRUE, 0); break;
    case TK_FALSE: init_exp(v, VFALSE, 0); break;
    case TK_DOTS: {
        LuaFuncBuilder* fs = ls->fs;
        check_condition(ls, fs->f->is_vararg, "cannot use '...' outside a vararg function");
        init_exp(v, VVARARG, luaK_codeABC(fs, OP_VARARG, 0, 1, 0));
        break;
    }
    case '{': constructor(ls, v); return;
    case TK_FUNCTION:
        luaX_next(ls);
        body(ls, v, false, ls->linenumber);
        return;
    case TK_PRINT: shortprint(ls, v); return;
    default: suffixedexp(ls, v); return;
    }
    // Only the single-token cases reach this point and consume their token here. The other cases
    // return after consuming their own tokens.
    luaX_next(ls);
}

static LuaUnOpr getunopr(int op)
{
    switch (op) {
    case TK_NOT: return OPR_NOT;
    case '-': return OPR_MINUS;
    case '#': return OPR_LEN;
    case '~': return OPR_BNOT;
    // '@', '%' and '$' in prefix position are the peek operators. In infix position '%' is modulo
    // (see getbinopr).
    case '@': return OPR_PEEK;
    case '%': return OPR_PEEK2;
    case '$': return OPR_PEEK4;
    default: return OPR_NOUNOPR;
    }
}

static LuaBinOpr getbinopr(int op)
{
    switch (op) {
    case '+': return OPR_ADD;
    case '-': return OPR_SUB;
    case '*': return OPR_MUL;
    case '/': return OPR_DIV;
    case '%': return OPR_MOD;
    case '^': return OPR_POW;
    case '&': return OPR_BAND;
    case '|': return OPR_BOR;
    // Binary '~' and TK_BXOR both mean exclusive or, while a leading '~' is BNOT.
    case '~':
    case TK_BXOR: return OPR_BXOR;
    case TK_SHL: return OPR_SHL;
    case TK_SHR: return OPR_SHR;
    case TK_LSHR: return OPR_LSHR;
    case TK_ROTL: return OPR_ROTL;
    case TK_ROTR: return OPR_ROTR;
    case '\\': return OPR_IDIV;
    case TK_CONCAT: return OPR_CONCAT;
    case TK_EQ: return OPR_EQ;
    case '<': return OPR_LT;
    case TK_LE: return OPR_LE;
    case TK_NE:
    case TK_NE2: return OPR_NE;
    case '>': return OPR_GT;
    case TK_GE: return OPR_GE;
    case TK_AND: return OPR_AND;
    case TK_OR: return OPR_OR;
    default: return OPR_NOBINOPR;
    }
}

// Left and right priority of each binary operator; right below left makes
// an operator right-associative. Slots 14 and 16-18 belong to no operator.
static const struct {
    // The table is indexed by LuaBinOpr, so its order must follow that enum.
    uint8_t left, right;
} priority[OPR_NOBINOPR] = {
    {16, 16}, {16, 16},                       // + -
    {17, 17}, {17, 17}, {17, 17},             // * / %
    {20, 19},                                 // ^
    {8, 8}, {6, 6}, {7, 7},                   // & | ~ (binary) and ^^
    {9, 9}, {9, 9}, {9, 9}, {9, 9}, {9, 9},   // << >> >>> <<> >><
    {5, 5},                                   // (unused)
    {17, 17},                                 // \ integer division
    {40, 40}, {40, 40}, {40, 40},             // (unused)
    {15, 14},                                 // ..
    {3, 3}, {3, 3}, {3, 3}, {3, 3}, {3, 3}, {3, 3},   // == < <= ~= > >=
    {2, 2}, {1, 1},                           // and or
};

// Parses operators while their left priority is above limit; returns the
// first operator it left alone.
static LuaBinOpr subexpr(LuaLexer* ls, LuaExprDesc* v, int limit)
{
    enterlevel(ls);
    LuaUnOpr uop = getunopr(ls->t.token);
    if (uop != OPR_NOUNOPR) {
        int line = ls->linenumber;
        luaX_next(ls);
        // Parsing with limit 18 shapes the unary operand. In -x^2, '^' has left priority 20, which
        // is above 18, so x^2 is built first. In -x*y, '*' has left priority 17, so only x is
        // negated.
        subexpr(ls, v, UNARY_PRIORITY);
        luaK_prefix(ls->fs, uop, v, line);
    } else {
        simpleexp(ls, v);
    }
    LuaBinOpr op = getbinopr(ls->t.token);
    // Worked examples. In a+b*c, '*' (17) is above the right priority of '+' (16), so b*c is
    // parsed inside. In a+b+c, the second '+' (16) is not above 16, so the loop here takes it
    // instead, which makes '+' left-associative. In a^b^c, '^' (20) is above 19, so '^' is
    // right-associative.
    while (op != OPR_NOBINOPR && priority[op].left > limit) {
        LuaExprDesc v2;
        int line = ls->linenumber;
        luaX_next(ls);
        luaK_infix(ls->fs, op, v);
        // The recursion returns the first operator whose left priority was not above op's right
        // priority. The loop then tests that operator against this call's limit.
        LuaBinOpr nextop = subexpr(ls, &v2, priority[op].right);
        luaK_posfix(ls->fs, op, v, &v2, line);
        op = nextop;
    }
    leavelevel(ls);
    return op;
}

static void expr(LuaLexer* ls, LuaExprDesc* v) { subexpr(ls, v, 0); }

// ---- Statements --------------------------------------------------------------------------------

static void block(LuaLexer* ls)
{
    LuaFuncBuilder* fs = ls->fs;
    LuaBlockCnt bl;
    enterblock(fs, &bl, false);
    statlist(ls);
    leaveblock(fs);
}

// A target of a multiple assignment, chained back to the first.
struct LHS_assign {
    LHS_assign* prev;
    LuaExprDesc v;
};

// When a later target v is a local or upvalue that an earlier indexed
// target uses as table or key, the earlier one reads a copy made now.
static void check_conflict(LuaLexer* ls, LHS_assign* lh, const LuaExprDesc* v)
{
    LuaFuncBuilder* fs = ls->fs;
    // Any copy goes to the first free register.
    int extra = fs->freereg;
    bool conflict = false;
    for (; lh; lh = lh->prev) {
        if (lh->v.k != VINDEXED) continue;
        // ind.vt records whether the earlier target's table is a local or an upvalue. For example,
        // in a[i], a = 1, 2 the old a is copied first, so a[i] still stores into the old table.
        if (lh->v.u.ind.vt == v->k && lh->v.u.ind.t == v->u.info) {
            conflict = true;
            lh->v.u.ind.vt = VLOCAL;
            lh->v.u.ind.t = (uint8_t)extra;
        }
        // The same check for the key. In a[i], i = 1, 2 the old i is copied, so the first store
        // uses the old key.
        if (v->k == VLOCAL && lh->v.u.ind.idx == v->u.info) {
            conflict = true;
            lh->v.u.ind.idx = (short)extra;
        }
    }
    if (conflict) {
        LuaOpCode op = v->k == VLOCAL ? OP_MOVE : OP_GETUPVAL;
        luaK_codeABC(fs, op, extra, v->u.info, 0);
        luaK_reserveregs(fs, 1);
    }
}

static void assignment(LuaLexer* ls, LHS_assign* lh, int nvars)
{
    LuaExprDesc e;
    // Every target in the list must be a variable; anything else is a syntax error.
    check_condition(ls, vkisvar(lh->v.k), "syntax error");
    if (testnext(ls, ',')) {
        LHS_assign nv;
        nv.prev = lh;
        suffixedexp(ls, &nv.v);
        // Only a local or upvalue target can change what an earlier indexed target reads.
        if (nv.v.k != VINDEXED) check_conflict(ls, lh, &nv.v);
        // Each further target adds one recursion level, so the target count is checked against the
        // nesting limit.
        checklimit(ls->fs, nvars + ls->L->nCcalls, MAXNESTING, "C levels");
        assignment(ls, &nv, nvars + 1);
    } else {
        checknext(ls, '=');
        int nexps = explist(ls, &e);
        if (nexps != nvars) {
            adjust_assign(ls, nvars, nexps, &e);
            // For a, b = 1, 2, 3, adjust_assign stores the third value, and freereg is then
            // lowered by one. The value of b is back on top.
            if (nexps > nvars) ls->fs->freereg = (uint8_t)(ls->fs->freereg - (nexps - nvars));
        } else {
            // When the counts match, the last expression is stored straight into the last target.
            // A call here is cut to one result.
            luaK_setoneret(ls->fs, &e);
            luaK_storevar(ls->fs, &lh->v, &e);
            return;
        }
    }
    // The values lie in consecutive registers. As the recursion unwinds, each target reads the one
    // in the topmost used register.
    init_exp(&e, VNONRELOC, ls->fs->freereg - 1);   // the value for this target
    luaK_storevar(ls->fs, &lh->v, &e);
}

// The operator of a compound-assignment token, or OPR_NOBINOPR.
static LuaBinOpr compound_opr(int token)
{
    static const LuaBinOpr ops[] = {
        OPR_ADD, OPR_SUB, OPR_MUL, OPR_DIV, OPR_MOD, OPR_POW, OPR_IDIV, OPR_BAND,
        OPR_BOR, OPR_BXOR, OPR_SHL, OPR_SHR, OPR_LSHR, OPR_ROTL, OPR_ROTR, OPR_CONCAT,
    };
    // The table is indexed by the token's offset, so its order must match the compound tokens from
    // TK_ADDEQ through TK_CONCATEQ. TK_ADDEQ gives OPR_ADD.
    if (token < TK_ADDEQ || token > TK_CONCATEQ) return OPR_NOBINOPR;
    return ops[token - TK_ADDEQ];
}

// target op= expr: the target's table and key registers become hidden
// locals so that reading the old value does not free them.
static void compound_assignment(LuaLexer* ls, LuaExprDesc* target, LuaBinOpr op)
{
    LuaFuncBuilder* fs = ls->fs;
    check_condition(ls, vkisvar(target->k), "syntax error");
    // Registers above the active locals hold the target's table or key. For t.x.y += 1, the table
    // t.x sits in one temporary register, so hidden is 1.
    int hidden = fs->freereg - fs->nactvar;
    // Identifiers cannot contain parentheses, so the source cannot refer to these names.
    for (int i = 0; i < hidden; i++) new_localvarliteral(ls, "(for compound)");
    adjustlocalvars(ls, hidden);
    int line = ls->linenumber;
    luaX_next(ls);
    enterlevel(ls);
    // left is a copy. infix and posfix turn it into the computed value, while target still
    // describes where that value goes.
    LuaExprDesc left = *target, right;
    luaK_infix(fs, op, &left);
    expr(ls, &right);
    luaK_posfix(fs, op, &left, &right, line);
    leavelevel(ls);
    luaK_storevar(fs, target, &left);
}

static void exprstat(LuaLexer* ls)
{
    LuaFuncBuilder* fs = ls->fs;
    LHS_assign v;
    suffixedexp(ls, &v.v);
    if (ls->t.token == '=' || ls->t.token == ',') {
        v.prev = nullptr;
        assignment(ls, &v, 1);
        return;
    }
    LuaBinOpr op = compound_opr(ls->t.token);
    if (op != OPR_NOBINOPR) {
        compound_assignment(ls, &v.v, op);
        return;
    }
    // A statement that is neither an assignment nor a compound assignment must be a call.
    check_condition(ls, v.v.k == VCALL, "syntax error");
    SETARG_C(getcode(fs, &v.v), 1);   // a call statement keeps no results
}

// A condition for a loop; the false exits are returned.
static int cond(LuaLexer* ls)
{
    LuaExprDesc v;
    expr(ls, &v);
    // A literal nil is false in a condition, so it is handled as false.
    if (v.k == VNIL) v.k = VFALSE;
    luaK_goiftrue(ls->fs, &v);
    // v.f lists the jumps taken when the condition is false. The caller sends them to the loop's
    // exit or back to its start.
    return v.f;
}

static void gotostat(LuaLexer* ls, int pc)
{
    int line = ls->linenumber;
    LuaString* label;
    // break and goto share this function. pc is either a jump that statement has just emitted or
    // the true list of a condition from test_then_block.
    if (testnext(ls, TK_GOTO)) {
        label = str_checkname(ls);
    } else {
        luaX_next(ls);   // "break"
        label = luaS_newliteral(ls->L, "break");
    }
    int g = newlabelentry(ls, &ls->dyd->gt, label, line, pc);
    // A backward goto is closed at once. A forward one stays pending in dyd->gt until its label or
    // the block's end.
    findlabel(ls, g);
}

static void checkrepeated(LuaFuncBuilder* fs, LuaLabellist* ll, LuaString* label)
{
    // Only labels of the current block are checked, so the same name may appear again in a nested
    // or sibling block.
    for (int i = fs->bl->firstlabel; i < ll->n; i++) {
        if (luaS_eqstr(label, ll->arr[i].name)) {
            int tab;
            int line = vm_host.find_tab_line(ll->arr[i].line, &tab);
            luaX_semerror(fs->ls, luaO_pushfstring(fs->ls->L, "label '%s' already defined on line %I (tab %I)",
                                                   getstr(label), line, tab));
        }
    }
}

static void skipnoopstat(LuaLexer* ls)
{
    while (ls->t.token == ';' || ls->t.token == TK_DBCOLON) statement(ls);
}

static void labelstat(LuaLexer* ls, LuaString* label, int line)
{
    LuaFuncBuilder* fs = ls->fs;
    LuaLabellist* ll = &ls->dyd->label;
    checkrepeated(fs, ll, label);
    checknext(ls, TK_DBCOLON);
    int l = newlabelentry(ls, ll, label, line, fs->pc);
    skipnoopstat(ls);
    if (block_follow(ls, false)) ll->arr[l].nactvar = fs->bl->nactvar;   // the block's locals are gone there
    findgotos(ls, l);
}

// The end of a one-line if or while: its <eol> (or <eof>) is taken; a
// keyword that ends the enclosing block is left to it.
static void close_one_line(LuaLexer* ls, int who, int line)
{
    switch (ls->t.token) {
    case TK_EOL:
    case TK_EOS: luaX_next(ls); break;
    case TK_ELSE:
    case TK_ELSEIF:
    case TK_END:
    // The keyword is left for the enclosing construct, and the <eol> request made for this body is
    // withdrawn.
    case TK_UNTIL: ls->pending_eol--; break;
    default: check_match(ls, TK_EOL, who, line);
    }
}

static void whilestat(LuaLexer* ls, int line)
{
    LuaFuncBuilder* fs = ls->fs;
    LuaBlockCnt bl;
    luaX_next(ls);
    // The one-line test below reads ls->paren_tracker after the condition has been parsed.
    luaX_trackbraces(ls);
    int whileinit = luaK_getlabel(fs);
    int condexit = cond(ls);
    // The one-line form applies when no "do" follows, no bracket is open and the parser is still
    // on the while's line. An example is while x < 9 x += 1.
    bool one_line = ls->t.token != TK_DO && ls->t.token != TK_EOS && ls->paren_tracker == 0 &&
                    ls->linenumber == line;
    enterblock(fs, &bl, true);
    // This asks the lexer for an <eol> token, and block_follow ends the body on that token.
    if (one_line) ls->pending_eol++;
    else checknext(ls, TK_DO);
    block(ls);
    // After the body, control jumps back to the condition.
    luaK_jumpto(fs, whileinit);
    if (one_line) close_one_line(ls, TK_WHILE, line);
    else check_match(ls, TK_END, TK_WHILE, line);
    leaveblock(fs);
    // The false exits of the condition land after the loop block, which was closed first.
    luaK_patchtohere(fs, condexit);
}

static void repeatstat(LuaLexer* ls, int line)
{
    LuaFuncBuilder* fs = ls->fs;
    int repeat_init = luaK_getlabel(fs);
    LuaBlockCnt loop, scope;
    enterblock(fs, &loop, true);
    enterblock(fs, &scope, false);
    luaX_next(ls);
    statlist(ls);
    check_match(ls, TK_UNTIL, TK_REPEAT, line);
    int condexit = cond(ls);   // inside the scope block: it sees the body's locals
    // The condition's false exits jump back to the start. If the body captured locals, those jumps
    // must close them first.
    if (scope.upval) luaK_patchclose(fs, condexit, scope.nactvar);
    leaveblock(fs);
    // A false condition repeats the loop, and a true one falls through.
    luaK_patchlist(fs, condexit, repeat_init);
    leaveblock(fs);
}

static void exp1(LuaLexer* ls)
{
    LuaExprDesc e;
    expr(ls, &e);
    luaK_exp2nextreg(ls->fs, &e);
}

static void forbody(LuaLexer* ls, int base, int line, int nvars, bool isnum)
{
    LuaBlockCnt bl;
    LuaFuncBuilder* fs = ls->fs;
    // The three hidden control locals become active before the body. Only the declared variables
    // wait for the inner block.
    adjustlocalvars(ls, 3);   // the control variables
    checknext(ls, TK_DO);
    // Numeric loops begin with FORPREP, and generic loops begin with a plain jump forward to
    // TFORCALL. Both are patched to the end later.
    int prep = isnum ? luaK_codeAsBx(fs, OP_FORPREP, base, NO_JUMP) : luaK_jump(fs);
    enterblock(fs, &bl, false);
    // The declared variables live in their own inner block, which is left on every pass through
    // the body.
    adjustlocalvars(ls, nvars);
    luaK_reserveregs(fs, nvars);
    block(ls);
    leaveblock(fs);
    // FORPREP or the jump lands here, at the loop's closing instructions.
    luaK_patchtohere(fs, prep);
    int endfor;
    if (isnum) {
        endfor = luaK_codeAsBx(fs, OP_FORLOOP, base, NO_JUMP);
    } else {
        luaK_codeABC(fs, OP_TFORCALL, base, 0, nvars);
        luaK_fixline(fs, line);
        endfor = luaK_codeAsBx(fs, OP_TFORLOOP, base + 2, NO_JUMP);
    }
    // The back edge goes to prep + 1, the first instruction of the body.
    luaK_patchlist(fs, endfor, prep + 1);
    luaK_fixline(fs, line);
}

static void fornum(LuaLexer* ls, LuaString* varname, int line)
{
    LuaFuncBuilder* fs = ls->fs;
    // The index, limit and step go into base, base + 1 and base + 2, and the loop variable goes
    // into base + 3.
    int base = fs->freereg;
    new_localvarliteral(ls, "(for index)");
    new_localvarliteral(ls, "(for limit)");
    new_localvarliteral(ls, "(for step)");
    new_localvar(ls, varname);
    checknext(ls, '=');
    exp1(ls);
    checknext(ls, ',');
    exp1(ls);
    if (testnext(ls, ',')) {
        exp1(ls);
    } else {
        // When no step is given, the number constant 1 << 16 (65536) fills the step register.
        luaK_codek(fs, fs->freereg, luaK_numberK(fs, 1 << 16));
        luaK_reserveregs(fs, 1);
    }
    forbody(ls, base, line, 1, true);
}

static void forlist(LuaLexer* ls, LuaString* indexname)
{
    LuaFuncBuilder* fs = ls->fs;
    LuaExprDesc e;
    int nvars = 4;   // generator, state, control and one declared variable
    int base = fs->freereg;
    new_localvarliteral(ls, "(for generator)");
    new_localvarliteral(ls, "(for state)");
    new_localvarliteral(ls, "(for control)");
    new_localvar(ls, indexname);
    while (testnext(ls, ',')) {
        new_localvar(ls, str_checkname(ls));
        nvars++;
    }
    checknext(ls, TK_IN);
    int line = ls->linenumber;
    // The expression list is adjusted to exactly three values: the generator, state and control in
    // base through base + 2.
    adjust_assign(ls, 3, explist(ls, &e), &e);
    luaK_checkstack(fs, 3);   // room to call the generator
    forbody(ls, base, line, nvars - 3, false);
}

static void forstat(LuaLexer* ls, int line)
{
    LuaFuncBuilder* fs = ls->fs;
    LuaBlockCnt bl;
    // The loop block surrounds both forms, so breaks inside either one reach its label.
    enterblock(fs, &bl, true);
    luaX_next(ls);
    LuaString* varname = str_checkname(ls);
    switch (ls->t.token) {
    case '=': fornum(ls, varname, line); break;
    case ',':
    case TK_IN: forlist(ls, varname); break;
    default: luaX_syntaxerror(ls, "'=' or 'in' expected");
    }
    check_match(ls, TK_END, TK_FOR, line);
    leaveblock(fs);
}

// One "if" or "elseif" part. Returns whether the part took the one-line
// form (only an "if" can).
static bool test_then_block(LuaLexer* ls, int* escapelist, bool is_if, int line)
{
    LuaBlockCnt bl;
    LuaFuncBuilder* fs = ls->fs;
    LuaExprDesc v;
    int jf;
    luaX_next(ls);   // "if" or "elseif"
    luaX_trackbraces(ls);
    expr(ls, &v);
    int t = ls->t.token;
    // Only an "if" on the same line, with no "then" or "do" and no open bracket after its
    // condition, takes the one-line form.
    bool one_line = is_if && t != TK_THEN && t != TK_DO && t != TK_EOS && ls->paren_tracker == 0 &&
                    ls->linenumber == line;
    if (one_line) ls->pending_eol++;
    else if (!testnext(ls, TK_DO)) checknext(ls, TK_THEN);
    // For a body that starts with goto or break, the code jumps straight to the label when the
    // condition holds, instead of jumping around the body.
    if (ls->t.token == TK_GOTO || ls->t.token == TK_BREAK) {
        luaK_goiffalse(fs, &v);   // the goto is taken when the condition holds
        enterblock(fs, &bl, false);
        // v.t holds the jumps taken when the condition is true, and these become the goto's own
        // jump.
        gotostat(ls, v.t);
        skipnoopstat(ls);
        if (block_follow(ls, false)) {   // the goto is the whole part
            leaveblock(fs);
            return one_line;
        }
        // The false path falls through to this jump, which skips the rest of the part.
        jf = luaK_jump(fs);
    } else {
        luaK_goiftrue(fs, &v);
        enterblock(fs, &bl, false);
        // The false exits skip the body.
        jf = v.f;
    }
    statlist(ls);
    leaveblock(fs);
    // A jump to the end of the whole statement is added only when another part follows.
    if (ls->t.token == TK_ELSE || ls->t.token == TK_ELSEIF) luaK_concat(fs, escapelist, luaK_jump(fs));
    luaK_patchtohere(fs, jf);
    return one_line;
}

static void ifstat(LuaLexer* ls, int line)
{
    int escapelist = NO_JUMP;
    // Only the first part can take the one-line form; elseif parts pass is_if as false.
    bool one_line = test_then_block(ls, &escapelist, true, line);
    while (ls->t.token == TK_ELSEIF) test_then_block(ls, &escapelist, false, line);
    if (testnext(ls, TK_ELSE)) block(ls);
    if (one_line) close_one_line(ls, TK_IF, line);
    else check_match(ls, TK_END, TK_IF, line);
    // Every escape jump lands after the whole statement.
    luaK_patchtohere(ls->fs, escapelist);
}

static void localfunc(LuaLexer* ls)
{
    LuaExprDesc b;
    LuaFuncBuilder* fs = ls->fs;
    new_localvar(ls, str_checkname(ls));
    adjustlocalvars(ls, 1);   // the function sees itself
    body(ls, &b, false, ls->linenumber);
    getlocvar(fs, b.u.info)->startpc = fs->pc;   // debug information sees it from here
}

static void localstat(LuaLexer* ls)
{
    int nvars = 0;
    int nexps;
    LuaExprDesc e;
    do {
        new_localvar(ls, str_checkname(ls));
        nvars++;
    } while (testnext(ls, ','));
    if (testnext(ls, '=')) {
        nexps = explist(ls, &e);
    } else {
        e.k = VVOID;
        nexps = 0;
    }
    adjust_assign(ls, nvars, nexps, &e);
    // The values are computed before the new locals become active, so in local x = x the right
    // side reads the outer x.
    adjustlocalvars(ls, nvars);
}

static bool funcname(LuaLexer* ls, LuaExprDesc* v)
{
    bool ismethod = false;
    // The first name is resolved as a variable, and every later name becomes a field.
    singlevar(ls, v);
    while (ls->t.token == '.') fieldsel(ls, v);
    if (ls->t.token == ':') {
        ismethod = true;
        // The name after ':' is a field, like one after '.', and body then adds self as the first
        // parameter.
        fieldsel(ls, v);
    }
    return ismethod;
}

static void funcstat(LuaLexer* ls, int line)
{
    LuaExprDesc v, b;
    luaX_next(ls);
    bool ismethod = funcname(ls, &v);
    body(ls, &b, ismethod, line);
    luaK_storevar(ls->fs, &v, &b);
    luaK_fixline(ls->fs, line);   // the definition happens on its first line
}

static void retstat(LuaLexer* ls)
{
    LuaFuncBuilder* fs = ls->fs;
    LuaExprDesc e;
    int first, nret;
    // A bare return, at the end of a block or followed by ';', returns no values.
    if (block_follow(ls, true) || ls->t.token == ';') {
        first = nret = 0;
    } else {
        nret = explist(ls, &e);
        if (hasmultret(e.k)) {
            luaK_setmultret(fs, &e);
            // A return whose only value is a call becomes a tail call.
            if (e.k == VCALL && nret == 1) SET_OPCODE(getcode(fs, &e), OP_TAILCALL);
            // The values start at the first register above the locals, where explist put them.
            first = fs->nactvar;
            nret = LUA_MULTRET;
        } else if (nret == 1) {
            // A single value can be returned from any register, including a local's own.
            first = luaK_exp2anyreg(fs, &e);
        } else {
            luaK_exp2nextreg(fs, &e);
            first = fs->nactvar;
        }
    }
    luaK_ret(fs, first, nret);
    // The ';' after a return is optional.
    testnext(ls, ';');
}

static void statement(LuaLexer* ls)
{
    int line = ls->linenumber;
    voleta_last_line_number = line;
    enterlevel(ls);
    switch (ls->t.token) {
    case ';': luaX_next(ls); break;
    case TK_IF: ifstat(ls, line); break;
    case TK_WHILE: whilestat(ls, line); break;
    case TK_DO:
        luaX_next(ls);
        block(ls);
        check_match(ls, TK_END, TK_DO, line);
        break;
    case TK_FOR: forstat(ls, line); break;
    case TK_REPEAT: repeatstat(ls, line); break;
    case TK_FUNCTION: funcstat(ls, line); break;
    case TK_LOCAL:
        luaX_next(ls);
        if (testnext(ls, TK_FUNCTION)) localfunc(ls);
        else localstat(ls);
        break;
    case TK_DBCOLON:
        luaX_next(ls);
        labelstat(ls, str_checkname(ls), line);
        break;
    case TK_RETURN:
        luaX_next(ls);
        retstat(ls);
        break;
    case TK_BREAK:
    // Both break and goto emit an unconditional jump, whose target is patched once the label is
    // known.
    case TK_GOTO: gotostat(ls, luaK_jump(ls->fs)); break;
    case TK_PRINT: {
        LuaExprDesc v;
        shortprint(ls, &v);
        break;
    }
    default: exprstat(ls); break;
    }
    // After every statement, temporaries are released and register use starts again just above the
    // active locals.
    ls->fs->freereg = ls->fs->nactvar;
    leavelevel(ls);
}

static void statlist(LuaLexer* ls)
{
    while (!block_follow(ls, true)) {
        // A return must be the last statement of its list, so the token after it has to close the
        // block.
        if (ls->t.token == TK_RETURN) {
            statement(ls);
            return;   // "return" ends the list
        }
        statement(ls);
    }
}

// ---- The chunk ----------------------------------------------------------------------------------

static void mainfunc(LuaLexer* ls, LuaFuncBuilder* fs)
{
    LuaBlockCnt bl;
    LuaExprDesc v;
    open_func(ls, fs, &bl);
    // The main function is always vararg, so "..." is allowed in the chunk's top level.
    fs->f->is_vararg = 1;
    init_exp(&v, VLOCAL, 0);
    // _ENV becomes upvalue 0, described as register 0 of an enclosing function (instack set, idx
    // 0).
    newupvalue(fs, ls->envn, &v);   // _ENV
    luaX_next(ls);
    statlist(ls);
    // The whole input must have been consumed.
    check(ls, TK_EOS);
    close_func(ls);
}

LuaLClosure* luaY_parser(LuaState* L, LuaZIO* z, LuaMBuffer* buff, LuaDyndata* dyd, const char* name,
                         int firstchar)
{
    LuaLexer lexstate;
    LuaFuncBuilder funcstate;
    // The closure has one upvalue slot, matching the _ENV upvalue that mainfunc declares.
    LuaLClosure* cl = luaF_newLclosure(L, 1);
    setclLvalue(L->top, cl);   // anchored on the stack
    incr_top(L);
    funcstate.f = cl->p = luaF_newproto(L);
    funcstate.f->source = luaS_new(L, name);
    lexstate.buff = buff;
    lexstate.dyd = dyd;
    // The shared lists start empty for each parse, so dyd can be reused.
    dyd->actvar.n = dyd->gt.n = dyd->label.n = 0;
    luaX_setinput(L, &lexstate, z, funcstate.f->source, firstchar);
    mainfunc(&lexstate, &funcstate);
    // The closure is still on the stack where it was pushed, above the stack top the caller had
    // before the call.
    return cl;
}
