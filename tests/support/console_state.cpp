// Test support for programs that link the console library.
#include "tests/support/console_state.h"

#include "console/mem.h"
#include "console/registers.h"
#include "console/state.h"
#include "framework/disk.h"
#include "vm/math.h"

#include <cstdio>

int extpal_glitch_calls = 0;

// The records of the layers above the console, reset by their owners when
// the test program holds them: a weak reference resolves only when the
// program links the record's file, and is null otherwise.
void voleta_reset_editor_state() __attribute__((weak));
void voleta_reset_cart_state() __attribute__((weak));
void voleta_reset_run_state() __attribute__((weak));

namespace {

void reset_upper_records()
{
    for (void (*reset)() : {voleta_reset_editor_state, voleta_reset_cart_state, voleta_reset_run_state})
        if (reset)
            reset();
}

}  // namespace

void poke(int address, int value)
{
    voleta_poke(&pstate, pstate.ram_cart, address, value);
}

int peek(int address)
{
    return voleta_peek(&pstate, pstate.ram_cart, address);
}

void reset_draw_registers()
{
    for (int i = 0; i < 128; i++)
        poke(REG_DRAW_PAL + i, initial_state[i]);
}

void ConsoleTest::SetUp()
{
    ASSERT_EQ(voleta_create_console_state(), 0);
    reset_upper_records();
    extpal_glitch_calls = 0;
    extpal_glitch_observer = [] { extpal_glitch_calls++; };
    lua_reset_cpu_cycles();
    set_rand_seed(0, 0);
    set_rand_seed(1, 0);
    std::snprintf(cconfig.home_path, sizeof cconfig.home_path, "%s", user_folder.path().c_str());
    std::snprintf(cconfig.desktop_path, sizeof cconfig.desktop_path, "%s",
                  (user_folder / "desktop").c_str());
}

void ConsoleTest::TearDown()
{
    voleta_destroy_console_state();
    reset_upper_records();
    extpal_glitch_observer = nullptr;
    cconfig.home_path[0] = 0;
    cconfig.desktop_path[0] = 0;
}

void ConsoleTest::reset()
{
    TearDown();
    SetUp();
}
