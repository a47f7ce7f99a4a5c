// The player's entry point.
#include "framework/kesh.h"

int main(int argc, char **argv)
{
    return kesh_main(argc, argv);
}
