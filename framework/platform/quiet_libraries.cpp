// The host libraries' messages into the log.
#include "framework/platform/quiet_libraries.h"

#include "framework/kesh.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

void log_message(const char *library, const char *format, va_list args)
{
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    // One log line each, whether the library ends its text or not.
    text[std::strcspn(text, "\n")] = 0;
    kesh_debugf("%s: %s\n", library, text);
}

// libwayland's handler type: void (const char *format, va_list).
void wayland_message(const char *format, va_list args)
{
    log_message("wayland", format, args);
}

// libasound's handler type: void (file, line, function, error, format, ...).
void alsa_message(const char *, int, const char *, int, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    log_message("alsa", format, args);
    va_end(args);
}

// The function name in the library, or null when either is missing. The
// library stays open: SDL uses the same copy, handler set.
void *find(const char *library, const char *function)
{
    void *lib = dlopen(library, RTLD_LAZY | RTLD_LOCAL);
    return lib ? dlsym(lib, function) : nullptr;
}

}  // namespace

void kesh_quiet_host_libraries()
{
    using WaylandHandler = void (*)(const char *, va_list);
    using SetWaylandHandler = void (*)(WaylandHandler);
    if (auto set = (SetWaylandHandler)find("libwayland-client.so.0", "wl_log_set_handler_client"))
        set(wayland_message);
    using AlsaHandler = void (*)(const char *, int, const char *, int, const char *, ...);
    using SetAlsaHandler = int (*)(AlsaHandler);
    if (auto set = (SetAlsaHandler)find("libasound.so.2", "snd_lib_error_set_handler"))
        set(alsa_message);
}
