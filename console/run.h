// Running a cart. The console print that the runner and the VM's services
// use lives in console/console_print.h; the runner's own functions come here.
#pragma once

#include "console/console_print.h"
