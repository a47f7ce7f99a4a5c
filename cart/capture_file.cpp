// Capture files put in place without replacing what another program made.
#include "cart/capture_file.h"

#include <new>

#include "cart/capture_queue.h"
#include "framework/disk.h"
#include "framework/kesh.h"
#include "framework/platform/p_common.h"

namespace {

// The sequential path after path (base_N.ext) whose name is free: the
// next number that nothing holds; "" when path holds no number.
std::string next_free(const std::string &path)
{
    size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return "";
    size_t start = dot;
    while (start > 0 && path[start - 1] >= '0' && path[start - 1] <= '9')
        start--;
    if (start == dot || dot - start > 9)
        return "";
    long number = std::stol(path.substr(start, dot - start));
    for (;;) {
        std::string next = path.substr(0, start) + std::to_string(++number) + path.substr(dot);
        if (!capture_path_taken(next.c_str()))
            return next;
    }
}

}  // namespace

int capture_path_taken(const char *path)
{
    return kesh_path_taken(path) || capture_path_pending(path);
}

KeshStream *capture_file_open(const CaptureName &name)
{
    if (name.path.empty())
        return nullptr;
    const char *path = name.path.c_str();
    return name.sequential ? kesh_fopen_new(path) : kesh_fopen_atomic(path);
}

int capture_file_close(KeshStream *file, const CaptureName &name)
{
    if (!name.sequential)
        return kesh_fclose_atomic(file) ? 1 : 0;
    try {
        for (std::string path = name.path; !path.empty(); path = next_free(path)) {
            int result = kesh_fclose_new(file, path.c_str());
            if (result == KESH_NAME_TAKEN)
                continue;  // the stream stays, for the next name
            if (result == 0 && path != name.path)
                kesh_debugf("%s was taken meanwhile: written to %s\n", name.path.c_str(),
                            path.c_str());
            return result;
        }
    } catch (const std::bad_alloc &) {
        // No name to try: the file is given up.
    }
    kesh_fclose(file);
    return 1;
}
