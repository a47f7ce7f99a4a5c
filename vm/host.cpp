// The VM's host services while no host has set its own: a VM on its own.
#include "vm/host.h"

namespace {

void charge_vm_only(int n)
{
    if (n < 0) return;
    if (n == 0) n = 1;
    lua_add_cpu_cycles(2 * n);
}

int same_line(int line, int* tab)
{
    if (tab) *tab = 0;
    return line;
}

void forget_message(const char*) {}

Fix16 read_zero(Fix16) { return 0; }

}  // namespace

// Constant-initialised, so that it holds the defaults before any start-up
// code of the host runs.
constinit VmHost vm_host = {charge_vm_only, same_line, forget_message, read_zero, read_zero, read_zero};
