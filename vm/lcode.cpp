// The code generator.
//
// Jump lists are threaded through the sBx fields of the jumps themselves;
// NO_JUMP ends a list. A jump that follows a test instruction (TESTSET)
// may still produce a value: patching it to a register turns it into a
// value-producing test, patching it elsewhere into a plain TEST.
#include "vm/lcode.h"

#include <climits>
#include <cstdlib>

#include "vm/ldo.h"
#include "vm/lgc.h"
#include "vm/lstring.h"
#include "vm/ltable.h"
#include "vm/lvm.h"

// Registers a function may use: 0 .. MAXREGS - 2.
constexpr int MAXREGS = 250;
// Instructions (and line entries) per function.
constexpr int MAXCODE = INT_MAX - 2;

// The true and false lists differ only when at least one of them holds a jump; when both are empty
// they are both NO_JUMP.
static bool hasjumps(const LuaExprDesc* e) { return e->t != e->f; }

// A numeral with no pending jumps: a candidate for folding.
static bool isnumeral(const LuaExprDesc* e) { return e->k == VKNUM && e->t == NO_JUMP && e->f == NO_JUMP; }

// ---- Emitting ----------------------------------------------------------------------------

static void dischargejpc(LuaFuncBuilder* fs);

// Appends i at fs->pc and records the lexer's last line for it. The returned index is what jump
// lists, getcode and the SETARG patches use to change the instruction later.
int luaK_code(LuaFuncBuilder* fs, LuaInstruction i)
{
    LuaFunctionProto* f = fs->f;
    dischargejpc(fs);   // jumps to "here" now reach this instruction
    // Code and lineinfo are grown with the same index, so they stay the same length. Passing
    // MAXCODE instructions raises a syntax error.
    luaK_growlist(fs->ls, f->code, fs->pc, f->sizecode, MAXCODE, "opcodes");
    f->code[fs->pc] = i;
    luaK_growlist(fs->ls, f->lineinfo, fs->pc, f->sizelineinfo, MAXCODE, "opcodes");
    f->lineinfo[fs->pc] = fs->ls->lastline;
    return fs->pc++;
}

int luaK_codeABC(LuaFuncBuilder* fs, LuaOpCode o, int a, int b, int c)
{
    return luaK_code(fs, CREATE_ABC(o, a, b, c));
}

int luaK_codeABx(LuaFuncBuilder* fs, LuaOpCode o, int a, int bx)
{
    return luaK_code(fs, CREATE_ABx(o, a, bx));
}

// EXTRAARG carries in Ax an argument too wide for the instruction just before it, so it has to be
// emitted immediately after that instruction.
static int codeextraarg(LuaFuncBuilder* fs, int a) { return luaK_code(fs, CREATE_Ax(OP_EXTRAARG, a)); }

// Constant indices up to MAXARG_Bx fit LOADK's Bx field. Larger ones emit LOADKX with Bx 0 and put
// the index in the following EXTRAARG. The index of the first instruction is returned.
int luaK_codek(LuaFuncBuilder* fs, int reg, int k)
{
    if (k <= MAXARG_Bx) return luaK_codeABx(fs, OP_LOADK, reg, k);
    int p = luaK_codeABx(fs, OP_LOADKX, reg, 0);
    codeextraarg(fs, k);
    return p;
}

// Needs at least one emitted instruction. codearith uses it to give an operator the line of its
// operator instead of lastline.
void luaK_fixline(LuaFuncBuilder* fs, int line) { fs->f->lineinfo[fs->pc - 1] = line; }

void luaK_nil(LuaFuncBuilder* fs, int from, int n)
{
    int last = from + n - 1;
    // When pc is a jump target, extending the previous LOADNIL would let a jump landing here skip
    // the new nils, so a separate instruction is emitted.
    if (fs->pc > fs->lasttarget) {   // nothing jumps here: the previous LOADNIL may grow
        LuaInstruction& prev = fs->f->code[fs->pc - 1];
        if (GET_OPCODE(prev) == OP_LOADNIL) {
            int pfrom = GETARG_A(prev);
            int plast = pfrom + GETARG_B(prev);
            // Merges when the ranges overlap or touch. Example: the previous LOADNIL is A=2 B=1
            // and covers 2..3. A request from 4 with n 2 (last 5) touches it, so it becomes A=2
            // B=3, covering 2..5, and no new instruction is emitted.
            if ((pfrom <= from && from <= plast + 1) || (from <= pfrom && pfrom <= last + 1)) {
                if (pfrom < from) from = pfrom;
                if (plast > last) last = plast;
                SETARG_A(prev, from);
                SETARG_B(prev, last - from);
                return;
            }
        }
    }
    // B is the register count minus one.
    luaK_codeABC(fs, OP_LOADNIL, from, n - 1, 0);
}

