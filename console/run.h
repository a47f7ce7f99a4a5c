// The machine's cycle charge. The console print that the runner and the
// VM's services use lives in console/console_print.h.
#pragma once

#include "console/console_print.h"

// Charges 2n cycles (n = 0 counts as 1, n < 0 nothing) to the running slice
// and to pstate.api_cycles. The VM charges through vm_host, which
// voleta_create_console_state points here.
void spend_cpu(int n);
