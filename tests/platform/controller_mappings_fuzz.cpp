// libFuzzer target of the controller mapping file reader: the input as the
// content of an sdl_controllers.txt, every line the reader keeps handed to
// SDL's own mapping parser.
#include "framework/platform/joystick.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static char path[] = "/tmp/voleta-mappings-XXXXXX";
    static int fd = mkstemp(path);
    static int removed = std::atexit([] { unlink(path); });
    if (fd < 0 || removed != 0)
        std::abort();
    FILE *f = std::fopen(path, "wb");
    if (!f)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    add_sdl_controller_file(path);
    return 0;
}
