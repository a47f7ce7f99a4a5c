// A console with a VM for running programs in-process: each test gets a
// fresh console state and cart VM; programs compile through run_program and
// run a logical frame per run_slice. printh lines are captured.
#pragma once

#include <string>

#include "console/state.h"
#include "runtime/program.h"
#include "runtime/slice.h"
#include "tests/support/console_state.h"
#include "vm/lua.h"

class RunTest : public ConsoleTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Compiles code as a cart program (fps 30) and captures its printh.
    // Returns false when it did not compile.
    bool start(const char *code);
    // Runs up to frames slices while the machine runs; the number run.
    int frames(int n);
    // start, then frames(n).
    bool run(const char *code, int n = 1);
    // A global of L0_cart: its number (raw Fix16), its text, whether it is nil.
    Fix16 number(const char *name);
    std::string text(const char *name);
    bool is_nil(const char *name);
};

// The printh lines of the running test, each ended by a newline.
extern std::string printed;
