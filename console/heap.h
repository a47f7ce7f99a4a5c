// The cart heap: the VM's allocation hook, charging each block against the
// cart's memory limit.
//
// Every block sits behind an 8-byte header whose first four bytes hold its
// charge, so blocks keep kesh_realloc's 8-byte alignment. A block is charged
// by the kind of object it holds, not by its size; the total of the charges
// is pstate.cart_heap_used. Past the limit an allocation still succeeds but
// flags out_of_memory_pending and makes the VM yield; only past the host
// limit are new and growing blocks refused.
#pragma once

#include <cstddef>

// Compared with cart_heap_used + cart_code_size.
constexpr int CART_MEMORY_LIMIT = 0x204000;
constexpr int CART_HOST_MEMORY_LIMIT = 0x4000000;

// The allocation hook of every VM state (lua_newstate): frees (nsize 0),
// allocates (null block; osize is the object kind) or reallocates. Returns
// null when it refuses or the framework allocator cannot supply the block;
// the old block and the total then stay as they were.
void *voleta_lua_alloc(void *ud, void *block, size_t osize, size_t nsize);
