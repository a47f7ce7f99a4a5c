// libFuzzer target of the cart-data reader: an input is written as a cart
// data file and loaded through load_cdata, and its words must be what the
// reader gives for the file's first 1024 bytes. The words written back in
// the file format must read back unchanged. Any difference aborts.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/state.h"
#include "runtime/cdata.h"
#include "runtime/state.h"

namespace {

std::string folder;

void set_up()
{
    char name[] = "/tmp/cdata_fuzz.XXXXXX";
    if (!mkdtemp(name))
        std::abort();
    folder = name;
    std::atexit([] {
        std::remove((folder + "/f.vtd.txt").c_str());
        rmdir(folder.c_str());
    });
    snprintf(prun.cdata_path, sizeof prun.cdata_path, "%s/", name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (folder.empty())
        set_up();
    FILE *f = std::fopen((folder + "/f.vtd.txt").c_str(), "wb");
    if (!f)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);

    pstate.machine_mode = MACHINE_RUNNING;
    pstate.cart_running = 1;
    prun.cart_data_id[0] = 0;
    if (load_cdata(nullptr, "f", 1) != 0)
        std::abort();
    int32_t want[64];
    cdata_read_words(data, size < 1024 ? size : 1024, want);
    if (std::memcmp(want, pstate.cart_data, sizeof want))
        std::abort();

    char text[CDATA_FILE_SIZE + 1];
    cdata_format(want, text);
    int32_t again[64];
    cdata_read_words((const uint8_t *)text, CDATA_FILE_SIZE, again);
    if (std::strlen(text) != CDATA_FILE_SIZE || std::memcmp(want, again, sizeof want))
        std::abort();
    return 0;
}
