// The cart run's state record.
#include "runtime/state.h"

#include <cstring>

VoletaRun prun;

void voleta_reset_run_state()
{
    std::memset(&prun, 0, sizeof prun);
}
