// Cart data persistence: the 64 data words of a cart in their file.
#include "console/cdata.h"

int save_cdata()
{
    return 0;
}
