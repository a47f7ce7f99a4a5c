// Stand-ins for the host services of vm/host.h, for the VM's tests and
// tools: linking the vm_host_stub object sets them in vm_host.
#pragma once

#include <cstdint>

// API cycles charged through vm_host.spend_cpu (2 per unit), since the last reset.
extern int host_stub_api_cycles;
// The console memory the peek operators read; zero-filled at start.
extern uint8_t host_stub_ram[65536];
// The remembered assert message (at most 254 bytes).
const char* host_stub_assert_message();