// B is nret + 1, so nret -1 is encoded as B 0.
void luaK_ret(LuaFuncBuilder* fs, int first, int nret) { luaK_codeABC(fs, OP_RETURN, first, nret + 1, 0); }

// ---- Jumps -------------------------------------------------------------------------------

static int getjump(LuaFuncBuilder* fs, int pc)
{
    // The offset is relative to the next instruction. An offset equal to NO_JUMP ends the list
    // instead of meaning a jump to itself.
    int offset = GETARG_sBx(fs->f->code[pc]);
    return offset == NO_JUMP ? NO_JUMP : pc + 1 + offset;
}

static void fixjump(LuaFuncBuilder* fs, int pc, int dest)
{
    // Example: a jump at 10 to 15 stores 4, and getjump reverses it as 10 + 1 + 4 = 15. Offsets
    // beyond MAXARG_sBx either way are a syntax error.
    int offset = dest - (pc + 1);
    if (std::abs(offset) > MAXARG_sBx) luaX_syntaxerror(fs->ls, "control structure too long");
    SETARG_sBx(fs->f->code[pc], offset);
}

int luaK_jump(LuaFuncBuilder* fs)
{
    int pending = fs->jpc;   // jumps to here now go where this one goes
    // jpc is cleared before emitting so that luaK_code does not patch the pending jumps onto this
    // JMP. They are chained to it instead and skip the extra hop.
    fs->jpc = NO_JUMP;
    // The new JMP is a one-element list. The concat puts the old pending jumps behind it, so they
    // follow it wherever the returned list is patched.
    int j = luaK_codeAsBx(fs, OP_JMP, 0, NO_JUMP);
    luaK_concat(fs, &j, pending);
    return j;
}

void luaK_jumpto(LuaFuncBuilder* fs, int target) { luaK_patchlist(fs, luaK_jump(fs), target); }

// Emits the test followed by its JMP. getjumpcontrol finds the test again by looking one
// instruction before the jump.
static int condjump(LuaFuncBuilder* fs, LuaOpCode op, int a, int b, int c)
{
    luaK_codeABC(fs, op, a, b, c);
    return luaK_jump(fs);
}

int luaK_getlabel(LuaFuncBuilder* fs)
{
    // Recording lasttarget stops luaK_nil from merging into the instruction before this point,
    // because some jump may land here.
    fs->lasttarget = fs->pc;
    return fs->pc;
}

// The instruction that decides a jump: the test before it, or the jump.
static LuaInstruction* getjumpcontrol(LuaFuncBuilder* fs, int pc)
{
    LuaInstruction* pi = &fs->f->code[pc];
    // A jump preceded by a test-mode instruction is decided by that test. pc 0 has no predecessor,
    // so it is its own control.
    if (pc >= 1 && testTMode(GET_OPCODE(pi[-1]))) return pi - 1;
    return pi;
}

// Does some jump of the list need a value (is not decided by a TESTSET)?
static bool need_value(LuaFuncBuilder* fs, int list)
{
    // Walks the whole list. A single jump decided by anything other than TESTSET, such as a
    // comparison or a bare JMP, means the value has to be produced by LOADBOOL.
    for (; list != NO_JUMP; list = getjump(fs, list))
        if (GET_OPCODE(*getjumpcontrol(fs, list)) != OP_TESTSET) return true;
    return false;
}

// Points a TESTSET at register reg, or makes it a TEST when no value is
// wanted (or the value is already there). False when the jump has no TESTSET.
static bool patchtestreg(LuaFuncBuilder* fs, int node, int reg)
{
    LuaInstruction* i = getjumpcontrol(fs, node);
    if (GET_OPCODE(*i) != OP_TESTSET) return false;
    // Keeps the TESTSET and writes its result into reg. When reg is NO_REG, or already equals the
    // tested register B, no copy is needed, so it becomes a TEST of B that keeps condition C.
    if (reg != NO_REG && reg != GETARG_B(*i)) SETARG_A(*i, reg);
    else *i = CREATE_ABC(OP_TEST, GETARG_B(*i), 0, GETARG_C(*i));
    return true;
}

static void removevalues(LuaFuncBuilder* fs, int list)
{
    // Turns every TESTSET of the list into a TEST, for jumps used only for control flow.
    for (; list != NO_JUMP; list = getjump(fs, list)) patchtestreg(fs, list, NO_REG);
}

// Value-producing jumps go to vtarget with their value in reg; the others
// go to dtarget.
static void patchlistaux(LuaFuncBuilder* fs, int list, int vtarget, int reg, int dtarget)
{
    while (list != NO_JUMP) {
        // next is read before patching because fixjump overwrites the sBx field that links this
        // jump to the rest of the list.
        int next = getjump(fs, list);
        if (patchtestreg(fs, list, reg)) fixjump(fs, list, vtarget);
        else fixjump(fs, list, dtarget);
        list = next;
    }
}

