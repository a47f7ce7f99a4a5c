// libFuzzer target of what reads a cart's program text and included files:
// the token count, include flattening, the preprocessor and the include
// loader. The input, up to its first zero byte, is the program; flattening
// must give it back unchanged, or cut only at its buffer or line limit,
// unless it refused an include line. The whole input is also read as an
// included file.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <unistd.h>

#include "cart/include.h"
#include "cart/tokens.h"
#include "framework/disk.h"

namespace {

void read_as_include(const uint8_t *data, size_t size)
{
    static std::string path = "/tmp/voleta_program_text_fuzz_" + std::to_string(getpid());
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    if (KeshStream *s = load_included_text(path.c_str(), -1)) {
        if (s->size < 2 || s->data[s->size - 1] != 0 || s->data[s->size - 2] != '\n')
            std::abort();
        kesh_fclose(s);
    }
    std::remove(path.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), strnlen(reinterpret_cast<const char *>(data), size));
    int tokens = count_tokens(text.c_str());
    if (tokens < 0 || (size_t)tokens > text.size())
        std::abort();
    // Exactly sized, so that the sanitizers see any access outside them.
    std::vector<char> out(FLATTEN_OUT_SIZE);
    if (voleta_flatten_includes(text.c_str(), out.data()) == 0) {
        std::string flat = out.data();
        if (text.compare(0, flat.size(), flat) != 0)
            std::abort();
        bool cut = flat.size() == FLATTEN_OUT_SIZE - 1 ||
                   std::count(flat.begin(), flat.end(), '\n') >= FLATTEN_MAX_LINES;
        if (flat.size() < text.size() && !cut)
            std::abort();
    }
    voleta_preprocess(text.c_str(), out.data());
    if (!std::memchr(out.data(), 0, out.size()))
        std::abort();
    read_as_include(data, size);
    return 0;
}
