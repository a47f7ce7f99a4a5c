// The player's entry point.
#include "console/state.h"
#include "framework/kesh.h"
#include "player/usage.h"
#include "player/voleta.h"

#include <cstdio>

int main(int argc, char **argv)
{
    // A command line the player cannot follow ends here, before config.txt
    // or log.txt is touched.
    int refused = voleta_check_arguments(argc, argv, stdout, stderr);
    if (refused >= 0)
        return refused;
    set_app_callbacks();
    int status = kesh_main(argc, argv);
    // A command-line run that failed ends with its own status.
    return status ? status : app.exit_status;
}
