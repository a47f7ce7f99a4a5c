// The compiler under the collector-torture build: every point where the
// collector may run, it runs (a step, or a whole collection). A constant,
// name or prototype that the compiler forgot to anchor is then freed while
// still in use, and the compiled functions come out different from those
// compiled with the collector stopped (or ASan reports the freed block).
#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_folder.h"
#include "tests/vm/compile_util.h"
#include "vm/lgc.h"
#include "vm/lmem.h"
#include "vm/lstate.h"

namespace {

void describe_value(std::string* out, const LuaValue* v)
{
    if (ttisstring(v)) *out += "s:" + std::string(svalue(v), rawtsvalue(v)->len);
    else if (ttisnumber(v)) *out += "n:" + std::to_string(nvalue(v));
    else if (ttisboolean(v)) *out += bvalue(v) ? "true" : "false";
    else *out += "nil";
    *out += '\n';
}

// Everything the compiler stored in a prototype tree, as text.
void describe(std::string* out, const LuaFunctionProto* f)
{
    *out += getstr(f->source) + std::string("\n");
    for (int i = 0; i < f->sizecode; i++) *out += std::to_string(f->code[i]) + " ";
    for (int i = 0; i < f->sizek; i++) describe_value(out, &f->k[i]);
    for (int i = 0; i < f->sizelocvars; i++) *out += getstr(f->locvars[i].varname) + std::string(" ");
    for (int i = 0; i < f->sizeupvalues; i++) *out += getstr(f->upvalues[i].name) + std::string(" ");
    *out += '\n';
    for (int i = 0; i < f->sizep; i++) describe(out, f->p[i]);
}

// Compiles text and describes the result, after one more full collection.
std::string compile_and_describe(LuaState* L, const std::string& text)
{
    if (compile_text(L, text, "=corpus") != LUA_OK) return std::string("error: ") + svalue(L->top - 1);
    lua_gc(L, LUA_GCCOLLECT, 0);
    std::string out;
    describe(&out, clLvalue(L->top - 1)->p);
    L->top--;
    return out;
}

TEST(CompileTorture, CorpusCompilesAlikeWhileTheCollectorRunsEverywhere)
{
    for (const char* name : {"scopes", "assign", "operators", "logic", "control", "gotos", "functions", "tables"}) {
        std::string text = read_file(std::string(VOLETA_CORPUS_DIR "/") + name + ".lua");
        ASSERT_FALSE(text.empty()) << name;
        LuaState* L = lua_newstate(l_alloc, nullptr);
        ASSERT_NE(L, nullptr);
        lua_gc(L, LUA_GCSTOP, 0);
        std::string calm = compile_and_describe(L, text);
        ASSERT_EQ(calm.rfind("error", 0), std::string::npos) << calm;
        lua_gc(L, LUA_GCRESTART, 0);
        for (int mode : {1, 2}) {
            luaC_torture_mode = mode;
            EXPECT_EQ(compile_and_describe(L, text), calm) << name << " in torture mode " << mode;
        }
        luaC_torture_mode = 1;
        lua_close(L);
    }
}

}  // namespace
