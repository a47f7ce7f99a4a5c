// Listings of compiled prototypes in the text format of luac5.2 -l -l:
// header lines, one line per instruction with operands and comments, then
// the constants, locals and upvalues.
#include "tools/vmrun/listing.h"

#include "vm/lopcodes.h"

// Picks the plural ending for the header counts: 1 gives "", while 0 or 2 gives "s".
static const char* plural(int n) { return n == 1 ? "" : "s"; }

// Constant operands show as -1 - index.
static int myk(int x) { return -1 - x; }

// Any byte without a named escape that falls outside 32..126 prints as a backslash and three
// decimal digits: byte 1 gives \001 and byte 200 gives \200.
void vmrun_print_string(FILE* out, const char* s, size_t len)
{
    fputc('"', out);
    for (size_t i = 0; i < len; i++) {
        // The unsigned char cast keeps bytes above 127 from going negative, so they reach the
        // decimal branch with values 128..255.
        int c = (unsigned char)s[i];
        switch (c) {
        case '"': fputs("\\\"", out); break;
        case '\\': fputs("\\\\", out); break;
        case '\a': fputs("\\a", out); break;
        case '\b': fputs("\\b", out); break;
        case '\f': fputs("\\f", out); break;
        case '\n': fputs("\\n", out); break;
        case '\r': fputs("\\r", out); break;
        case '\t': fputs("\\t", out); break;
        case '\v': fputs("\\v", out); break;
        default:
            if (c >= 32 && c < 127) fputc(c, out);
            else fprintf(out, "\\%03d", c);
        }
    }
    fputc('"', out);
}

// Prints constant i of f as the listing shows it. Any type other than nil, boolean, number or
// string prints as "? type=N".
static void print_constant(FILE* out, const LuaFunctionProto* f, int i)
{
    const LuaValue* o = &f->k[i];
    if (ttisnil(o)) {
        fputs("nil", out);
    } else if (ttisboolean(o)) {
        fputs(bvalue(o) ? "true" : "false", out);
    } else if (ttisnumber(o)) {
        char text[40];
        voleta_fixed_to_string(text, nvalue(o));
        fputs(text, out);
    } else if (ttisstring(o)) {
        // The length comes from the string object rather than a terminator, so zero bytes inside
        // the constant still print, as \000.
        vmrun_print_string(out, svalue(o), rawtsvalue(o)->len);
    } else {
        fprintf(out, "? type=%d", ttypenv(o));
    }
}

// An RK operand as a constant, or "-" for a register.
static void print_rk(FILE* out, const LuaFunctionProto* f, int x)
{
    if (ISK(x)) print_constant(out, f, INDEXK(x));
    else fputc('-', out);
}

// A constant operand after a blank; nothing for a register.
static void print_k_operand(FILE* out, const LuaFunctionProto* f, int x)
{
    if (ISK(x)) {
        fputc(' ', out);
        print_constant(out, f, INDEXK(x));
    }
}

// Gives "-" when the prototype holds no name for upvalue i.
static const char* upvalue_name(const LuaFunctionProto* f, int i)
{
    return f->upvalues[i].name ? getstr(f->upvalues[i].name) : "-";
}

