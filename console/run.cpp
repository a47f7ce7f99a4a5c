// Running a cart. So far only the services that the VM and console memory
// call; the runner itself comes with the cart API.
#include "console/run.h"

#include <cstdio>
#include <cstring>

#include "console/state.h"
#include "vm/host.h"

// The last assert message; the runner prints it after the error.
static char assert_message[255];

void spend_cpu(int n)
{
    if (n < 0)
        return;
    if (n == 0)
        n = 1;
    pstate.api_cycles += 2 * n;
    lua_add_cpu_cycles(2 * n);
}

// Without code tabs the program text is one tab.
int find_tab_line(int line, int *tab)
{
    if (tab)
        *tab = 0;
    return line;
}

void voleta_assert_message(const char *text)
{
    assert_message[0] = 0;
    if (!text)
        return;
    size_t n = strnlen(text, sizeof assert_message - 1);
    memcpy(assert_message, text, n);
    assert_message[n] = 0;
}

void voleta_print(const char *text)
{
    printf("%s\n", text);
}

void voleta_print_2(const char *format, int a, int b)
{
    char line[4096];
    snprintf(line, sizeof line, format, a, b);
    voleta_print(line);
}
