// vm_compile_bench: the compiler's speed against luac5.2 on the same text,
// measured in the same run. It generates a stock-grammar program of over
// 1 MB, compiles it in process with luaD_protectedparser, and times
// `luac5.2 -p` (a whole process: start-up is part of what luac costs, and
// small beside the compilation). Target: at most 1.5 times luac5.2's time,
// the best of seven runs each, the two in turn.
// Usage: vm_compile_bench; exits 1 when the target is missed, 2 when luac5.2
// cannot run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/verdict.h"
#include "tests/vm/compile_util.h"
#include "vm/lmem.h"
#include "vm/lstate.h"

namespace {

using Clock = std::chrono::steady_clock;

// A program of many functions: locals, arithmetic, comparisons, loops,
// tables, calls, strings and closures, in the integer range both share.
std::string generate_program(size_t min_size)
{
    std::string s;
    char line[2048];
    for (int f = 0; s.size() < min_size; f++) {
        snprintf(line, sizeof line,
                 "function fn%d(a, b, ...)\n"
                 "  local t = {x = a, y = b, %d, %d, \"item%d\", [a] = b}\n"
                 "  local sum, count = 0, select(\"#\", ...)\n"
                 "  for i = 1, #t do\n"
                 "    if t[i] and i %% 2 == 0 or i > %d then sum = sum + i * 3 - b\n"
                 "    elseif not t.x then sum = sum - 1 else sum = sum .. \"s\" end\n"
                 "  end\n"
                 "  for k, v in pairs(t) do print(k, v, sum) end\n"
                 "  while sum > 100 do sum = sum / 2 end\n"
                 "  repeat count = count - 1 until count <= 0\n"
                 "  local obj = {n = %d}\n"
                 "  function obj:get() return self.n + sum end\n"
                 "  return function(z) return obj:get() + z, t.y, fn%d end\n"
                 "end\n",
                 f, f % 100, f % 37, f, f % 50, f % 1000, f);
        s += line;
    }
    return s;
}

// Seconds of one in-process compilation (a fresh VM each time).
double time_ours(const std::string& program)
{
    LuaState* L = lua_newstate(l_alloc, nullptr);
    auto start = Clock::now();
    int status = compile_text(L, program, "=bench");
    std::chrono::duration<double> took = Clock::now() - start;
    if (status != LUA_OK) {
        fprintf(stderr, "vm_compile_bench: %s\n", svalue(L->top - 1));
        exit(2);
    }
    lua_close(L);
    return took.count();
}

// Seconds of `luac5.2 -p path`; a failure ends the benchmark.
double time_luac(const std::string& path)
{
    std::string command = "luac5.2 -p " + path;
    auto start = Clock::now();
    int status = system(command.c_str());
    std::chrono::duration<double> took = Clock::now() - start;
    if (status != 0) {
        remove(path.c_str());
        fprintf(stderr, "vm_compile_bench: luac5.2 -p failed (is the lua5.2 package installed?)\n");
        exit(2);
    }
    return took.count();
}

}  // namespace

int main()
{
    std::string program = generate_program(1100000);
    char path[] = "/tmp/vm_compile_bench_XXXXXX";
    int fd = mkstemp(path);
    FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!f || fwrite(program.data(), 1, program.size(), f) != program.size()) {
        fprintf(stderr, "vm_compile_bench: cannot write %s\n", path);
        return 2;
    }
    fclose(f);
    BenchBest best = bench_best_interleaved(
        7, [&] { return time_ours(program); }, [&] { return time_luac(path); });
    remove(path);
    BenchVerdicts verdicts;
    printf("compile %zu bytes: %8.2f ms   luac5.2 -p %8.2f ms   ratio %5.2f (target <= 1.5) %s\n",
           program.size(), best.ours * 1e3, best.yardstick * 1e3, best.ratio(),
           verdicts.at_most(best.ratio(), 1.5));
    return verdicts.status();
}
