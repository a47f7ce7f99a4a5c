// Cart files and the working cart.
#include "record/disk.h"

VoletaCartSlot pitem[1];
