// The VM core's hot conversions and lookups against yardsticks measured in
// the same run:
//   - number to text over every fraction and several integer parts, against
//     the snprintf form of the same rule (target: at least 3x faster);
//   - luaH_getstr against std::unordered_map keyed by the same interned
//     string pointers (target: at most 1.0x its time).
//
//   vm_core_bench [rounds]
//
// Prints each ratio (ours / yardstick, best of the rounds). Exits 1 when a
// ratio misses its target.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/verdict.h"
#include "vm/lmem.h"
#include "vm/lstate.h"
#include "vm/lstring.h"
#include "vm/ltable.h"

namespace {

volatile uint32_t sink;

// The same printing rule through snprintf, the yardstick: five decimals
// decide between three and four, then trailing zeros go.
int printf_fixed_to_string(char* buf, Fix16 v)
{
    double x = v / 65536.0;
    int n = snprintf(buf, 40, "%0.5f", x);
    bool three = strstr(buf, ".9999") || strstr(buf, ".0000");
    n = snprintf(buf, 40, three ? "%0.3f" : "%0.4f", x);
    while (buf[n - 1] == '0') n--;
    if (buf[n - 1] == '.') n--;
    buf[n] = 0;
    return n;
}

double number_text_ratio(int rounds)
{
    const int wholes[] = {0, 1, 7, 42, 100, 1234, 32767, -1, -300, -32768};
    auto each = [&](int (*f)(char*, Fix16)) {
        uint32_t sum = 0;
        char buf[40];
        for (int w : wholes)
            for (uint32_t frac = 0; frac < 0x10000; frac++)
                sum += (uint32_t)f(buf, (Fix16)(((uint32_t)w << 16) | frac)) + (uint8_t)buf[0];
        sink = sum;
    };
    BenchBest best = bench_best_seconds(
        rounds, 1, [&] { each(voleta_fixed_to_string); }, [&] { each(printf_fixed_to_string); });
    std::printf("number to text:  %.3f s, snprintf form %.3f s\n", best.ours, best.yardstick);
    return best.ratio();
}

double getstr_ratio(int rounds)
{
    LuaState* L = lua_newstate(l_alloc, nullptr);
    LuaTable* t = luaH_new(L);
    sethvalue(L->top++, t);
    std::vector<LuaString*> keys;
    std::unordered_map<LuaString*, Fix16> map;
    for (int i = 0; i < 200; i++) {
        std::string name = "field_" + std::to_string(i * 7919 % 1000);
        LuaString* s = luaS_new(L, name.c_str());   // anchored as a key of t
        LuaValue k;
        setsvalue(&k, s);
        setnvalue(luaH_set(L, t, &k), i);
        map[s] = i;
        keys.push_back(s);
    }
    // Lookups in a fixed scattered order, a few misses included.
    std::vector<LuaString*> order;
    uint32_t x = 99;
    for (int i = 0; i < 4096; i++) {
        x = x * 1664525u + 1013904223u;
        order.push_back(keys[(x >> 8) % keys.size()]);
    }
    order[7] = order[99] = luaS_new(L, "absent");
    setsvalue(L->top++, order[7]);   // anchored on the stack (room for it: 20 slots)
    const int passes = 2000;
    auto ours = [&] {
        uint32_t sum = 0;
        for (int p = 0; p < passes; p++)
            for (LuaString* s : order) {
                const LuaValue* v = luaH_getstr(t, s);
                if (ttisnumber(v)) sum += (uint32_t)nvalue(v);
            }
        sink = sum;
    };
    auto yardstick = [&] {
        uint32_t sum = 0;
        for (int p = 0; p < passes; p++)
            for (LuaString* s : order) {
                auto it = map.find(s);
                if (it != map.end()) sum += (uint32_t)it->second;
            }
        sink = sum;
    };
    BenchBest best = bench_best_seconds(rounds, 1, ours, yardstick);
    std::printf("luaH_getstr:     %.3f s, unordered_map %.3f s\n", best.ours, best.yardstick);
    lua_close(L);
    return best.ratio();
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? atoi(argv[1]) : 5;
    if (rounds < 1) rounds = 1;
    double text = number_text_ratio(rounds);
    double getstr = getstr_ratio(rounds);
    BenchVerdicts verdicts;
    std::printf("number to text ratio %.3f (target <= 0.333) %s\n", text,
                verdicts.at_most(text, 1.0 / 3.0));
    std::printf("luaH_getstr ratio    %.3f (target <= 1.0) %s\n", getstr,
                verdicts.at_most(getstr, 1.0));
    return verdicts.status();
}
