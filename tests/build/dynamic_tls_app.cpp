// A program of the sanitizer build whose main thread holds a dynamic TLS
// block that lies 16 bytes into a page, where the sanitizer runtime would
// take it for a block with glibc 2.19's header (cmake/voleta.cmake), then
// exits through the leak check.
//
//   dynamic_tls_app MODULE [leak]
//
// MODULE is dynamic_tls_module. With "leak" the program also drops the only
// pointer to a block of its own, which the leak check must report. The
// allocator's smallest redzone puts a large block 16 bytes after the start
// of its pages; a block anywhere else proves nothing, and the program says
// so with status 2.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

extern "C" const char *__asan_default_options()
{
    return "redzone=16:max_redzone=16";
}

namespace {

void *volatile dropped;

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: dynamic_tls_app MODULE [leak]\n");
        return 2;
    }
    void *module = dlopen(argv[1], RTLD_NOW);
    if (!module) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    auto block_of = reinterpret_cast<char *(*)()>(dlsym(module, "dynamic_tls_module_block"));
    if (!block_of) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    uintptr_t at = reinterpret_cast<uintptr_t>(block_of());
    if (at % 4096 != 16) {
        std::fprintf(stderr, "the block lies %u bytes into its page, not 16\n",
                     (unsigned)(at % 4096));
        return 2;
    }
    std::printf("block 16 bytes into its page\n");
    std::fflush(stdout);  // a leak report ends the program without flushing
    if (argc > 2) {
        dropped = std::malloc(48);
        dropped = nullptr;
    }
    return 0;
}
