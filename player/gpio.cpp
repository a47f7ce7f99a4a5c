// GPIO hooks and cart installers.
#include "player/gpio.h"

void gpio_close()
{
}
