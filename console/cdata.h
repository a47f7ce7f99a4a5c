// Cart data persistence: the 64 data words of a cart in their file.
#pragma once

// Saves the cart data when it changed. Nothing yet: 0.
int save_cdata();
