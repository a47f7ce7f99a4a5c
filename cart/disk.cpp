// Cart files and the working cart.
#include "cart/disk.h"

VoletaCartSlot pitem[1];
