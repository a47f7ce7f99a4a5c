// Host services the VM calls. The console and cart-API libraries define
// them; the vm_host_stub library stands in for tests and tools.
#pragma once

#include "vm/lua.h"

// Charges 2n cycles (n = 0 counts as 1, n < 0 nothing) to the running slice.
void spend_cpu(int n);
// The line within its code tab of a line of the joined program text; the
// tab index (0-15) goes to *tab when tab is not null.
int find_tab_line(int line, int* tab);
// Remembers at most 254 bytes of an assert message; null clears it.
void voleta_assert_message(const char* text);
// The language's memory operators @, % and $ on console memory.
Fix16 voleta_peek_1(Fix16 x);
Fix16 voleta_peek_2(Fix16 x);
Fix16 voleta_peek_4(Fix16 x);
