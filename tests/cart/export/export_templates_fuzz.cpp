// libFuzzer target of what the exporter reads from the runtime templates:
// the Windows player's bytes, searched for its icon, and the framework pod,
// unpacked into a folder of its own. Nothing may land outside that folder,
// and the player's bytes may change only inside the icon block.
#include "cart/export_icon.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "framework/gfx.h"
#include "framework/mem.h"

namespace fs = std::filesystem;

namespace {

std::string folder_made;

void remove_work_folder()
{
    std::error_code ec;
    fs::remove_all(folder_made, ec);
}

// A fresh folder of the process's own, emptied before each input and
// removed at exit.
const std::string &work_folder()
{
    if (folder_made.empty()) {
        char name[] = "/tmp/export_templates_fuzz.XXXXXX";
        if (!mkdtemp(name))
            std::abort();
        folder_made = name;
        std::atexit(remove_work_folder);
    }
    return folder_made;
}

void windows_icon(const uint8_t *data, size_t size)
{
    static KeshBitmap *icon = [] {
        KeshBitmap *b = kesh_create_bitmap(128, 128, 32);
        for (int i = 0; i < 128 * 128; i++)
            ((uint32_t *)b->pixels)[i] = 0x80000000u | (uint32_t)i;
        return b;
    }();
    KeshStream *exe = kesh_create_buffer((int)size + 1);
    cbuffer_add_data(exe, data, (int)size);
    if (inject_windows_icon(icon, exe) != 0 && std::memcmp(exe->data, data, size) != 0)
        std::abort();
    if (exe->size != (int)size)
        std::abort();
    kesh_fclose(exe);
}

void framework(const uint8_t *data, size_t size)
{
    const std::string &root = work_folder();
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(root, ec))
        fs::remove_all(entry.path(), ec);
    fs::create_directory(root + "/fw", ec);
    KeshStream *s = kesh_create_buffer((int)size + 1);
    cbuffer_add_data(s, data, (int)size);
    save_osx_framework((root + "/fw/").c_str(), s);
    kesh_fclose(s);
    for (const auto &entry : fs::directory_iterator(root, ec))
        if (entry.path().filename() != "fw")
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    windows_icon(data, size);
    framework(data, size);
    return 0;
}