static void dischargejpc(LuaFuncBuilder* fs)
{
    // Pending jumps to "here" land on the instruction being emitted. No value is wanted there, so
    // their TESTSETs become TESTs.
    patchlistaux(fs, fs->jpc, fs->pc, NO_REG, fs->pc);
    fs->jpc = NO_JUMP;
}

void luaK_patchlist(LuaFuncBuilder* fs, int list, int target)
{
    // Jumps to the current pc are deferred through jpc, so a following luaK_jump can chain them
    // and the target is marked as a label.
    if (target == fs->pc) luaK_patchtohere(fs, list);
    else patchlistaux(fs, list, target, NO_REG, target);
}

void luaK_patchclose(LuaFuncBuilder* fs, int list, int level)
{
    level++;   // A = level + 1; 0 means "close nothing"
    // Only A of each JMP is changed; the offsets that link the list are left intact.
    for (; list != NO_JUMP; list = getjump(fs, list)) SETARG_A(fs->f->code[list], level);
}

void luaK_patchtohere(LuaFuncBuilder* fs, int list)
{
    // The label is marked first so that luaK_nil does not merge across the point the deferred
    // jumps will reach.
    luaK_getlabel(fs);
    luaK_concat(fs, &fs->jpc, list);
}

// Walks to the last jump of *l1 and points it at the head of l2, so appending costs the length of
// *l1.
void luaK_concat(LuaFuncBuilder* fs, int* l1, int l2)
{
    if (l2 == NO_JUMP) return;
    if (*l1 == NO_JUMP) {
        *l1 = l2;
        return;
    }
    int list = *l1;
    for (int next; (next = getjump(fs, list)) != NO_JUMP;) list = next;
    fixjump(fs, list, l2);
}

// ---- Registers ---------------------------------------------------------------------------

void luaK_checkstack(LuaFuncBuilder* fs, int n)
{
    // maxstacksize only grows: with freereg 5 and n 3 it becomes at least 8. Reaching MAXREGS is
    // an error, so it stays at most MAXREGS - 1 and fits in uint8_t.
    int newstack = fs->freereg + n;
    if (newstack > fs->f->maxstacksize) {
        if (newstack >= MAXREGS) luaX_syntaxerror(fs->ls, "function or expression too complex");
        fs->f->maxstacksize = (uint8_t)newstack;
    }
}

void luaK_reserveregs(LuaFuncBuilder* fs, int n)
{
    luaK_checkstack(fs, n);
    fs->freereg = (uint8_t)(fs->freereg + n);
}

// Temporaries are freed in the reverse order of their reservation.
static void freereg(LuaFuncBuilder* fs, int reg)
{
    // Constants (RK-marked) and the registers of active locals free nothing. Only the top register
    // is released, so callers free in the reverse of their reservation order.
    if (!ISK(reg) && reg >= fs->nactvar) fs->freereg--;
}

static void freeexp(LuaFuncBuilder* fs, const LuaExprDesc* e)
{
    // Only VNONRELOC owns a register; other kinds have nothing to release.
    if (e->k == VNONRELOC) freereg(fs, e->u.info);
}

// ---- Constants ---------------------------------------------------------------------------

// The index of constant v, looked up in the constant map under key.
static int addk(LuaFuncBuilder* fs, const LuaValue* key, const LuaValue* v)
{
    LuaState* L = fs->ls->L;
    LuaFunctionProto* f = fs->f;
    // luaH_set returns the map slot for key and creates it if absent. A slot that already holds a
    // number records an earlier entry.
    LuaValue* idx = luaH_set(L, fs->h, key);
    if (ttisnumber(idx)) {
        int n = nvalue(idx);   // the index is kept as the raw bits of a number
        // The earlier entry is reused only when its index is below nk and the stored constant is
        // raw-equal to v. Otherwise a new entry is added and the slot is overwritten.
        if (n < fs->nk && luaV_rawequalobj(&f->k[n], v)) return n;
    }
    int n = fs->nk;
    setnvalue(idx, (Fix16)n);
    int oldsize = f->sizek;
    luaK_growlist(fs->ls, f->k, n, f->sizek, MAXARG_Ax, "constants");
    while (oldsize < f->sizek) setnilvalue(&f->k[oldsize++]);
    f->k[n] = *v;
    fs->nk++;
    // A value, possibly collectable like a string, is now stored in the prototype, so the barrier
    // informs the collector.
    luaC_barrier(L, f, v);
    return n;
}

