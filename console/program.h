// Starting a run of the current cart and rebuilding the VM.
//
// Stand-ins until programs run: a run leaves the machine as it was.
#pragma once

// Starts a run of the current cart.
void run_cart();
// Closes the cart's VM state and builds a fresh one.
void reset_lua_machine();
