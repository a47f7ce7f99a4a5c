// Audio export: the loaded cart's sound effects as WAV or raw sound files.
#include "cart/audio_export.h"

#include <cstdio>

int do_export(const char *)
{
    std::printf("export is unavailable\n");
    return 1;
}
