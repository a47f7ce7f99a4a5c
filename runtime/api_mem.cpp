// Memory API: peek, poke, memcpy, memset, reload and cstore.
#include "runtime/api_bindings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cart/cstore.h"
#include "cart/state.h"
#include "console/block.h"
#include "console/map.h"
#include "console/mem.h"
#include "console/run.h"
#include "console/state.h"
#include "framework/filename.h"
#include "framework/kesh.h"
#include "framework/platform/p_common.h"
#include "runtime/api_args.h"
#include "runtime/api_draw.h"

namespace {

inline int peek_byte(int a)
{
    a &= 0xFFFF;
    if (a >= ADDR_GENERAL && a < ADDR_CART_DATA)
        return pstate.ram[a];  // general-purpose memory is raw
    return voleta_peek(&pstate, pstate.ram_cart, a);
}

// The count of a peek: 1 by default, else the second argument's integer
// part as a signed 16-bit value. Refunds and charges; -1 when the call gives
// no result (a count below 1, or a stack that cannot grow).
int peek_count(LuaState *L)
{
    int n = api_count(L);
    if (n > 0)
        cpu_cycles_slice -= 2;
    int count = n >= 2 ? (int16_t)api_int(L, 2) : 1;
    if (count < 1)
        return -1;
    spend_cpu(count - 1);
    // A binding always has LUA_MINSTACK free slots.
    if (count > LUA_MINSTACK && !lua_checkstack(L, count)) {
        voleta_runtime_error(L, "too many peek results");
        return -1;
    }
    return count;
}

// peek, peek2 and peek4: count little-endian values of size bytes from the
// address: bytes and 16-bit words as integers (words signed), 32 bits raw.
template <int size> int peek_values(LuaState *L)
{
    int count = peek_count(L);
    if (count < 0)
        return 0;
    int a = api_int(L, 1);
    for (int k = 0; k < count; k++) {
        int at = a + size * k;
        uint32_t word = (uint32_t)peek_byte(at);
        for (int i = 1; i < size; i++)
            word |= (uint32_t)peek_byte(at + i) << 8 * i;
        if (size == 2)
            word = (uint32_t)(int32_t)(int16_t)word;
        lua_pushnumber(L, (Fix16)(size == 4 ? word : word << 16));
    }
    return count;
}

// A poke's values: refund 2 cycles with two or more arguments, charge the
// values beyond the first. Gives the argument count.
int poke_charge(LuaState *L)
{
    int n = fast_count(L);
    if (n >= 2)
        cpu_cycles_slice -= 2;
    spend_cpu(n < 2 ? 0 : n - 2);
    return n;
}

// Pokes size bytes of value at a: a value whose bytes all lie on the
// screen goes straight into the draw-target bitmap (whatever 0x5F55
// selects), any other byte by byte with all side effects.
inline void poke_value(int a, uint32_t value, int size)
{
    a &= 0xFFFF;
    if (a >= ADDR_SCREEN && a + size <= ADDR_HIGH) {
        uint8_t *p = pstate.draw_target->pixels + 2 * (a - ADDR_SCREEN);
        for (int i = 0; i < size; i++, value >>= 8) {
            p[2 * i] = (uint8_t)(value & 15);
            p[2 * i + 1] = (uint8_t)(value >> 4 & 15);
        }
        return;
    }
    for (int i = 0; i < size; i++, value >>= 8)
        voleta_poke(&pstate, pstate.ram_cart, a + i, (int)(value & 0xFF));
}

// poke, poke2 and poke4: value k at a + size * k; a missing value writes 0.
Fix16 poke_values(LuaState *L, int size, int shift)
{
    int n = poke_charge(L);
    int a = (int16_t)(fast_slot(L, n, 1) >> 16);
    int values = std::min(std::max(n - 1, 1), 0x7FFF);
    for (int k = 0; k < values; k++)
        poke_value(a + size * k, (uint32_t)fast_slot(L, n, k + 2) >> shift, size);
    voleta_note_drawn(pstate.draw_target);
    return 0;
}

// The path of a file under "cstore/" in the per-user folder: one leading
// "/" dropped. 1 when the name may not name a file ("//" or ".."); 2 when
// the path does not fit (never cut: a cut path names another file).
int cstore_folder_path(const char *name, char out[1024])
{
    if (!strncmp(name, "//", 2) || strstr(name, ".."))
        return 1;
    if (name[0] == '/')
        name++;
    char folder[1024];
    kesh_prefix_with_appdata_path("cstore/", folder);
    size_t a = strlen(folder), b = strlen(name);
    if (a + b >= 1024)
        return 2;
    memcpy(out, folder, a);
    memcpy(out + a, name, b + 1);
    return 0;
}

// cstore_folder_path for a binding: -1 when path may be used, else the
// binding's result count (none for a name that may not name a file, the
// result 0 for one that does not fit).
int cstore_folder_file(LuaState *L, const char *name, char path[1024])
{
    int rule = cstore_folder_path(name, path);
    if (rule == 1)
        return 0;
    if (rule == 2) {
        api_push_int(L, 0);
        return 1;
    }
    return -1;
}

// The destination, source and length of reload and cstore.
void block_args(LuaState *L, int &dst, int &src, int &len)
{
    if (api_count(L) >= 3) {
        dst = api_int(L, 1);
        src = api_int(L, 2);
        len = api_int(L, 3);
    } else {
        dst = src = 0;
        len = ADDR_GENERAL;
    }
}

}  // namespace

