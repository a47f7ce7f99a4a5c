// GPIO hooks and cart installers.
#pragma once

// Releases the GPIO pins. Nothing yet.
void gpio_close();
