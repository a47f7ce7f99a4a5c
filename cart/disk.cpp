// Cart files and the working cart.
#include "cart/disk.h"

VoletaCartSlot pitem[1];

// Filled by the PNG cart writer.
int save_voleta_cart_png(VoletaCart *, const char *)
{
    return 1;
}
