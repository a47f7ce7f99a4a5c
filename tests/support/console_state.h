// Test support for programs that link the console library: the player
// services console memory calls, recorded, and a fixture that gives each
// test a fresh console state.
#pragma once

#include <gtest/gtest.h>

// Calls of activate_extpal_glitch since the fixture's set-up.
extern int extpal_glitch_calls;

// A fresh pstate (voleta_create_console_state) for each test, with the
// recording counters, the cycle counters and the random generator cleared;
// freed after it.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};