int vt_peek_multiple(LuaState *L)
{
    return peek_values<1>(L);
}

int vt_peek2_multiple(LuaState *L)
{
    return peek_values<2>(L);
}

int vt_peek4_multiple(LuaState *L)
{
    return peek_values<4>(L);
}

int vtf_poke(LuaState *L)
{
    return poke_values(L, 1, 16);
}

int vtf_poke2(LuaState *L)
{
    return poke_values(L, 2, 16);
}

int vtf_poke4(LuaState *L)
{
    return poke_values(L, 4, 0);
}

int vt_memcpy(LuaState *L)
{
    int dst = api_int(L, 1), src = api_int(L, 2), len = api_int(L, 3);
    if (len < 1 || dst == src)
        return 0;
    spend_cpu((len + 1) >> 2);
    voleta_memcpy(&pstate, pstate.ram_cart, dst, src, len);
    return 0;
}

int vt_memset(LuaState *L)
{
    int dst = api_int(L, 1), v = api_int(L, 2), len = api_int(L, 3);
    if (len < 1)
        return 0;
    spend_cpu((len + 1) >> 2);
    voleta_memset(&pstate, pstate.ram_cart, dst, v, len);
    return 0;
}

int vt_reload(LuaState *L)
{
    int n = api_count(L), dst, src, len;
    block_args(L, dst, src, len);
    spend_cpu(n >= 3 ? 8 * std::min(len, 4096) : 0x8000);
    if (n == 4 && lua_type(L, 4) == LUA_TSTRING) {
        const char *name = lua_tostring(L, 4);
        if (!strncmp(name, "__", 2)) {
            api_push_int(L, 0);
            return 1;
        }
        // An embedded cart is read from the virtual disk with its patch
        // applied, as loading it would install it.
        if (const EmbeddedCartEntry *e = get_embedded_cart_hash_for_filename(name, 1)) {
            api_push_int(L, reload_embedded_cart_partial(e, dst, src, len) ? 0 : len);
            return 1;
        }
        char path[1024];
        int results = cstore_folder_file(L, name, path);
        if (results >= 0)
            return results;
        api_push_int(L, reload_cart_partial(path, dst, src, len) ? 0 : len);
        return 1;
    }
    voleta_reload(&pstate, pstate.ram_cart, dst, src, len);
    api_push_int(L, len);
    return 1;
}

int vt_cstore(LuaState *L)
{
    int n = api_count(L), dst, src, len;
    block_args(L, dst, src, len);
    spend_cpu(n >= 3 ? 64 * std::min(len, 4096) : 0x40000);
    char path[1024];
    const char *file;
    int own = 0, sandboxed = 0;
    if (n > 3 && lua_type(L, 4) == LUA_TSTRING) {
        size_t name_len;
        const char *name = lua_tolstring(L, 4, &name_len);
        if (strlen(name) >= 512 || !strncmp(name, "__", 2) || !kesh_is_printable_name(name, name_len)) {
            api_push_int(L, 0);
            return 1;
        }
        if (const EmbeddedCartEntry *e = get_embedded_cart_hash_for_filename(name, 1)) {
            api_push_int(L, cstore_embedded_cart_partial(e, dst, src, len) ? 0 : len);
            return 1;
        }
        int results = cstore_folder_file(L, name, path);
        if (results >= 0)
            return results;
        file = path;
    } else {
        file = get_sandboxed_cstore_filename(pcart.saved_hash);
        own = sandboxed = 1;
    }
    api_push_int(L, cstore_cart_partial(file, dst, src, len, own, sandboxed) ? 0 : len);
    return 1;
}
