// Variants of the built data.pod, made by taking its items apart and
// packing them again.
#include "tests/player/pod_fixtures.h"

#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/mem.h"
#include "framework/pod.h"
#include "framework/pod_file.h"
#include "tests/support/temp_folder.h"

#include <cstring>

namespace {

// Serializes the pod into an in-memory stream and copies the stream's bytes out into a string
// before the buffer is destroyed, so the result outlives the stream.
std::string pod_file_bytes(KeshPod *pod)
{
    KeshStream *s = kesh_create_buffer(0);
    kesh_save_pod_file("", pod, s);
    std::string bytes((const char *)s->data, (size_t)s->size);
    kesh_destroy_buffer(s);
    return bytes;
}

KeshStream *file_item(const std::string &bytes, const char *name)
{
    KeshStream *s = kesh_create_buffer((int)bytes.size());
    kesh_fwrite(bytes.data(), 1, (int)bytes.size(), s);
    // Writing advances pos to the end, so this rewinds it to let a later reader start at byte 0.
    s->pos = 0;
    std::strncpy(s->name, name, sizeof s->name - 1);
    return s;
}

std::string item_bytes(KeshPod *pod, int slot)
{
    // A slot with no file item gives an empty string.
    KeshStream *s = (KeshStream *)cpod_get_item(pod, slot, KESH_ITEM_FILE);
    return s ? std::string((const char *)s->data, (size_t)s->size) : "";
}

// A data file of the given items 0, 1 and 2 (none for an empty text).
std::string data_pod(const std::vector<std::string> &items)
{
    KeshPod *pod = kesh_create_pod(0);
    // Item i gets names[i], so data_pod({cart, gui}) packs only system.vt and interface.pod.
    const char *names[] = {"system.vt", "interface.pod", "font.pod"};
    for (size_t i = 0; i < items.size(); i++)
        cpod_add_item(pod, KESH_ITEM_FILE, file_item(items[i], names[i]));
    std::string bytes = pod_file_bytes(pod);
    kesh_destroy_pod(pod);
    return bytes;
}

}  // namespace

KeshPod *pod_with_text(const char *text, int slot)
{
    KeshPod *pod = kesh_create_pod(0);
    // Fills slots 0 to slot-1 with 1x1 bitmaps so the file item lands at index slot; for example,
    // slot 2 gives two bitmaps and then the text.
    for (int i = 0; i < slot; i++)
        cpod_add_item(pod, KESH_ITEM_BITMAP, kesh_create_bitmap(1, 1, 8));
    cpod_add_item(pod, KESH_ITEM_FILE, file_item(text, ""));
    return pod;
}

std::string built_data_pod()
{
    return read_file(DATA_POD);
}

std::vector<PodFixture> broken_data_pods()
{
    std::string built = built_data_pod();
    // The same file is loaded again to take apart its first three file items, while built keeps
    // the raw bytes for the truncated case.
    KeshPod *data = kesh_load_pod(DATA_POD);
    std::string cart = item_bytes(data, 0), gui = item_bytes(data, 1), font = item_bytes(data, 2);
    kesh_destroy_pod(data);

    KeshPod *bitmaps = kesh_create_pod(0);
    cpod_add_item(bitmaps, KESH_ITEM_BITMAP, kesh_create_bitmap(1, 1, 8));
    cpod_add_item(bitmaps, KESH_ITEM_BITMAP, kesh_create_bitmap(16, 16, 8));
    // Two bitmaps and no palette, so a packed interface.pod built from these holds a bitmap in
    // slot 1.
    std::string gui_without_palette = pod_file_bytes(bitmaps);
    kesh_destroy_pod(bitmaps);

    return {
        {"no data.pod", "", false, ""},
        {"an empty file", "", true, ""},
        {"the built data.pod cut in half", built.substr(0, built.size() / 2), true, ""},
        {"only items 0 and 1", data_pod({cart, gui}), true, "item 2"},
        {"item 0 not a text cart", data_pod({"voleta\n", gui, font}), true, "item 0"},
        {"item 0 missing", data_pod({}), true, ""},
        {"item 1 plain text", data_pod({cart, "voleta\n", font}), true, "item 1"},
        {"item 2 plain text", data_pod({cart, gui, "font\n"}), true, "item 2"},
        {"interface slot 1 a bitmap", data_pod({cart, gui_without_palette, font}), true,
         "item 1"},
    };
}