int luaK_stringK(LuaFuncBuilder* fs, LuaString* s)
{
    LuaValue o;
    setsvalue(&o, s);
    return addk(fs, &o, &o);
}

int luaK_numberK(LuaFuncBuilder* fs, Fix16 r)
{
    LuaValue o;
    setnvalue(&o, r);
    // Nonzero numbers serve as their own key.
    if (r != 0) return addk(fs, &o, &o);
    // Zero is keyed by the bytes of its raw value.
    LuaState* L = fs->ls->L;
    // The string key is pushed on the Lua stack while addk runs so that it stays reachable, and it
    // is popped afterwards.
    setsvalue(L->top, luaS_newlstr(L, reinterpret_cast<const char*>(&r), sizeof r));
    incr_top(L);
    int n = addk(fs, L->top - 1, &o);
    L->top--;
    return n;
}

static int boolK(LuaFuncBuilder* fs, int b)
{
    LuaValue o;
    setbvalue(&o, b);
    return addk(fs, &o, &o);
}

// Nil is keyed by the constant map itself.
static int nilK(LuaFuncBuilder* fs)
{
    LuaValue k, v;
    setnilvalue(&v);
    // Nil cannot be stored as a key, so the map itself stands in as the key.
    sethvalue(&k, fs->h);
    return addk(fs, &k, &v);
}

// ---- Expressions -------------------------------------------------------------------------

void luaK_setreturns(LuaFuncBuilder* fs, LuaExprDesc* e, int nresults)
{
    if (e->k == VCALL) {
        // For a call, C is the wanted result count + 1, so LUA_MULTRET becomes 0. The call keeps
        // its base register.
        SETARG_C(getcode(fs, e), nresults + 1);
    } else if (e->k == VVARARG) {
        // A VARARG gets B = count + 1 and is placed at the first free register, which is then
        // reserved.
        SETARG_B(getcode(fs, e), nresults + 1);
        SETARG_A(getcode(fs, e), fs->freereg);
        luaK_reserveregs(fs, 1);
    }
}

void luaK_setoneret(LuaFuncBuilder* fs, LuaExprDesc* e)
{
    // A call already leaves its result in its base register A, so it becomes VNONRELOC there. A
    // VARARG with B 2 yields one value and stays relocatable, so its target register is chosen
    // later.
    if (e->k == VCALL) {
        e->k = VNONRELOC;
        e->u.info = GETARG_A(getcode(fs, e));
    } else if (e->k == VVARARG) {
        SETARG_B(getcode(fs, e), 2);
        e->k = VRELOCABLE;
    }
}

void luaK_dischargevars(LuaFuncBuilder* fs, LuaExprDesc* e)
{
    switch (e->k) {
    case VLOCAL: e->k = VNONRELOC; break;
    case VUPVAL:
        e->u.info = luaK_codeABC(fs, OP_GETUPVAL, 0, e->u.info, 0);
        e->k = VRELOCABLE;
        break;
    // A table held in an upvalue is read with GETTABUP; a table held in a register is read with
    // GETTABLE.
    case VINDEXED: {
        LuaOpCode op = OP_GETTABUP;
        // The key register and, for a local table, the table register are freed before the load,
        // so the result can reuse them. idx is freed before t because it was reserved after t.
        freereg(fs, e->u.ind.idx);
        if (e->u.ind.vt == VLOCAL) {
            freereg(fs, e->u.ind.t);
            op = OP_GETTABLE;
        }
        // A is left 0 and filled in once the destination register is decided.
        e->u.info = luaK_codeABC(fs, op, 0, e->u.ind.t, e->u.ind.idx);
        e->k = VRELOCABLE;
        break;
    }
    case VVARARG:
    case VCALL: luaK_setoneret(fs, e); break;
    default: break;
    }
}

// Marks a jump target and emits LOADBOOL. A nonzero jump argument makes it skip the next
// instruction.
static int code_label(LuaFuncBuilder* fs, int a, int b, int jump)
{
    luaK_getlabel(fs);
    return luaK_codeABC(fs, OP_LOADBOOL, a, b, jump);
}

static void discharge2reg(LuaFuncBuilder* fs, LuaExprDesc* e, int reg)
{
    luaK_dischargevars(fs, e);
    switch (e->k) {
    case VNIL: luaK_nil(fs, reg, 1); break;
    case VFALSE:
    // B is 1 for true and 0 for false.
    case VTRUE: luaK_codeABC(fs, OP_LOADBOOL, reg, e->k == VTRUE, 0); break;
    case VK: luaK_codek(fs, reg, e->u.info); break;
    case VKNUM: luaK_codek(fs, reg, luaK_numberK(fs, e->u.nval)); break;
    // Relocatable code gets its destination A rewritten in place, so no MOVE is needed.
    case VRELOCABLE: SETARG_A(getcode(fs, e), reg); break;
    case VNONRELOC:
        if (reg != e->u.info) luaK_codeABC(fs, OP_MOVE, reg, e->u.info, 0);
        break;
    default: return;   // VVOID or VJMP: nothing to move
    }
    e->u.info = reg;
    e->k = VNONRELOC;
}

