// The player service that console memory calls, for a program that links
// the console without being the player: it has no screen to glitch.
#include "console/mem.h"

void activate_extpal_glitch()
{
}
