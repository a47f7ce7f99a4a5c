// The SDL functions of sdl_functions.h, each calling the library's own
// through a pointer looked up at its first call. A library or function that
// cannot be found ends the program with a message naming it: nothing can go
// on without the host layer.
#include "framework/platform/sdl_loader.h"

#include "framework/kesh.h"

#include <SDL.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

const char *const library_name = "libSDL2-2.0.so.0";
std::atomic<void *> library;

[[noreturn]] void cannot_load(const char *error)
{
    std::fprintf(stderr, "could not load SDL2: %s\n", error ? error : "unknown error");
    kesh_debugf("could not load SDL2: %s\n", error ? error : "unknown error");
    std::exit(1);
}

void *open_library()
{
    void *lib = library.load(std::memory_order_acquire);
    if (lib)
        return lib;
    // Loading twice from two threads gives the same handle; the extra
    // reference is harmless.
    lib = dlopen(library_name, RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        cannot_load(dlerror());
    library.store(lib, std::memory_order_release);
    return lib;
}

void *function(const char *name)
{
    void *f = dlsym(open_library(), name);
    if (!f)
        cannot_load(dlerror());
    return f;
}

}  // namespace

int kesh_sdl_loaded()
{
    return library.load(std::memory_order_acquire) != nullptr;
}

// Each pointer is looked up once; a race between two first calls looks it
// up twice and stores the same value.
#define KESH_SDL_FUNCTION(result, name, parameters, arguments)                            \
    extern "C" result name parameters                                             \
    {                                                                             \
        static std::atomic<decltype(&name)> to;                                   \
        decltype(&name) f = to.load(std::memory_order_relaxed);                   \
        if (!f) {                                                                 \
            f = reinterpret_cast<decltype(&name)>(function(#name));               \
            to.store(f, std::memory_order_relaxed);                               \
        }                                                                         \
        return f arguments;                                                       \
    }
#include "framework/platform/sdl_functions.h"
#undef KESH_SDL_FUNCTION
