// libFuzzer target of the tracker module loader. A module that loads is
// saved, loaded and saved again (the two saves must be equal), then played
// through kesh_mix_xm_chunk for at most 65536 samples. Any difference
// aborts.
#include "framework/disk.h"
#include "framework/extras/xm_module.h"
#include "framework/extras/xm_player.h"
#include "framework/mem.h"

#include <cstdlib>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

KeshXmModule *load(const uint8_t *data, size_t size)
{
    KeshStream *s = kesh_fopen_memory((void *)data, (int)size);
    KeshXmModule *m = kesh_load_xm_from_file(s);
    kesh_fclose(s);
    return m;
}

Bytes save(KeshXmModule *m)
{
    KeshStream *s = kesh_create_buffer(0);
    if (kesh_save_xm_to_file(m, s) != 0)
        std::abort();
    Bytes b(s->data, s->data + s->size);
    kesh_fclose(s);
    return b;
}

void free_module(KeshXmModule *m)
{
    kesh_destroy_xm(m);
    kesh_free(m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KeshXmModule *m = load(data, size);
    if (!m)
        return 0;
    Bytes first = save(m);
    KeshXmModule *again = load(first.data(), first.size());
    if (!again)
        std::abort();
    if (save(again) != first)
        std::abort();
    static KeshXmPlaystate ps;
    kesh_mix_xm_init(m, &ps, 22050);
    ps.loop = data[size - 1] & 1;
    ps.active = 1;
    static int16_t out[4096];
    for (int done = 0; done < 65536 && ps.active; done += 4096)
        kesh_mix_xm_chunk(&ps, out, 4096);
    free_module(again);
    free_module(m);
    return 0;
}
