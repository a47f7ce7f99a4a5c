// Memory accounting, states and threads, calls of C functions and errors.
#include <gtest/gtest.h>

#include "tests/vm/vm_test_util.h"
#include "vm/ldebug.h"
#include "vm/lfunc.h"

namespace {

constexpr Fix16 ONE = 0x10000;

TEST(Memory, EachObjectPassesItsKind)
{
    TestVm vm;
    LuaState* L = vm.L;
    // The recording allocator keeps each live block with the kind it was requested with, and at()
    // fails the test if the block is unknown.
    auto kind = [&](void* p) { return vm.alloc.live.at(p).kind; };
    LuaTable* t = push_table(L);
    EXPECT_EQ(kind(t), 5);
    EXPECT_EQ(kind(push_string(L, "short")), 4);
    EXPECT_EQ(kind(push_string(L, std::string(100, 'l'))), 4);
    LuaCClosure* cc = luaF_newCclosure(L, 2);
    setclCvalue(push(L), cc);
    EXPECT_EQ(kind(cc), 6);
    LuaLClosure* lc = luaF_newLclosure(L, 1);
    setclLvalue(push(L), lc);
    EXPECT_EQ(kind(lc), 6);
    LuaUserdata* u = luaS_newudata(L, 10, nullptr);
    setuvalue(push(L), u);
    EXPECT_EQ(kind(u), 7);
    LuaState* th = lua_newthread(L);
    EXPECT_EQ(kind(th), 8);
    lc->p = luaF_newproto(L);
    EXPECT_EQ(kind(lc->p), 9);
    // Finding an upvalue for a stack slot that has none creates an open upvalue, a new block of
    // kind 10.
    lc->upvals[0] = luaF_findupval(L, L->top - 1);
    EXPECT_EQ(kind(lc->upvals[0]), 10);
    // Every other new block passes 0.
    for (int i = 1; i <= 10; i++) setnvalue(luaH_setint(L, t, i), i);
    EXPECT_EQ(kind(t->array), 0);
    EXPECT_EQ(kind(th->stack), 0);
    EXPECT_EQ(kind(G(L)->strt.hash), 0);
    push_int(L, 1);
    push_int(L, 1);
    LuaTable* h = push_table(L);
    // Resizing to a hash part of 4 allocates the node block.
    luaH_resize(L, h, 0, 4);
    EXPECT_EQ(kind(h->node), 0);
    // A new call-frame record is plain memory too, while the state block itself counts as a
    // thread's.
    EXPECT_EQ(kind(luaE_extendCI(L)), 0);
    // The state block itself is a thread's.
    EXPECT_EQ(kind(L), 8);
}

TEST(Memory, AccountingMatchesTheBlocks)
{
    TestVm vm;
    LuaState* L = vm.L;
    LuaTable* t = push_table(L);
    for (int i = 0; i < 500; i++) {
        push_int(L, i);
        push_string(L, numbered(std::string((size_t)(i % 90), 'x').c_str(), i));
        table_set(L, t);
    }
    lua_newthread(L);
    // LUA_GCCOUNT reports whole kilobytes and LUA_GCCOUNTB the remainder, so together they give
    // the exact byte total the allocator holds.
    auto counted = [&] { return (size_t)lua_gc(L, LUA_GCCOUNT, 0) * 1024 + (size_t)lua_gc(L, LUA_GCCOUNTB, 0); };
    EXPECT_EQ(counted(), vm.alloc.bytes());
    EXPECT_EQ(gettotalbytes(G(L)), vm.alloc.bytes());
    // Popping the table and the thread leaves both unreferenced, so the collection frees them and
    // the totals must still agree.
    L->top -= 2;
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(counted(), vm.alloc.bytes());
}

TEST(Memory, CloseFreesEveryBlock)
{
    RecordingAllocator alloc;
    LuaState* L = lua_newstate(RecordingAllocator::hook, &alloc);
    ASSERT_NE(L, nullptr);
    LuaTable* t = push_table(L);
    LuaState* co = lua_newthread(L);
    push_string(co, "on the coroutine's stack");
    LuaLClosure* cl = luaF_newLclosure(L, 1);
    setclLvalue(push(co), cl);
    // The upvalue is never closed, so lua_close has to free an open upvalue that lives on another
    // thread's stack.
    cl->upvals[0] = luaF_findupval(co, co->top - 2);   // left open
    for (int i = 0; i < 100; i++) {
        push_string(L, numbered("", i));
        LuaTable* v = push_table(L);
        setnvalue(luaH_setint(L, v, 1), i);
        table_set(L, t);
    }
    luaS_newudata(L, 1000, t);
    lua_close(L);
    // Nothing may survive lua_close: every block the allocator granted must have been returned.
    EXPECT_TRUE(alloc.live.empty()) << alloc.live.size() << " blocks left";
}

TEST(Memory, NewStateFailsCleanly)
{
    for (long n = 0;; n++) {
        RecordingAllocator alloc;
        // refuse_after lets n requests through and refuses the rest, so the loop fails
        // lua_newstate at each allocation in turn until creation succeeds.
        alloc.refuse_after = n;
        LuaState* L = lua_newstate(RecordingAllocator::hook, &alloc);
        if (L) {
            // At least four grants are needed before a state exists.
            EXPECT_GT(n, 3);
            lua_close(L);
            EXPECT_TRUE(alloc.live.empty());
            break;
        }
        // A refused creation must hand back every block granted so far.
        EXPECT_TRUE(alloc.live.empty()) << "after " << n << " grants";
    }
}

TEST(Memory, RefusalRetriesOnceAfterAFullCollection)
{
    TestVm vm;
    LuaState* L = vm.L;
    // Garbage that only a collection frees.
    LuaString* garbage = luaS_newlstr(L, std::string(200, 'g').data(), 200);
    ASSERT_TRUE(vm.alloc.live.count(garbage));
    // After one refusal, a full collection runs and the retry succeeds.
    vm.alloc.refuse_once = 1;
    EXPECT_EQ(protect(L, [&] { push_string(L, std::string(100, 'n')); }), LUA_OK);
    EXPECT_EQ(vm.alloc.refused, 1);
    EXPECT_FALSE(vm.alloc.live.count(garbage));   // the emergency collection ran

    std::string msg;
    vm.alloc.refused = 0;
    vm.alloc.refuse_after = 0;
    EXPECT_EQ(protect(L, [&] { push_string(L, std::string(100, 'm')); }, &msg), LUA_ERRMEM);
    EXPECT_EQ(msg, "not enough memory");
    // With every request refused, the first attempt and its single retry both fail, and the preset
    // memory message is raised.
    EXPECT_EQ(vm.alloc.refused, 2);   // the request and its one retry

    lua_gc(L, LUA_GCSTOP, 0);
    vm.alloc.refused = 0;
    // With the collector stopped, the failed request is not retried.
    EXPECT_EQ(protect(L, [&] { push_string(L, std::string(100, 'o')); }), LUA_ERRMEM);
    EXPECT_EQ(vm.alloc.refused, 1);   // no collection, no retry
    vm.alloc.refuse_after = -1;
}

TEST(Memory, RefusedShrinkKeepsTheData)
{
    TestVm vm;
    LuaState* L = vm.L;
    char* block = static_cast<char*>(luaM_realloc_(L, nullptr, 0, 64));
    memset(block, 'd', 64);
    vm.alloc.refuse_shrinks = true;
    // A refused shrink returns the old block unchanged. The allocator still holds 64 bytes, and
    // the state's total follows the allocator rather than the requested 16.
    char* same = static_cast<char*>(luaM_realloc_(L, block, 64, 16));
    EXPECT_EQ(same, block);
    EXPECT_EQ(std::string(same, 64), std::string(64, 'd'));
    EXPECT_EQ(vm.alloc.live.at(block).size, 64u);
    EXPECT_EQ(gettotalbytes(G(L)), vm.alloc.bytes());
    // The block is freed with its real size, 64.
    luaM_free(L, same, 64);

    // The collector's own shrinks: string table and stacks stay as they were.
    LuaState* co = lua_newthread(L);
    // The coroutine stack grows to hold 5000 more slots and 2000 strings enlarge the string table.
    // Dropping co's top back to one slot leaves both far larger than needed, so a collection would
    // shrink them.
    luaD_checkstack(co, 5000);
    for (int i = 0; i < 3000; i++) setnvalue(co->top++, i);
    co->top = co->stack + 1;
    for (int i = 0; i < 2000; i++) luaS_new(L, numbered("s", i).c_str());
    int strt = G(L)->strt.size, stack = co->stacksize;
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(G(L)->strt.size, strt);
    EXPECT_EQ(co->stacksize, stack);
    EXPECT_EQ(gettotalbytes(G(L)), vm.alloc.bytes());
    EXPECT_EQ(luaS_new(L, "s1999"), luaS_new(L, "s1999"));   // the table still works
    vm.alloc.refuse_shrinks = false;
    lua_gc(L, LUA_GCCOLLECT, 0);
    // Once shrinks are granted, the next collection shrinks both.
    EXPECT_LT(G(L)->strt.size, strt);
    EXPECT_LT(co->stacksize, stack);
}

TEST(Memory, GrowingVectors)
{
    TestVm vm;
    LuaState* L = vm.L;
    // The size doubles, with a floor of 4, and is capped at the limit. So 4 of 100 becomes 8, 6 of
    // 10 would double to 12 and is held at 10, and 5 of 10 also gets 10.
    const struct {
        int size, limit, want;
    } cases[] = {{0, 100, 4}, {1, 100, 4}, {4, 100, 8}, {6, 10, 10}, {5, 10, 10}, {4, 10, 8}};
    for (auto& c : cases) {
        int size = c.size;
        void* v = luaM_growaux_(L, nullptr, &size, 8, c.limit, "things");
        EXPECT_EQ(size, c.want) << c.size << " of " << c.limit;
        luaM_free(L, v, (size_t)size * 8);
    }
    std::string msg;
    int size = 10;
    // A vector already at its limit cannot grow and raises an error naming the items and the
    // limit.
    EXPECT_EQ(protect(L, [&] { luaM_growaux_(L, nullptr, &size, 8, 10, "things"); }, &msg), LUA_ERRRUN);
    EXPECT_EQ(msg, "too many things (limit is 10)");
    size = 67108863;
    EXPECT_EQ(protect(L, [&] { luaM_growaux_(L, nullptr, &size, 8, 67108863, "constants"); }, &msg), LUA_ERRRUN);
    EXPECT_EQ(msg, "too many constants (limit is 67108863)");
    EXPECT_EQ(protect(L, [&] { luaM_toobig(L); }, &msg), LUA_ERRRUN);
    EXPECT_EQ(msg, "memory allocation error: block too big");
}

TEST(Collector, ControlRequests)
{
    TestVm vm;
    LuaState* L = vm.L;
    // Each setter returns the previous value; pause, step multiplier and major increment all start
    // at 200.
    EXPECT_EQ(lua_gc(L, LUA_GCSETPAUSE, 100), 200);
    EXPECT_EQ(lua_gc(L, LUA_GCSETPAUSE, 150), 100);
    EXPECT_EQ(lua_gc(L, LUA_GCSETSTEPMUL, 300), 200);
    EXPECT_EQ(lua_gc(L, LUA_GCSETMAJORINC, 50), 200);
    EXPECT_EQ(lua_gc(L, LUA_GCISRUNNING, 0), 1);
    EXPECT_EQ(lua_gc(L, LUA_GCSTOP, 0), 0);
    EXPECT_EQ(lua_gc(L, LUA_GCISRUNNING, 0), 0);
    int count = lua_gc(L, LUA_GCCOUNT, 0), countb = lua_gc(L, LUA_GCCOUNTB, 0);
    // Unknown request codes return -1 and leave the byte counts unchanged.
    EXPECT_EQ(lua_gc(L, 12, 0), -1);
    EXPECT_EQ(lua_gc(L, -1, 0), -1);
    EXPECT_EQ(lua_gc(L, LUA_GCCOUNT, 0), count);
    EXPECT_EQ(lua_gc(L, LUA_GCCOUNTB, 0), countb);
    EXPECT_EQ(lua_gc(L, LUA_GCRESTART, 0), 0);
    EXPECT_EQ(lua_gc(L, LUA_GCISRUNNING, 0), 1);
    // Restarting leaves the collector with no debt.
    EXPECT_EQ(G(L)->GCdebt, 0);
    // Steps end a cycle sooner or later.
    int cycles = 0;
    // LUA_GCSTEP returns 1 when its step finishes a cycle, and the loop stops at the first such
    // step.
    for (int i = 0; i < 1000 && !cycles; i++) cycles += lua_gc(L, LUA_GCSTEP, 0);
    EXPECT_EQ(cycles, 1);
}

TEST(States, ThreadsShareGlobalsAndOwnTheirStacks)
{
    TestVm vm;
    LuaState* L = vm.L;
    LuaState* co = lua_newthread(L);
    // A new thread shares the global state but gets its own stack, and it is pushed onto the
    // creating thread's stack.
    EXPECT_EQ(G(co), G(L));
    EXPECT_NE(co->stack, L->stack);
    EXPECT_EQ(co->nargs, 0);          // the allocator does not zero-fill
    EXPECT_EQ(co->escape_slice, 0);
    EXPECT_EQ(co->stacksize, BASIC_STACK_SIZE);
    EXPECT_EQ(co->ci, &co->base_ci);
    EXPECT_EQ(co->ci->top, co->stack + 1 + LUA_MINSTACK);
    EXPECT_TRUE(ttisthread(L->top - 1));
    LuaTable* reg = hvalue(&G(L)->l_registry);
    // The registry holds the main thread and the globals table at their fixed indices.
    EXPECT_EQ(thvalue(luaH_getint(reg, LUA_RIDX_MAINTHREAD)), L);
    EXPECT_TRUE(ttistable(luaH_getint(reg, LUA_RIDX_GLOBALS)));
    EXPECT_EQ(*G(L)->version, 502);
    EXPECT_EQ(L->nny, 1);   // the main thread is not being resumed

    co->status = LUA_YIELD;
    co->ci = luaE_extendCI(co);
    // Resetting puts a yielded thread back to LUA_OK with only its base frame, even after an extra
    // frame was added.
    lua_reset_call_state_voleta(co);
    EXPECT_EQ(co->status, LUA_OK);
    EXPECT_EQ(co->ci, &co->base_ci);
}

TEST(States, ReservedWordsAndEventNamesAreFixed)
{
    TestVm vm;
    LuaState* L = vm.L;
    LuaString* w = luaS_new(L, "while");
    // Reserved words carry a nonzero extra value and other strings 0; "andx" shows the match is on
    // the whole word.
    EXPECT_EQ(w->extra, 22);
    EXPECT_EQ(luaS_new(L, "and")->extra, 1);
    EXPECT_EQ(luaS_new(L, "andx")->extra, 0);
    EXPECT_STREQ(getstr(G(L)->tmname[TM_ROTL]), "__rotl");
    EXPECT_STREQ(getstr(G(L)->tmname[TM_CALL]), "__call");
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    // Two full collections do not free a reserved word, so the same string object comes back.
    EXPECT_EQ(luaS_new(L, "while"), w);
    EXPECT_STREQ(getstr(G(L)->memerrmsg), "not enough memory");
    // Type -1 reads as "no value", and light userdata shares the name "userdata".
    EXPECT_STREQ(ttypename(-1), "no value");
    EXPECT_STREQ(ttypename(LUA_TUPVAL), "upval");
    EXPECT_STREQ(ttypename(LUA_TLIGHTUSERDATA), "userdata");
}

// ---- Calls and errors ----------------------------------------------------------

int seen_nargs;

int returns_three(LuaState* L)
{
    // Records the argument count the call set, then pushes 1.0, 2.0 and 3.0 as its three results.
    seen_nargs = L->nargs;
    for (int i = 1; i <= 3; i++) setnvalue(L->top++, i * ONE);
    return 3;
}

int raises(LuaState* L)
{
    // A 16.16 value formatted with %d shows its whole part, so 7*ONE prints as 7.
    luaG_runerror(L, "raised with %d and %s", 7 * ONE, "text");
}

int closure_upvalue(LuaState* L)
{
    *L->top++ = clCvalue(L->ci->func)->upvalue[0];
    return 1;
}

// Calls itself with no end, so only the C-call limit stops it.
int recurse(LuaState* L)
{
    setfvalue(L->top, recurse);
    L->top++;
    luaD_call(L, L->top - 1, 0, 0);
    return 0;
}

TEST(Calls, CFunctionsGetTheirArgumentsAndAdjustResults)
{
    TestVm vm;
    LuaState* L = vm.L;
    for (int wanted : {0, 1, 3, 5, LUA_MULTRET}) {
        // The call may move the stack, so the function slot is kept as an offset and turned back
        // into a pointer afterwards.
        ptrdiff_t at = savestack(L, push(L));
        setfvalue(restorestack(L, at), returns_three);
        push_int(L, 10);
        push_int(L, 20);
        luaD_call(L, restorestack(L, at), wanted, 1);   // the stack may move
        LuaValue* func = restorestack(L, at);
        EXPECT_EQ(seen_nargs, 2);
        // Results are adjusted to the wanted count: extra results are dropped, missing ones are
        // filled with nil, and LUA_MULTRET keeps all three.
        int n = wanted == LUA_MULTRET ? 3 : wanted;
        EXPECT_EQ(L->top, func + n);
        for (int i = 0; i < n; i++) {
            if (i < 3) EXPECT_EQ(nvalue(func + i), (i + 1) * ONE);
            else EXPECT_TRUE(ttisnil(func + i));
        }
        // Pops the results so each round starts from the same top.
        L->top = func;
    }
    EXPECT_EQ(L->ci, &L->base_ci);

    LuaCClosure* c = luaF_newCclosure(L, 1);
    setclCvalue(push(L), c);
    c->f = closure_upvalue;
    // The upvalue is the raw value 42, not 42.0, and comes back unchanged.
    setnvalue(&c->upvalue[0], 42);
    luaD_call(L, L->top - 1, 1, 1);
    EXPECT_EQ(nvalue(L->top - 1), 42);
}

TEST(Calls, ErrorsCarryTheirMessageAndLine)
{
    TestVm vm;
    LuaState* L = vm.L;
    voleta_runtime_line = 123;
    std::string msg;
    EXPECT_EQ(protect(L, [&] {
                  setfvalue(push(L), raises);
                  luaD_call(L, L->top - 1, 0, 1);
              }, &msg), LUA_ERRRUN);
    EXPECT_EQ(msg, "raised with 7 and text");
    // A C frame has no instruction, so the line set before the call is left alone.
    EXPECT_EQ(voleta_runtime_line, 123);   // raised in a C frame
    EXPECT_EQ(L->ci, &L->base_ci);
    EXPECT_EQ(L->nCcalls, 0);

    // In a Lua frame the line of the current instruction is recorded.
    LuaLClosure* cl = luaF_newLclosure(L, 0);
    setclLvalue(push(L), cl);
    LuaFunctionProto* p = luaF_newproto(L);
    cl->p = p;
    p->code = luaM_newvector<LuaInstruction>(L, 3);
    p->sizecode = 3;
    p->lineinfo = luaM_newvector<int>(L, 3);
    p->sizelineinfo = 3;
    p->lineinfo[0] = 5;
    p->lineinfo[1] = 40000;
    p->lineinfo[2] = 7;
    LuaValue* before = L->top;
    EXPECT_EQ(protect(L, [&] {
                  LuaCallFrame* ci = next_ci(L);
                  L->ci = ci;
                  ci->func = L->top - 1;
                  ci->top = L->top + 5;
                  ci->callstatus = CIST_LUA;
                  ci->u.l.base = L->top;
                  // savedpc points one past the running instruction, so code + 2 means instruction
                  // 1, whose line is 40000.
                  ci->u.l.savedpc = p->code + 2;   // running instruction 1
                  luaG_runerror(L, "bad %s", "thing");
              }, &msg), LUA_ERRRUN);
    EXPECT_EQ(msg, "bad thing");
    EXPECT_EQ(voleta_runtime_line, 40000);
    // The protected call restores the top it started with.
    EXPECT_EQ(L->top, before);
}

TEST(Calls, ErrorHandlerAndNesting)
{
    TestVm vm;
    LuaState* L = vm.L;
    // A handler that is not a function: error in error handling.
    setnvalue(push(L), 5);
    ptrdiff_t ef = savestack(L, L->top - 1);
    auto run = [](LuaState* L, void*) {
        setfvalue(L->top, raises);
        L->top++;
        luaD_call(L, L->top - 1, 0, 1);
    };
    // Since 5 is not callable, calling it on the error ends with LUA_ERRERR and a fixed message.
    EXPECT_EQ(luaD_pcall(L, run, nullptr, savestack(L, L->top), ef), LUA_ERRERR);
    EXPECT_EQ(str_of(L->top - 1), "error in error handling");
    L->top--;
    // A handler function replaces the error value.
    setfvalue(L->top - 1, returns_three);
    // With returns_three as the handler, its first result, 1.0, becomes the error value left on
    // the stack.
    EXPECT_EQ(luaD_pcall(L, run, nullptr, savestack(L, L->top), ef), LUA_ERRRUN);
    EXPECT_EQ(nvalue(L->top - 1), ONE);
    // Pops the error value and the handler.
    L->top -= 2;

    std::string msg;
    EXPECT_EQ(protect(L, [&] {
                  setfvalue(push(L), recurse);
                  luaD_call(L, L->top - 1, 0, 0);
              }, &msg), LUA_ERRRUN);
    // The unbounded recursion ends with "C stack overflow", and afterwards the C-call and
    // non-yield counters are back at their outer values.
    EXPECT_EQ(msg, "C stack overflow");
    EXPECT_EQ(L->nCcalls, 0);
    EXPECT_EQ(L->nny, 1);
}

TEST(Calls, StackGrowsShrinksAndOverflows)
{
    TestVm vm;
    LuaState* L = vm.L;
    LuaValue* base = L->top;
    push_string(L, "kept");
    luaD_checkstack(L, 1000);
    EXPECT_GE(L->stacksize, 1000);
    EXPECT_EQ(str_of(L->stack + 1), "kept");
    // Growing reallocated the stack, so old pointers such as base are stale, while the contents
    // and the top move with it.
    EXPECT_NE(base, L->stack + 1);   // moved, and the top moved with it
    EXPECT_EQ(L->top, L->stack + 2);
    luaD_shrinkstack(L);
    int inuse = 2 + LUA_MINSTACK;   // the base frame's top
    // Shrinking keeps the slots in use, up to the base frame's top, plus an eighth of that and 10
    // more.
    EXPECT_EQ(L->stacksize, inuse + inuse / 8 + 10);

    std::string msg;
    EXPECT_EQ(protect(L, [&] { luaD_checkstack(L, LUAI_MAXSTACK); }, &msg), LUA_ERRRUN);
    EXPECT_EQ(msg, "stack overflow");
    // The overflow raises an error, and afterwards the stack is shrunk back with its contents
    // kept.
    EXPECT_LT(L->stacksize, LUAI_MAXSTACK);   // shrunk after the error
    EXPECT_EQ(str_of(L->stack + 1), "kept");
}

}  // namespace

