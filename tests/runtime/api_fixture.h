// A console with the cart API registered in a VM state, for calling
// bindings in-process: snippets of cart code run straight in L0_cart (no
// prelude) with an unlimited slice, and their results come back as text.
#pragma once

#include <string>

#include "tests/runtime/run_fixture.h"

class ApiTest : public RunTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Runs code as a chunk; its results as text joined by ",", numbers as
    // the VM writes them, booleans and nil by name. Fails the test when the
    // code does not compile or raises.
    std::string exec(const char *code);
    // A new console state in the reset draw state, drawing into display 0
    // cleared to background, a new VM state, and the cycle counters cleared.
    void fresh(int background = 0);
    // The cycles spend_cpu charged since the counters were cleared, in
    // units of spend_cpu's n.
    int charged();

private:
    int saved_slice_max = 0;
};
