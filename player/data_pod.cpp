// The player's data file: one reader with every check start-up relies on.
#include "player/data_pod.h"

#include "cart/text.h"
#include "console/state.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/pod_file.h"

#include <cstring>
#include <utility>

namespace {

// The file item of a slot, rewound; null when the slot holds none.
KeshStream *file_item(KeshPod *pod, int slot)
{
    // pos is reset on every call, so a reader always starts at byte 0 whatever an earlier reader
    // of this item left behind.
    KeshStream *s = (KeshStream *)cpod_get_item(pod, slot, KESH_ITEM_FILE);
    if (s)
        s->pos = 0;
    return s;
}

// The pod stored in a file item; null when there is none.
KeshPod *nested_pod(KeshPod *pod, int slot)
{
    KeshStream *s = file_item(pod, slot);
    // An empty name with a stream loads the pod from the stream's bytes. Null comes back both for
    // an empty slot and for a file item that does not load as a pod.
    return s ? kesh_load_pod_file("", s) : nullptr;
}

// Frees whatever d holds so far (fields not yet set are still null from its zero start), sets the
// reason and gives the 1 the caller returns.
int fail(VoletaDataPod *d, const char **reason, const char *text)
{
    voleta_free_data_pod(d);
    *reason = text;
    return 1;
}

KeshPod *load_outer(const char *path, const void *bytes, int size)
{
    if (path)
        return kesh_load_pod(path);
    // The memory stream lives only for this call: it is closed as soon as the pod has been read
    // from it.
    KeshStream *s = kesh_fopen_memory(const_cast<void *>(bytes), size);
    KeshPod *pod = kesh_load_pod_file("", s);
    kesh_fclose(s);
    return pod;
}

}  // namespace

int voleta_read_data_pod(const char *path, const void *bytes, int size, VoletaDataPod *out,
                         const char **reason)
{
    // out is emptied first and d is copied into it only after every check passes, so a failed read
    // leaves out empty.
    VoletaDataPod d{};
    *out = d;
    d.data = load_outer(path, bytes, size);
    if (!d.data)
        return fail(&d, reason, "no pod file (missing, short or damaged)");
    KeshStream *cart = file_item(d.data, 0);
    if (!cart)
        return fail(&d, reason, "item 0: no file item");
    d.system_cart = kesh_load_voleta_cart_from_file(cart, 0);
    if (!d.system_cart)
        return fail(&d, reason, "item 0: not a text cart");
    d.gui = nested_pod(d.data, 1);
    if (!d.gui)
        return fail(&d, reason, "item 1: no pod in a file item");
    d.font = nested_pod(d.data, 2);
    if (!d.font)
        return fail(&d, reason, "item 2: no pod in a file item");
    // The palette check comes last because it needs the interface pod loaded; its failure still
    // frees items 0 to 2 through fail.
    if (!cpod_get_item(d.gui, 1, KESH_ITEM_PALETTE))
        return fail(&d, reason, "item 1: slot 1 is no palette");
    *out = d;
    *reason = "";
    return 0;
}

void voleta_free_data_pod(VoletaDataPod *d)
{
    kesh_destroy_voleta_cart(d->system_cart);
    kesh_destroy_pod(d->gui);
    kesh_destroy_pod(d->font);
    kesh_destroy_pod(d->data);
    *d = VoletaDataPod{};
}

void voleta_pod_text_line(KeshPod *pod, int slot, int line, char *out, int size)
{
    // Every early return leaves an empty string, so size must be at least 1.
    out[0] = 0;
    KeshStream *s = pod ? (KeshStream *)cpod_get_item(pod, slot, KESH_ITEM_FILE) : nullptr;
    if (!s || !s->data)
        return;
    const char *p = (const char *)s->data, *end = p + s->size;
    // Lines end at "\n", "\r" or "\r\n".
    for (int n = 0; n < line; n++) {
        while (p < end && *p != '\n' && *p != '\r')
            p++;
        if (p == end)
            return;
        p += (*p == '\r' && p + 1 < end && p[1] == '\n') ? 2 : 1;
    }
    int length = 0;
    while (p + length < end && p[length] != '\n' && p[length] != '\r')
        length++;
    // The text is cut to fit with room for the terminator: size 4 and the line "hello" give "hel".
    if (length > size - 1)
        length = size - 1;
    std::memcpy(out, p, (size_t)length);
    out[length] = 0;
}

void voleta_flip_ampersand(KeshPod *font)
{
    KeshBitmap *b = font ? (KeshBitmap *)cpod_get_item(font, 38, KESH_ITEM_BITMAP) : nullptr;
    // The size checks keep rows[0..4] and columns 0 and 2 in range; column 1 stays, so swapping
    // the outer columns mirrors a 3-pixel-wide glyph.
    if (!b || b->bits != 8 || b->width < 3 || b->height < 5)
        return;
    for (int y = 0; y < 5; y++)
        std::swap(b->rows[y][0], b->rows[y][2]);
}