// Each instruction prints its 1-based number, its source line, its opcode name padded to 9 columns
// and its operands. The first switch picks the operands by the opcode's format, and the second
// adds a "; " note for some opcodes.
static void print_code(FILE* out, const LuaFunctionProto* f)
{
    const LuaInstruction* code = f->code;
    int n = f->sizecode;
    for (int pc = 0; pc < n; pc++) {
        LuaInstruction i = code[pc];
        LuaOpCode o = GET_OPCODE(i);
        int a = GETARG_A(i), b = GETARG_B(i), c = GETARG_C(i);
        int ax = GETARG_Ax(i), bx = GETARG_Bx(i), sbx = GETARG_sBx(i);
        // With no line info, or with pc past its end, line stays 0 and prints as [-].
        int line = f->lineinfo && pc < f->sizelineinfo ? f->lineinfo[pc] : 0;
        fprintf(out, "\t%d\t", pc + 1);
        if (line > 0) fprintf(out, "[%d]\t", line);
        else fputs("[-]\t", out);
        fprintf(out, "%-9s\t", luaP_opnames[o]);
        switch (getOpMode(o)) {
        case iABC:
            fprintf(out, "%d", a);
            // An RK operand that names a constant shows as -1 - index, so constant 0 shows as -1
            // and constant 3 as -4. A register shows as its own number.
            if (getBMode(o) != OpArgN) fprintf(out, " %d", ISK(b) ? myk(INDEXK(b)) : b);
            if (getCMode(o) != OpArgN) fprintf(out, " %d", ISK(c) ? myk(INDEXK(c)) : c);
            break;
        case iABx:
            fprintf(out, "%d", a);
            // In iABx form Bx shows as a constant when its mode is OpArgK (LOADK of constant 2
            // shows -3), and raw when its mode is OpArgU.
            if (getBMode(o) == OpArgK) fprintf(out, " %d", myk(bx));
            if (getBMode(o) == OpArgU) fprintf(out, " %d", bx);
            break;
        case iAsBx: fprintf(out, "%d %d", a, sbx); break;
        case iAx: fprintf(out, "%d", myk(ax)); break;
        }
        switch (o) {
        case OP_LOADK:
            fputs("\t; ", out);
            print_constant(out, f, bx);
            break;
        case OP_GETUPVAL:
        // For these two opcodes B indexes the upvalue.
        case OP_SETUPVAL: fprintf(out, "\t; %s", upvalue_name(f, b)); break;
        case OP_GETTABUP:
            fprintf(out, "\t; %s", upvalue_name(f, b));
            print_k_operand(out, f, c);
            break;
        case OP_SETTABUP:
            // SETTABUP names its upvalue with A. Its key B and value C each show only when they
            // are constants.
            fprintf(out, "\t; %s", upvalue_name(f, a));
            print_k_operand(out, f, b);
            print_k_operand(out, f, c);
            break;
        case OP_GETTABLE:
        case OP_SELF:
            if (ISK(c)) {
                fputs("\t; ", out);
                print_constant(out, f, INDEXK(c));
            }
            break;
        case OP_SETTABLE:
        // MOD shows no operands: luac's listing leaves it out.
        case OP_ADD: case OP_SUB: case OP_MUL: case OP_DIV: case OP_POW:
        case OP_VTBAND: case OP_VTBOR: case OP_VTBXOR: case OP_VTSHL: case OP_VTSHR:
        case OP_VTLSHR: case OP_VTROTL: case OP_VTROTR: case OP_VTIDIV:
        case OP_EQ: case OP_LT: case OP_LE:
            // The note appears only if at least one operand is a constant, and a register side
            // prints "-". For example, ADD with B a register and C a constant 5 prints "; - 5".
            if (ISK(b) || ISK(c)) {
                fputs("\t; ", out);
                print_rk(out, f, b);
                fputc(' ', out);
                print_rk(out, f, c);
            }
            break;
        case OP_JMP:
        case OP_FORLOOP:
        case OP_FORPREP:
        // The target is the next instruction plus sBx, shifted to 1-based numbering. At pc 4 with
        // sBx 3 this prints "to 9".
        case OP_TFORLOOP: fprintf(out, "\t; to %d", sbx + pc + 2); break;
        // The address matches the "at %p" in the nested prototype's own header, so the two can be
        // paired.
        case OP_CLOSURE: fprintf(out, "\t; %p", static_cast<const void*>(f->p[bx])); break;
        case OP_SETLIST:
            // With C = 0 the batch number is the next word, shown whole.
            if (c == 0 && pc + 1 < n) fprintf(out, "\t; %d", (int)code[++pc]);
            else fprintf(out, "\t; %d", c);
            break;
        case OP_EXTRAARG:
            fputs("\t; ", out);
            print_constant(out, f, ax);
            break;
        default: break;
        }
        fputc('\n', out);
    }
}

// The source name loses a leading '@' or '='. A name starting with byte 27 shows as "(bstring)"
// and any other as "(string)", and a null source prints "?". linedefined 0 marks the main chunk,
// and "+" after the parameter count marks a vararg function.
static void print_header(FILE* out, const LuaFunctionProto* f)
{
    const char* s = f->source ? getstr(f->source) : "=?";
    if (*s == '@' || *s == '=') s++;
    else if (*s == 27) s = "(bstring)";
    else s = "(string)";
    fprintf(out, "\n%s <%s:%d,%d> (%d instruction%s at %p)\n", f->linedefined == 0 ? "main" : "function", s,
            f->linedefined, f->lastlinedefined, f->sizecode, plural(f->sizecode), static_cast<const void*>(f));
    fprintf(out, "%d%s param%s, %d slot%s, %d upvalue%s, ", (int)f->numparams, f->is_vararg ? "+" : "",
            plural(f->numparams), (int)f->maxstacksize, plural(f->maxstacksize), f->sizeupvalues,
            plural(f->sizeupvalues));
    fprintf(out, "%d local%s, %d constant%s, %d function%s\n", f->sizelocvars, plural(f->sizelocvars), f->sizek,
            plural(f->sizek), f->sizep, plural(f->sizep));
}

// Constants are numbered from 1, while locals and upvalues are numbered from 0. The start and end
// pcs of locals are shifted to 1-based so they match the instruction numbers.
static void print_debug(FILE* out, const LuaFunctionProto* f)
{
    const void* id = f;
    fprintf(out, "constants (%d) for %p:\n", f->sizek, id);
    for (int i = 0; i < f->sizek; i++) {
        fprintf(out, "\t%d\t", i + 1);
        print_constant(out, f, i);
        fputc('\n', out);
    }
    fprintf(out, "locals (%d) for %p:\n", f->sizelocvars, id);
    for (int i = 0; i < f->sizelocvars; i++) {
        const LuaLocVar* v = &f->locvars[i];
        fprintf(out, "\t%d\t%s\t%d\t%d\n", i, getstr(v->varname), v->startpc + 1, v->endpc + 1);
    }
    fprintf(out, "upvalues (%d) for %p:\n", f->sizeupvalues, id);
    for (int i = 0; i < f->sizeupvalues; i++)
        fprintf(out, "\t%d\t%s\t%d\t%d\n", i, upvalue_name(f, i), f->upvalues[i].instack, f->upvalues[i].idx);
}

// Prints f's header, code and debug sections, then recurses into each nested prototype in index
// order, so the listing follows the nesting depth first.
void vmrun_print_function(FILE* out, const LuaFunctionProto* f)
{
    print_header(out, f);
    print_code(out, f);
    print_debug(out, f);
    for (int i = 0; i < f->sizep; i++) vmrun_print_function(out, f->p[i]);
}