static void discharge2anyreg(LuaFuncBuilder* fs, LuaExprDesc* e)
{
    // A fresh top register is reserved only when the value is not already in a register.
    if (e->k != VNONRELOC) {
        luaK_reserveregs(fs, 1);
        discharge2reg(fs, e, fs->freereg - 1);
    }
}

// Puts the value in reg, resolving its jump lists: jumps that carry a value
// land after the code; the others load true or false into reg.
static void exp2reg(LuaFuncBuilder* fs, LuaExprDesc* e, int reg)
{
    discharge2reg(fs, e, reg);
    // A comparison's own jump, kept in u.info, joins the true list because it is taken when the
    // comparison holds.
    if (e->k == VJMP) luaK_concat(fs, &e->t, e->u.info);
    if (hasjumps(e)) {
        int load_false = NO_JUMP, load_true = NO_JUMP;
        if (need_value(fs, e->t) || need_value(fs, e->f)) {
            // When the code ends in a plain value, a JMP skips the two LOADBOOLs. A VJMP has no
            // fall-through value, so it needs no skip.
            int skip = e->k == VJMP ? NO_JUMP : luaK_jump(fs);
            // LOADBOOL reg,0 with C 1 skips the following LOADBOOL reg,1. False-list jumps that
            // need a value land on the first one, true-list jumps on the second.
            load_false = code_label(fs, reg, 0, 1);
            load_true = code_label(fs, reg, 1, 0);
            luaK_patchtohere(fs, skip);
        }
        int end = luaK_getlabel(fs);
        // TESTSET jumps get reg as destination and go to end with the tested value. Other jumps go
        // to the LOADBOOL of their polarity. When no LOADBOOL was emitted, every jump is a
        // TESTSET, so the NO_JUMP dtarget is never used.
        patchlistaux(fs, e->f, end, reg, load_false);
        patchlistaux(fs, e->t, end, reg, load_true);
    }
    e->f = e->t = NO_JUMP;
    e->u.info = reg;
    e->k = VNONRELOC;
}

void luaK_exp2nextreg(LuaFuncBuilder* fs, LuaExprDesc* e)
{
    luaK_dischargevars(fs, e);
    // The expression's own register is freed first so that, when it is the top temporary, the
    // result reuses it.
    freeexp(fs, e);
    luaK_reserveregs(fs, 1);
    exp2reg(fs, e, fs->freereg - 1);
}

int luaK_exp2anyreg(LuaFuncBuilder* fs, LuaExprDesc* e)
{
    luaK_dischargevars(fs, e);
    if (e->k == VNONRELOC) {
        if (!hasjumps(e)) return e->u.info;
        // The register of a local must not be overwritten by the resolved value, so a local with
        // jumps is copied to a new register.
        if (e->u.info >= fs->nactvar) {   // a temporary: resolve the jumps in place
            exp2reg(fs, e, e->u.info);
            return e->u.info;
        }
    }
    luaK_exp2nextreg(fs, e);
    return e->u.info;
}

void luaK_exp2anyregup(LuaFuncBuilder* fs, LuaExprDesc* e)
{
    // An upvalue with no jumps is left as is, because luaK_indexed and GETTABUP can name it by its
    // index.
    if (e->k != VUPVAL || hasjumps(e)) luaK_exp2anyreg(fs, e);
}

void luaK_exp2val(LuaFuncBuilder* fs, LuaExprDesc* e)
{
    // With pending jumps the value needs a register. Otherwise variables are loaded and constants
    // stay as they are.
    if (hasjumps(e)) luaK_exp2anyreg(fs, e);
    else luaK_dischargevars(fs, e);
}

int luaK_exp2RK(LuaFuncBuilder* fs, LuaExprDesc* e)
{
    luaK_exp2val(fs, e);
    switch (e->k) {
    case VTRUE:
    case VFALSE:
    case VNIL:
        // The new constant gets index nk, so checking nk first avoids adding an entry too large to
        // be an RK operand.
        if (fs->nk <= MAXINDEXRK) {
            e->u.info = e->k == VNIL ? nilK(fs) : boolK(fs, e->k == VTRUE);
            e->k = VK;
            return RKASK(e->u.info);
        }
        break;
    case VKNUM:
        e->u.info = luaK_numberK(fs, e->u.nval);
        e->k = VK;
        // A number becomes a constant entry and then shares the VK range check.
        [[fallthrough]];
    case VK:
        if (e->u.info <= MAXINDEXRK) return RKASK(e->u.info);
        break;
    default: break;
    }
    // Anything that does not fit an RK operand goes to a register.
    return luaK_exp2anyreg(fs, e);
}

