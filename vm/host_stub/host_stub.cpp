// Stand-ins for the host services the VM calls, set in vm_host before main.
#include "vm/host_stub/host_stub.h"

#include <cstring>

#include "vm/host.h"

int host_stub_api_cycles = 0;
uint8_t host_stub_ram[65536];
static char assert_message[255];

const char* host_stub_assert_message() { return assert_message; }

static void spend_cpu(int n)
{
    if (n < 0) return;
    if (n == 0) n = 1;
    host_stub_api_cycles += 2 * n;
    lua_add_cpu_cycles(2 * n);
}

static void voleta_assert_message(const char* text)
{
    assert_message[0] = 0;
    if (!text) return;
    size_t n = strnlen(text, sizeof assert_message - 1);
    memcpy(assert_message, text, n);
    assert_message[n] = 0;
}

// Console addresses are the integer part's low 16 bits; bytes wrap at 64 KiB.
static uint32_t ram_byte(Fix16 x, int i)
{
    return host_stub_ram[(uint16_t)((x >> 16) + i)];
}

static Fix16 voleta_peek_1(Fix16 x) { return (Fix16)(ram_byte(x, 0) << 16); }

static Fix16 voleta_peek_2(Fix16 x) { return (Fix16)(ram_byte(x, 0) << 16 | ram_byte(x, 1) << 24); }

static Fix16 voleta_peek_4(Fix16 x)
{
    return (Fix16)(ram_byte(x, 0) | ram_byte(x, 1) << 8 | ram_byte(x, 2) << 16 | ram_byte(x, 3) << 24);
}

// A program that links this library's object runs on these from its start,
// as it has no console to set them. Lines stay the default: the program's
// own, in tab 0.
[[maybe_unused]] static const bool installed = [] {
    vm_host.spend_cpu = spend_cpu;
    vm_host.assert_message = voleta_assert_message;
    vm_host.peek_1 = voleta_peek_1;
    vm_host.peek_2 = voleta_peek_2;
    vm_host.peek_4 = voleta_peek_4;
    return true;
}();
