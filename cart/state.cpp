// The working cart's state record.
#include "cart/state.h"

#include <cstring>

VoletaCartState pcart;

void voleta_reset_cart_state()
{
    std::memset(&pcart, 0, sizeof pcart);
}