void luaK_storevar(LuaFuncBuilder* fs, LuaExprDesc* var, LuaExprDesc* ex)
{
    switch (var->k) {
    case VLOCAL:
        // The value's temporary is freed first, and the result is written straight into the
        // local's register.
        freeexp(fs, ex);
        exp2reg(fs, ex, var->u.info);
        return;
    case VUPVAL: {
        int e = luaK_exp2anyreg(fs, ex);
        luaK_codeABC(fs, OP_SETUPVAL, e, var->u.info, 0);
        break;
    }
    case VINDEXED: {
        // The table operand is a register for locals and an upvalue index otherwise. Both the key
        // and the value may be RK operands.
        LuaOpCode op = var->u.ind.vt == VLOCAL ? OP_SETTABLE : OP_SETTABUP;
        int e = luaK_exp2RK(fs, ex);
        luaK_codeABC(fs, op, var->u.ind.t, var->u.ind.idx, e);
        break;
    }
    default: break;
    }
    freeexp(fs, ex);
}

void luaK_self(LuaFuncBuilder* fs, LuaExprDesc* e, LuaExprDesc* key)
{
    luaK_exp2anyreg(fs, e);
    int ereg = e->u.info;
    freeexp(fs, e);
    e->u.info = fs->freereg;   // the method, then the object
    e->k = VNONRELOC;
    // Two consecutive registers are reserved for the method and the object. The object's register
    // was freed first, so the pair may start on it.
    luaK_reserveregs(fs, 2);
    luaK_codeABC(fs, OP_SELF, e->u.info, ereg, luaK_exp2RK(fs, key));
    freeexp(fs, key);
}

void luaK_indexed(LuaFuncBuilder* fs, LuaExprDesc* t, LuaExprDesc* k)
{
    // t has to be in a register or an upvalue (u.info) already. The key becomes an RK operand,
    // which may hold a register until the access is discharged.
    t->u.ind.t = (uint8_t)t->u.info;
    t->u.ind.idx = (short)luaK_exp2RK(fs, k);
    t->u.ind.vt = t->k == VUPVAL ? VUPVAL : VLOCAL;
    t->k = VINDEXED;
}

// ---- Conditions --------------------------------------------------------------------------

static void invertjump(LuaFuncBuilder* fs, LuaExprDesc* e)
{
    LuaInstruction* pc = getjumpcontrol(fs, e->u.info);
    // Flips A, the result of the comparison that makes the jump taken.
    SETARG_A(*pc, !GETARG_A(*pc));
}

// A jump taken when the value's truth is cond.
static int jumponcond(LuaFuncBuilder* fs, LuaExprDesc* e, int cond)
{
    if (e->k == VRELOCABLE) {
        LuaInstruction ie = getcode(fs, e);
        if (GET_OPCODE(ie) == OP_NOT) {   // test the operand of the NOT instead
            // Drops the NOT just emitted, which has to be the last instruction, and tests its
            // operand with the opposite condition.
            fs->pc--;
            return condjump(fs, OP_TEST, GETARG_B(ie), 0, !cond);
        }
    }
    discharge2anyreg(fs, e);
    freeexp(fs, e);
    // TESTSET with A NO_REG: its destination is settled later by patchtestreg. B is the tested
    // register and C the condition.
    return condjump(fs, OP_TESTSET, NO_REG, e->u.info, cond);
}

void luaK_goiftrue(LuaFuncBuilder* fs, LuaExprDesc* e)
{
    int pc;
    luaK_dischargevars(fs, e);
    switch (e->k) {
    case VJMP:
        // A comparison's jump is taken when it holds. Inverting it makes the jump taken when it
        // fails, which is what the false list needs.
        invertjump(fs, e);
        pc = e->u.info;
        break;
    case VK:
    case VKNUM:
    case VTRUE: pc = NO_JUMP; break;   // always true
    // Emits a jump taken when the value is false (cond 0).
    default: pc = jumponcond(fs, e, 0); break;
    }
    luaK_concat(fs, &e->f, pc);
    // Jumps of the true list now land at the fall-through point, where the code for the true case
    // follows.
    luaK_patchtohere(fs, e->t);
    e->t = NO_JUMP;
}

