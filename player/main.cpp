// The player's entry point.
#include "console/state.h"
#include "framework/kesh.h"
#include "player/usage.h"
#include "player/voleta.h"
#include "runtime/state.h"

#include <cstdio>

int main(int argc, char **argv)
{
    // A command line the player cannot follow, or a request for the
    // options or the version, ends here, before config.txt or log.txt is
    // touched.
    int ended = voleta_check_arguments(argc, argv, stdout, stderr);
    if (ended >= 0)
        return ended;
    set_app_callbacks();
    int status = kesh_main(argc, argv);
    // A command-line run that failed ends with its own status.
    return status ? status : prun.exit_status;
}
