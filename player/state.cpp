// The player application's state record.
#include "player/state.h"

#include <cstring>

VoletaApp app;

void voleta_clear_app()
{
    std::memset(&app, 0, sizeof app);
}
