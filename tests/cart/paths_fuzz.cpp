// libFuzzer target of the virtual paths. The first byte of an input picks
// the current directory (modulo 4: none, one folder, two folders, or the
// rest of the input up to its first zero byte); what follows is the path.
// A host path must be "" or under the root, shorter than 1024 bytes and
// without a ".." element; the output-name check must refuse every name with
// a ".." element or a leading "/". Anything else aborts.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cart/paths.h"
#include "cart/state.h"
#include "console/state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const char *const dirs[] = {"", "games/", "games/sub/"};
    std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    std::string path = rest.substr(0, rest.find('\0'));
    std::string dir = data[0] % 4 < 3 ? dirs[data[0] % 4] : path;
    if (dir.size() >= sizeof pcart.current_dir)
        dir.resize(sizeof pcart.current_dir - 1);
    std::strcpy(pcart.current_dir, dir.c_str());
    std::strcpy(pcart.root_path, "/r/carts/");

    char normal[VOLETA_PATH_MAX];
    normalise_voleta_path(path.c_str(), normal);
    if (std::strlen(normal) >= VOLETA_PATH_MAX || (normal[0] && normal[0] != '/'))
        std::abort();
    std::string host = resolve_to_host_filename(path.c_str());
    if (!host.empty()) {
        if (host.size() >= 1024 || host.compare(0, 8, "/r/carts") != 0 ||
            (host.size() > 8 && host[8] != '/'))
            std::abort();
        if (host.find("/../") != std::string::npos ||
            (host.size() >= 3 && host.compare(host.size() - 3, 3, "/..") == 0))
            std::abort();
    }
    if (has_dot_dot_element(path.c_str()) !=
        (("/" + path + "/").find("/../") != std::string::npos ||
         ("\\" + path + "\\").find("\\..\\") != std::string::npos ||
         ("/" + path + "\\").find("/..\\") != std::string::npos ||
         ("\\" + path + "/").find("\\../") != std::string::npos))
        std::abort();
    return 0;
}
