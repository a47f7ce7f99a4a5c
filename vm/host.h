// Host services the VM calls, through a table that the host fills at
// start-up: the console sets the cycle charge and the memory operators when
// it creates its state, the cart runtime the code-tab lines and the assert
// message when it makes a program's VM state. Until then vm/host.cpp's
// defaults serve a VM with no console around it.
#pragma once

#include "vm/lua.h"

struct VmHost {
    // Charges 2n cycles (n = 0 counts as 1, n < 0 nothing) to the running
    // slice. Default: the VM's own cycle count only.
    void (*spend_cpu)(int n);
    // The line within its code tab of a line of the joined program text; the
    // tab index (0-15) goes to *tab when tab is not null. Default: the line
    // itself, in tab 0.
    int (*find_tab_line)(int line, int* tab);
    // Remembers at most 254 bytes of an assert message; null clears it.
    // Default: nothing is kept.
    void (*assert_message)(const char* text);
    // The language's memory operators @, % and $ on console memory.
    // Default: every address reads 0.
    Fix16 (*peek_1)(Fix16 x);
    Fix16 (*peek_2)(Fix16 x);
    Fix16 (*peek_4)(Fix16 x);
};

extern VmHost vm_host;
