// Running the program one logical frame at a time under the CPU budget.
//
// Stand-ins until programs run.
#pragma once

#include <cstdint>

// Runs the program for one logical frame.
void run_slice();
// Stops the running program.
void suspend_program();
// The API's cycles since the last flip when flag is not 0, else the VM's.
int32_t get_cpu_cycles_since_flip(int flag);
