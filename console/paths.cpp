// Virtual paths (stand-ins).
#include "console/paths.h"

#include <cstdio>
#include <cstring>

#include "console/stand_in.h"
#include "console/state.h"

namespace {

char rthf_buffer[1024];

} // namespace

char *normalise_voleta_path(const char *path, char *out)
{
    out[0] = 0;
    if (std::strstr(path, ".."))
        return out;
    int n = std::snprintf(out, 1024, "%s%s", path[0] == '/' ? "" : "/", path);
    if (n >= 1024)
        out[0] = 0;
    return out;
}

const char *resolve_to_host_filename(const char *path)
{
    char normal[1024];
    normalise_voleta_path(path ? path : "", normal);
    size_t root = std::strlen(pstate.root_path);
    rthf_buffer[0] = 0;
    if (!normal[0] || root == 0 || root - 1 + std::strlen(normal) >= sizeof rthf_buffer)
        return rthf_buffer;
    std::memcpy(rthf_buffer, pstate.root_path, root - 1);
    std::strcpy(rthf_buffer + root - 1, normal);
    return rthf_buffer;
}

void handle_dropped_file()
{
    voleta_stand_in_called("handle_dropped_file");
}