void luaK_goiffalse(LuaFuncBuilder* fs, LuaExprDesc* e)
{
    int pc;
    luaK_dischargevars(fs, e);
    switch (e->k) {
    // A comparison's jump is already taken when it holds, which is what the true list needs.
    case VJMP: pc = e->u.info; break;
    case VNIL:
    case VFALSE: pc = NO_JUMP; break;   // always false
    default: pc = jumponcond(fs, e, 1); break;
    }
    luaK_concat(fs, &e->t, pc);
    luaK_patchtohere(fs, e->f);
    e->f = NO_JUMP;
}

static void codenot(LuaFuncBuilder* fs, LuaExprDesc* e)
{
    luaK_dischargevars(fs, e);
    switch (e->k) {
    case VNIL:
    // Constants are folded: nil and false become true, while every other constant becomes false.
    case VFALSE: e->k = VTRUE; break;
    case VK:
    case VKNUM:
    case VTRUE: e->k = VFALSE; break;
    case VJMP: invertjump(fs, e); break;
    case VRELOCABLE:
    case VNONRELOC:
        // The value is put in a register and negated by NOT. The result stays relocatable so that
        // jumponcond can remove the NOT again.
        discharge2anyreg(fs, e);
        freeexp(fs, e);
        e->u.info = luaK_codeABC(fs, OP_NOT, 0, e->u.info, 0);
        e->k = VRELOCABLE;
        break;
    default: break;
    }
    // Swapping the lists matches the inverted meaning. removevalues turns TESTSETs into TESTs,
    // because the negated result is a boolean and not the tested value.
    int t = e->f;
    e->f = e->t;
    e->t = t;
    removevalues(fs, e->f);
    removevalues(fs, e->t);
}

// ---- Operators ---------------------------------------------------------------------------

static bool constfolding(int op, LuaExprDesc* e1, const LuaExprDesc* e2)
{
    if (!isnumeral(e1) || !isnumeral(e2)) return false;
    // Division and modulo by a constant zero are not folded.
    if ((op == OPR_DIV || op == OPR_MOD) && e2->u.nval == 0) return false;
    // The result replaces e1, and e2 is consumed.
    e1->u.nval = luaO_arith(op, e1->u.nval, e2->u.nval);
    return true;
}

// Operation op (0-18) of e1 and e2, or UNM, LEN or CONCAT (which take no
// constant second operand).
static void codearith(LuaFuncBuilder* fs, LuaOpCode op, LuaExprDesc* e1, LuaExprDesc* e2, int line)
{
    // Only opcodes up to OP_VTPEEK4 are tried for folding, with their offset from OP_ADD as the
    // operator number.
    if (op <= OP_VTPEEK4 && constfolding(op - OP_ADD, e1, e2)) return;
    // UNM and LEN get C 0. Other unary operations from luaK_prefix pass the numeric zero, which
    // becomes an RK constant.
    int o2 = (op != OP_UNM && op != OP_LEN) ? luaK_exp2RK(fs, e2) : 0;
    int o1 = luaK_exp2RK(fs, e1);
    // The higher register is freed first, which keeps the reverse reservation order whichever
    // operand was evaluated later.
    if (o1 > o2) {
        freeexp(fs, e1);
        freeexp(fs, e2);
    } else {
        freeexp(fs, e2);
        freeexp(fs, e1);
    }
    // A is left 0 for the destination, to be filled in when the result is discharged.
    e1->u.info = luaK_codeABC(fs, op, 0, o1, o2);
    e1->k = VRELOCABLE;
    luaK_fixline(fs, line);
}

static void codecomp(LuaFuncBuilder* fs, LuaOpCode op, int cond, LuaExprDesc* e1, LuaExprDesc* e2)
{
    int o1 = luaK_exp2RK(fs, e1);
    int o2 = luaK_exp2RK(fs, e2);
    freeexp(fs, e2);
    freeexp(fs, e1);
    if (cond == 0 && op != OP_EQ) {   // a > b is b < a; a >= b is b <= a
        int t = o1;
        o1 = o2;
        o2 = t;
        cond = 1;
    }
    // cond goes in A. For NE, EQ keeps cond 0, so its jump is taken when the operands differ.
    e1->u.info = condjump(fs, op, cond, o1, o2);
    e1->k = VJMP;
}