namespace {

TEST(States, RunOnTheCLibraryAllocator)
{
    // The state runs on l_alloc with no recording allocator watching. Building, collecting and
    // closing must simply complete.
    LuaState* L = lua_newstate(l_alloc, nullptr);
    ASSERT_NE(L, nullptr);
    LuaTable* t = push_table(L);
    for (int i = 0; i < 300; i++) {
        setsvalue(push(L), luaS_new(L, numbered("field_", i).c_str()));
        LuaValue k = L->top[-1];
        setnvalue(luaH_set(L, t, &k), i);
    }
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_close(L);
}

}  // namespace

namespace {

int report_panic(LuaState* L)
{
    // Prints the error value at the top so the death test can match it; the process must then die
    // for EXPECT_DEATH to pass.
    fprintf(stderr, "panic: %s\n", svalue(L->top - 1));
    return 0;
}

TEST(Errors, RaisedInAThreadWithoutRecoveryLandsInTheMainThread)
{
    TestVm vm;
    LuaState* L = vm.L;
    LuaState* co = lua_newthread(L);
    std::string msg;
    // co has no recovery point of its own, so the error thrown on it is caught by the protected
    // call running on L.
    EXPECT_EQ(protect(L, [&] { luaG_runerror(co, "from the coroutine"); }, &msg), LUA_ERRRUN);
    EXPECT_EQ(msg, "from the coroutine");
    EXPECT_EQ(co->status, LUA_ERRRUN);   // marked dead
}

TEST(ErrorsDeathTest, NoRecoveryPointCallsPanicThenAborts)
{
    EXPECT_DEATH(
        {
            TestVm vm;
            G(vm.L)->panic = report_panic;
            setsvalue(push(vm.L), luaS_new(vm.L, "unprotected"));
            luaD_throw(vm.L, LUA_ERRRUN);
        },
        "panic: unprotected");
}

}  // namespace
