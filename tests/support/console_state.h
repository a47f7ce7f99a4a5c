// Test support for programs that link the console library: the glitch calls
// of console memory, recorded, and a fixture that gives each test a fresh
// console state.
#pragma once

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

// Calls of activate_extpal_glitch since the fixture's set-up.
extern int extpal_glitch_calls;

// One byte of console memory in the state form (voleta_poke), with its side
// effects.
void poke(int address, int value);
// The byte at the address in the state form (voleta_peek).
int peek(int address);
// Writes the reset image of 0x5F00-0x5F7F through poke: the draw state a
// cart starts with (draw palette, full clip, no pattern, masks 15).
void reset_draw_registers();

// A fresh pstate (voleta_create_console_state) for each test, and fresh
// records of the layers above that the program links (their owners'
// resets), with the recording counters, the cycle counters and the random
// generator cleared; freed after it. The per-user and desktop folders are a temporary folder of
// the test's own, so that nothing reaches the user's.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A fresh state for the next case of a test that runs a table of cases:
    // the test's fixture frees its state and makes it anew, through the
    // same functions of the state's owners as between two tests.
    void reset();

    TempFolder user_folder;
};