void luaK_prefix(LuaFuncBuilder* fs, LuaUnOpr op, LuaExprDesc* e, int line)
{
    // A numeric zero with no jumps, used as the second operand of unary codearith calls.
    LuaExprDesc zero;
    zero.t = zero.f = NO_JUMP;
    zero.k = VKNUM;
    zero.u.nval = 0;
    switch (op) {
    case OPR_MINUS:
        if (isnumeral(e)) {
            // Negation is done in unsigned arithmetic, so the most negative value wraps around
            // instead of overflowing as a signed value.
            e->u.nval = (Fix16)(0u - (uint32_t)e->u.nval);
        } else {
            luaK_exp2anyreg(fs, e);
            codearith(fs, OP_UNM, e, &zero, line);
        }
        break;
    case OPR_NOT: codenot(fs, e); break;
    case OPR_LEN:
        luaK_exp2anyreg(fs, e);
        codearith(fs, OP_LEN, e, &zero, line);
        break;
    default:
        // Bitwise not and the peeks: never folded; C is the constant 0,
        // which the interpreter reads.
        luaK_exp2anyreg(fs, e);
        // The operator number added to OP_ADD picks the opcode, the same mapping luaK_posfix uses
        // for binary operators.
        codearith(fs, (LuaOpCode)((int)OP_ADD + (int)op), e, &zero, line);
        break;
    }
}

void luaK_infix(LuaFuncBuilder* fs, LuaBinOpr op, LuaExprDesc* v)
{
    switch (op) {
    // The test on the left operand is emitted now, so that the right operand's code follows its
    // jump.
    case OPR_AND: luaK_goiftrue(fs, v); break;
    case OPR_OR: luaK_goiffalse(fs, v); break;
    case OPR_CONCAT: luaK_exp2nextreg(fs, v); break;   // operands must be consecutive
    case OPR_EQ:
    case OPR_LT:
    case OPR_LE:
    case OPR_NE:
    case OPR_GT:
    // Comparison operands are turned into RK operands now.
    case OPR_GE: luaK_exp2RK(fs, v); break;
    default:
        if (!isnumeral(v)) luaK_exp2RK(fs, v);   // numerals wait for folding
        break;
    }
}

void luaK_posfix(LuaFuncBuilder* fs, LuaBinOpr op, LuaExprDesc* e1, LuaExprDesc* e2, int line)
{
    switch (op) {
    case OPR_AND:
        luaK_dischargevars(fs, e2);
        // goiftrue already handled e1, so only its false list is left. That list joins e2's false
        // list, and e2 becomes the result.
        luaK_concat(fs, &e2->f, e1->f);
        *e1 = *e2;
        break;
    case OPR_OR:
        luaK_dischargevars(fs, e2);
        // goiffalse already handled e1, so only its true list is left. That list joins e2's true
        // list, and e2 becomes the result.
        luaK_concat(fs, &e2->t, e1->t);
        *e1 = *e2;
        break;
    case OPR_CONCAT:
        luaK_exp2val(fs, e2);
        // Example: in a .. b .. c the inner CONCAT covers the registers of b and c. With a in the
        // register just below them, B is lowered to a's register so that one CONCAT spans all
        // three.
        if (e2->k == VRELOCABLE && GET_OPCODE(getcode(fs, e2)) == OP_CONCAT) {
            // e1 .. (e2a .. e2b): one CONCAT from e1's register on
            freeexp(fs, e1);
            SETARG_B(getcode(fs, e2), e1->u.info);
            e1->k = VRELOCABLE;
            e1->u.info = e2->u.info;
        } else {
            // CONCAT operands have to be consecutive, so e2 goes to the register after e1.
            luaK_exp2nextreg(fs, e2);
            codearith(fs, OP_CONCAT, e1, e2, line);
        }
        break;
    case OPR_EQ: codecomp(fs, OP_EQ, 1, e1, e2); break;
    case OPR_LT: codecomp(fs, OP_LT, 1, e1, e2); break;
    case OPR_LE: codecomp(fs, OP_LE, 1, e1, e2); break;
    case OPR_NE: codecomp(fs, OP_EQ, 0, e1, e2); break;
    case OPR_GT: codecomp(fs, OP_LT, 0, e1, e2); break;
    case OPR_GE: codecomp(fs, OP_LE, 0, e1, e2); break;
    default: codearith(fs, (LuaOpCode)((int)OP_ADD + (int)op), e1, e2, line); break;
    }
}

// ---- Table constructors ------------------------------------------------------------------

void luaK_setlist(LuaFuncBuilder* fs, int base, int nelems, int tostore)
{
    // C is the 1-based batch number. With F elements per flush, nelems F + 1 gives F / F + 1 = 2.
    int c = (nelems - 1) / LFIELDS_PER_FLUSH + 1;
    // B 0 makes the instruction store values up to the stack top.
    int b = tostore == LUA_MULTRET ? 0 : tostore;
    if (c <= MAXARG_C) {
        luaK_codeABC(fs, OP_SETLIST, base, b, c);
    } else if (c <= MAXARG_Ax) {
        luaK_codeABC(fs, OP_SETLIST, base, b, 0);
        codeextraarg(fs, c);
    } else {
        luaX_syntaxerror(fs->ls, "constructor too long");
    }
    fs->freereg = (uint8_t)(base + 1);   // the list values are stored
}
