// Precompiled chunks: lua_dump's bytes against the format written out by
// hand, the loader's verdict on damaged and crafted chunks, and functions
// that survive a dump and a reload whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/vm/compile_util.h"
#include "tests/vm/vm_test_util.h"
#include "vm/lopcodes.h"
#include "vm/lundump.h"

namespace {

// ---- The format, field by field ----

std::string u8(int x) { return std::string(1, (char)x); }
std::string i32(uint32_t x)
{
    std::string s;
    for (int i = 0; i < 4; i++) s += (char)(x >> (8 * i));
    return s;
}
std::string size64(uint64_t x)
{
    std::string s;
    for (int i = 0; i < 8; i++) s += (char)(x >> (8 * i));
    return s;
}
// A string: its length with the final zero, the bytes, the zero.
std::string str(const std::string& s) { return size64(s.size() + 1) + s + '\0'; }

const std::string header("\x1bLua\x52\x00\x01\x04\x08\x04\x04\x01\x19\x93\r\n\x1a\n", 18);

using Fields = std::vector<std::pair<std::string, std::string>>;

// The chunk of `local a = "k"` compiled as "=t", written from the format.
Fields tiny_fields()
{
    return {
        {"header", header},
        {"line defined", i32(0)},
        {"last line", i32(0)},
        {"params vararg stack", u8(0) + u8(1) + u8(2)},
        {"code count", i32(2)},
        {"code", i32(CREATE_ABx(OP_LOADK, 0, 0)) + i32(CREATE_ABC(OP_RETURN, 0, 1, 0))},
        {"constant count", i32(1)},
        {"constant", u8(LUA_TSTRING) + str("k")},
        {"function count", i32(0)},
        {"upvalue count", i32(1)},
        {"upvalue", u8(1) + u8(0)},
        {"source", str("=t")},
        {"line count", i32(2)},
        {"lines", i32(1) + i32(1)},
        {"local count", i32(1)},
        {"local", str("a") + i32(1) + i32(2)},
        {"upvalue name count", i32(1)},
        {"upvalue name", str("_ENV")},
    };
}

// The tiny chunk with one field's bytes replaced.
std::string tiny_chunk(const std::string& field = "", const std::string& bytes = "")
{
    std::string out;
    for (auto& [name, value] : tiny_fields()) out += name == field ? bytes : value;
    return out;
}

// A function record with no code beyond RETURN, holding inner (a record)
// when it is not empty.
std::string record(const std::string& inner)
{
    return i32(0) + i32(0) + u8(0) + u8(1) + u8(2) + i32(1) + i32(CREATE_ABC(OP_RETURN, 0, 1, 0)) + i32(0) +
           i32(inner.empty() ? 0 : 1) + inner + i32(0) + size64(0) + i32(0) + i32(0) + i32(0);
}
std::string nested_chunk(int depth)
{
    std::string r;
    for (int i = 0; i < depth; i++) r = record(r);
    return header + r;
}

// ---- Loading ----

// Hands the bytes over in blocks of `step`, each in a heap block of its own
// exact size so that the sanitizer sees any read past it.
struct Blocks {
    std::vector<std::vector<char>> blocks;
    size_t next = 0;
    Blocks(const std::string& bytes, size_t step)
    {
        for (size_t i = 0; i < bytes.size(); i += step)
            blocks.emplace_back(bytes.begin() + i, bytes.begin() + std::min(bytes.size(), i + step));
    }
    static const char* read(LuaState*, void* ud, size_t* size)
    {
        Blocks* b = static_cast<Blocks*>(ud);
        if (b->next == b->blocks.size()) return nullptr;
        std::vector<char>& block = b->blocks[b->next++];
        *size = block.size();
        return block.data();
    }
};

struct Loaded {
    int status;
    std::string message;   // of a failure
};

// Loads bytes under chunk name `name`; the closure stays on the stack, a
// message is popped.
Loaded load(LuaState* L, const std::string& bytes, const char* mode = "b", const char* name = "=t", size_t step = 7)
{
    Blocks blocks(bytes, step);
    Loaded r{lua_load(L, Blocks::read, &blocks, name, mode), ""};
    if (r.status != LUA_OK) {
        r.message = ttisstring(L->top - 1) ? str_of(L->top - 1) : "";
        L->top--;
    }
    return r;
}

int append(LuaState*, const void* p, size_t size, void* ud)
{
    static_cast<std::string*>(ud)->append(static_cast<const char*>(p), size);
    return 0;
}

// The dump of the function on the top (left there).
std::string dump(LuaState* L)
{
    std::string out;
    EXPECT_EQ(lua_dump(L, append, &out), 0);
    return out;
}

std::string dump_proto(LuaState* L, const LuaFunctionProto* p)
{
    std::string out;
    EXPECT_EQ(luaU_dump(L, p, append, &out), 0);
    return out;
}

// The closure of src compiled as "=t" on the top.
void compile(LuaState* L, const std::string& src)
{
    ASSERT_EQ(compile_text(L, src, "=t"), LUA_OK) << svalue(L->top - 1);
}

// ---- lua_dump ----

TEST(Dump, WritesTheFormat)
{
    TestVm vm;
    compile(vm.L, "local a = \"k\"");
    EXPECT_EQ(dump(vm.L), tiny_chunk());
    uint8_t h[LUAC_HEADERSIZE];
    luaU_header(h);
    EXPECT_EQ(std::string((const char*)h, sizeof h), header);
}

TEST(Dump, RefusesWhatIsNotALuaFunction)
{
    TestVm vm;
    auto c_function = [](LuaState*) { return 0; };
    std::string out;
    setfvalue(push(vm.L), c_function);
    EXPECT_EQ(lua_dump(vm.L, append, &out), 1);
    push_int(vm.L, 7);
    EXPECT_EQ(lua_dump(vm.L, append, &out), 1);
    EXPECT_EQ(out, "");
}

// The writer's first failure is the result, and nothing is written after it.
TEST(Dump, StopsAtTheWritersFailure)
{
    struct Writer {
        int calls = 0;
        int fail_at;
        static int write(LuaState*, const void*, size_t, void* ud)
        {
            Writer* w = static_cast<Writer*>(ud);
            return ++w->calls == w->fail_at ? 5 : 0;
        }
    };
    TestVm vm;
    compile(vm.L, "local a = \"k\"");
    for (int fail_at : {1, 3}) {
        Writer w{0, fail_at};
        EXPECT_EQ(lua_dump(vm.L, Writer::write, &w), 5);
        EXPECT_EQ(w.calls, fail_at);
    }
}

// ---- Reloading ----

// Every kind of constant, nested functions with upvalues, varargs, locals,
// a long string and one holding a zero byte: dumped again after a reload,
// the bytes are the same.
TEST(Reload, GivesBackTheSameFunction)
{
    const std::string src =
        "local t, n, e = {}, -2.5, nil\n"
        "t.x = nil t.y = true t.z = false t[0x7fff.ffff] = 'a\\0b'\n"
        "local long = 'a string that is longer than any interned short string'\n"
        "function t.f(a, b, ...)\n"
        "  local function g() return a, long, n end\n"
        "  return g, ...\n"
        "end\n"
        "return t\n";
    TestVm vm;
    compile(vm.L, src);
    std::string first = dump(vm.L);
    ASSERT_EQ(load(vm.L, first).status, LUA_OK);
    EXPECT_EQ(dump(vm.L), first);
    LuaFunctionProto* p = clLvalue(vm.L->top - 1)->p;
    ASSERT_EQ(p->sizep, 1);
    EXPECT_EQ(std::string(getstr(p->source)), "=t");
    EXPECT_EQ(std::string(getstr(p->p[0]->p[0]->upvalues[1].name)), "long");
    lua_gc(vm.L, LUA_GCCOLLECT, 0);   // the reloaded prototypes are whole
    EXPECT_EQ(dump(vm.L), first);
}

// The closure gets one slot per upvalue of its function, and at least one.
TEST(Reload, ClosureHasTheFunctionsUpvalues)
{
    struct Case {
        const char* src;
        int upvalues;
    } cases[] = {
        {"local a, b = 1, 2 return function() return a + b end", 2},
        {"return function() return 1 end", 1},
        {"local a return function() return a end", 1},
    };
    for (const Case& c : cases) {
        TestVm vm;
        compile(vm.L, c.src);
        std::string bytes = dump_proto(vm.L, clLvalue(vm.L->top - 1)->p->p[0]);
        ASSERT_EQ(load(vm.L, bytes).status, LUA_OK) << c.src;
        LuaLClosure* cl = clLvalue(vm.L->top - 1);
        EXPECT_EQ(cl->nupvalues, c.upvalues) << c.src;
        for (int i = 0; i < cl->nupvalues; i++) EXPECT_NE(cl->upvals[i], nullptr);
    }
}

TEST(Reload, ModeDecidesWhichChunksLoad)
{
    struct Case {
        const char* mode;
        bool binary;
        int status;
        const char* message;
    } cases[] = {
        {"b", true, LUA_OK, ""},
        {"bt", true, LUA_OK, ""},
        {nullptr, true, LUA_OK, ""},
        {"t", true, LUA_ERRSYNTAX, "attempt to load a binary chunk (mode is 't')"},
        {"b", false, LUA_ERRSYNTAX, "attempt to load a text chunk (mode is 'b')"},
    };
    for (const Case& c : cases) {
        TestVm vm;
        Loaded r = load(vm.L, c.binary ? tiny_chunk() : "local a = 'k'", c.mode);
        const char* shown = c.mode ? c.mode : "(none)";
        EXPECT_EQ(r.status, c.status) << shown;
        EXPECT_EQ(r.message, c.message) << shown;
    }
}

// ---- Damaged and crafted chunks ----

TEST(Undump, NamesTheChunkInMessages)
{
    const std::string binary_name = "\x1bLua and more";
    struct Case {
        const char* name;
        const char* message;
    } cases[] = {
        {"@dir/file.lua", "dir/file.lua: truncated precompiled chunk"},
        {"=stdin", "stdin: truncated precompiled chunk"},
        {binary_name.c_str(), "binary string: truncated precompiled chunk"},
        {"chunk", "chunk: truncated precompiled chunk"},
    };
    for (const Case& c : cases) {
        TestVm vm;
        EXPECT_EQ(load(vm.L, header, "b", c.name).message, c.message);
    }
}

// Each header byte changed: the first makes a text chunk; the others give
// the category of the field they belong to.
TEST(Undump, HeaderMutations)
{
    for (int i = 0; i < LUAC_HEADERSIZE; i++) {
        const char* want = i == 0   ? "attempt to load a text chunk (mode is 'b')"
                           : i < 4  ? "t: not a precompiled chunk"
                           : i < 6  ? "t: version mismatch in precompiled chunk"
                           : i < 12 ? "t: incompatible precompiled chunk"
                                    : "t: corrupted precompiled chunk";
        for (int delta : {1, 0x80}) {
            std::string bytes = tiny_chunk();
            bytes[i] = (char)(bytes[i] ^ delta);
            TestVm vm;
            Loaded r = load(vm.L, bytes);
            EXPECT_EQ(r.status, LUA_ERRSYNTAX) << "byte " << i;
            EXPECT_EQ(r.message, want) << "byte " << i;
        }
    }
}

// Cut at every length, read whole or a byte at a time: "truncated", and no
// read past the end.
TEST(Undump, TruncationAtEveryLength)
{
    const std::string whole = tiny_chunk();
    for (size_t n = 1; n < whole.size(); n++) {
        for (size_t step : {(size_t)1, whole.size()}) {
            TestVm vm;
            Loaded r = load(vm.L, whole.substr(0, n), "b", "=t", step);
            EXPECT_EQ(r.status, LUA_ERRSYNTAX) << n;
            EXPECT_EQ(r.message, "t: truncated precompiled chunk") << n;
        }
    }
    TestVm vm;
    EXPECT_EQ(load(vm.L, "").message, "attempt to load a text chunk (mode is 'b')");
    EXPECT_EQ(load(vm.L, whole, "b", "=t", 1).status, LUA_OK);
}

// Fields a dump never holds: refused, or read only as far as the input goes.
TEST(Undump, CraftedFields)
{
    const std::string corrupted = "t: corrupted precompiled chunk";
    const std::string truncated = "t: truncated precompiled chunk";
    struct Case {
        const char* field;
        std::string bytes;
        int status;
        std::string message;
    } cases[] = {
        // negative numbers where counts, lines and pcs go
        {"line defined", i32(-1), LUA_ERRSYNTAX, corrupted},
        {"code count", i32(-1), LUA_ERRSYNTAX, corrupted},
        {"constant count", i32(0x80000000), LUA_ERRSYNTAX, corrupted},
        {"function count", i32(-1), LUA_ERRSYNTAX, corrupted},
        {"upvalue count", i32(-1), LUA_ERRSYNTAX, corrupted},
        {"line count", i32(-1), LUA_ERRSYNTAX, corrupted},
        {"local count", i32(-1), LUA_ERRSYNTAX, corrupted},
        {"local", str("a") + i32(-1) + i32(2), LUA_ERRSYNTAX, corrupted},
        {"upvalue name count", i32(-1), LUA_ERRSYNTAX, corrupted},
        // values no dump holds
        {"constant", u8(LUA_TTABLE) + str("k"), LUA_ERRSYNTAX, corrupted},
        {"constant", u8(LUA_TSTRING) + size64(0), LUA_ERRSYNTAX, corrupted},
        {"local", size64(0) + i32(1) + i32(2), LUA_ERRSYNTAX, corrupted},
        {"upvalue name count", i32(2), LUA_ERRSYNTAX, corrupted},
        // sizes far beyond the input
        {"code count", i32(0x7fffffff), LUA_ERRSYNTAX, truncated},
        {"local count", i32(0x7fffffff), LUA_ERRSYNTAX, truncated},
        {"source", size64(1ull << 40), LUA_ERRSYNTAX, truncated},
        {"source", size64(UINT64_MAX), LUA_ERRMEM, "not enough memory"},
        // stripped debug data loads
        {"source", size64(0), LUA_OK, ""},
        {"upvalue name", size64(0), LUA_OK, ""},
    };
    for (const Case& c : cases) {
        TestVm vm;
        Loaded r = load(vm.L, tiny_chunk(c.field, c.bytes));
        EXPECT_EQ(r.status, c.status) << c.field;
        EXPECT_EQ(r.message, c.message) << c.field;
    }
}

// Any true boolean byte loads as true itself.
TEST(Undump, BooleanConstantsAreNormalised)
{
    TestVm vm;
    ASSERT_EQ(load(vm.L, tiny_chunk("constant", u8(LUA_TBOOLEAN) + u8(7))).status, LUA_OK);
    const LuaValue* k = &clLvalue(vm.L->top - 1)->p->k[0];
    ASSERT_TRUE(ttisboolean(k));
    EXPECT_EQ(bvalue(k), 1);
}

// Functions nest no deeper than calls may.
TEST(Undump, NestingDepth)
{
    TestVm vm;
    EXPECT_EQ(load(vm.L, nested_chunk(LUAI_MAXCCALLS)).status, LUA_OK);
    EXPECT_EQ(load(vm.L, nested_chunk(LUAI_MAXCCALLS + 1)).message, "t: corrupted precompiled chunk");
}

// Memory refused at each allocation of a load: the memory error, with the
// half-read prototypes whole enough for the emergency collections that ran.
TEST(Undump, MemoryRefusedAtEveryStep)
{
    std::string bytes;
    {
        TestVm vm;
        compile(vm.L, "local t = {'a', 'b', 1, true} function t.f(x) return function() return x, t end end");
        bytes = dump(vm.L);
    }
    for (long k = 0;; k++) {
        TestVm vm;
        vm.alloc.refuse_after = k;
        Loaded r = load(vm.L, bytes);
        vm.alloc.refuse_after = -1;
        lua_gc(vm.L, LUA_GCCOLLECT, 0);
        if (r.status == LUA_OK) {
            EXPECT_EQ(dump(vm.L), bytes);
            break;
        }
        ASSERT_EQ(r.status, LUA_ERRMEM) << k << ": " << r.message;
    }
}

}  // namespace
