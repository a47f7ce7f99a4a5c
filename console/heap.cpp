// The cart heap: the VM's allocation hook.
#include "console/heap.h"

#include <cstdint>

#include "console/run.h"
#include "console/state.h"
#include "framework/mem.h"
#include "vm/lua.h"

namespace {

// In front of every block; the charge is in the first four bytes, the other
// four keep the block 8-byte aligned.
struct HeapHeader {
    int32_t charge;
    int32_t unused;
};

HeapHeader *header_of(void *block)
{
    return (HeapHeader *)block - 1;
}

// The charge of a new block of nsize bytes holding an object of this kind.
int32_t charge_new_block(size_t kind, size_t nsize)
{
    int32_t size = (int32_t)nsize;
    switch (kind) {
    case 0: return pstate.compiling_program ? 0 : size / 2;  // arrays, buffers
    case 4: return size - 8;                                  // strings
    case 1:
    case 3:
    case 5:                                                   // tables
    case 6: return size / 2;                                  // closures
    case 2: return 0;
    default: return kind < 20 ? 32 : 0;  // userdata, threads, prototypes, upvalues...
    }
}

int64_t cart_memory()
{
    return (int64_t)pstate.cart_heap_used + pstate.cart_code_size;
}

}  // namespace

void *voleta_lua_alloc(void *, void *block, size_t osize, size_t nsize)
{
    if (nsize == 0) {
        if (block) {
            pstate.cart_heap_used -= header_of(block)->charge;
            kesh_free(header_of(block));
        }
        return nullptr;
    }
    if (cart_memory() > CART_MEMORY_LIMIT) {
        pstate.out_of_memory_pending = 1;
        // A finalizer cannot yield: the yield waits until it has returned.
        lua_cpu_superyield_when_yieldable();
        // A request that does not grow a block is never refused: the VM
        // shrinks its tables and stack while it collects.
        bool grows = !block || nsize > osize;
        if (grows && cart_memory() > CART_HOST_MEMORY_LIMIT) {
            voleta_print("host allocation error");
            voleta_print_2("%dmb + %dk\n", pstate.cart_heap_used / 1048576, (int)(nsize / 1024));
            pstate.host_alloc_error = 1;
            return nullptr;
        }
    }
    if (nsize > KESH_MAX_ALLOC)
        return nullptr;
    int32_t charge;
    HeapHeader *h;
    if (block) {
        int32_t old = header_of(block)->charge;
        h = (HeapHeader *)kesh_realloc(header_of(block), nsize + sizeof(HeapHeader));
        if (!h)
            return nullptr;
        pstate.cart_heap_used -= old;
        // A block keeps its class of charge: free, half or full.
        if (old == 0)
            charge = 0;
        else if (old == (int32_t)(osize / 2))
            charge = (int32_t)(nsize / 2);
        else
            charge = (int32_t)nsize;
    } else {
        h = (HeapHeader *)kesh_realloc(nullptr, nsize + sizeof(HeapHeader));
        if (!h)
            return nullptr;
        charge = charge_new_block(osize, nsize);
    }
    h->charge = charge;
    pstate.cart_heap_used += charge;
    return h + 1;
}
