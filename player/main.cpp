// The player's entry point.
#include "console/state.h"
#include "framework/kesh.h"
#include "player/voleta.h"
#include "runtime/state.h"

int main(int argc, char **argv)
{
    set_app_callbacks();
    int status = kesh_main(argc, argv);
    // A command-line run that failed ends with its own status.
    return status ? status : prun.exit_status;
}
