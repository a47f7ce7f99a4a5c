// The cartridge browser's labels: made from cached carts and label files,
// saved, and given their 16-slot palettes.
#include "console/gfx_display.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/image.h"
#include "framework/platform/video.h"
#include "framework/platform/p_common.h"
#include "player/vantry.h"
#include "player/vantry_data.h"
#include "player/vantry_page.h"

#include <algorithm>
#include <cstring>

KeshBitmap *create_label_from_cart_lid(const char *lid)
{
    // An empty name means the lid is no valid cache name, so neither the cached cart nor the label
    // file is tried.
    const char *cart = get_bbs_cart_filename(lid);
    if (!cart[0])
        return nullptr;
    if (KeshBitmap *label = create_label_from_file(cart))
        return label;
    // The label file is decoded only when its header says 128x128.
    KeshStream *s = kesh_fopen(get_bbs_cart_filename_ex(lid, BBS_LABEL_FILE), "rb");
    uint32_t w = 0, h = 0;
    KeshBitmap *picture = nullptr, *label = nullptr;
    // A missing file gives a null stream, and the header read fails on it, so the label stays
    // null.
    if (vantry_png_header_size(s, &w, &h) && w == 128 && h == 128)
        picture = kesh_load_png_from_file(s);
    kesh_fclose(s);
    // The decoded size is checked again because only the header was tested before decoding.
    if (picture && picture->width == 128 && picture->height == 128 &&
        (label = kesh_create_bitmap(128, 128, 8)))
        voleta_convert_bitmap(picture, label, kesh_palette);
    kesh_destroy_bitmap(picture);
    return label;
}

void save_bbs_cart_label(const VantryItem *item)
{
    if (!item->lid[0] || !item->label)
        return;
    const char *path = get_bbs_cart_filename_ex(item->lid, BBS_LABEL_FILE);
    if (path[0] && !kesh_file_exists(path))
        kesh_save_png(path, item->label);
}

// A run always leaves slot 1 holding 1, so a nonzero slot 0 or 1 marks the palette as done and
// later calls return at once.
void extract_label_palette(VantryItem *item)
{
    if (!item->label || item->label_palette[0] || item->label_palette[1])
        return;
    // Marks a slot as taken: no count in a 128x128 label is higher, so min_element only picks it
    // when every other slot is taken too.
    constexpr int TAKEN = 16384;
    // Four tallies, so that runs of one colour do not wait on one counter.
    int tally[4][256] = {};
    const KeshBitmap *b = item->label;
    size_t n = (size_t)b->width * b->height;
    const uint8_t *p = b->pixels;
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (int k = 0; k < 4; k++)
            tally[k][p[i + k]]++;
    for (; i < n; i++)
        tally[0][p[i]]++;
    int count[256];
    for (int c = 0; c < 256; c++)
        count[c] = tally[0][c] + tally[1][c] + tally[2][c] + tally[3][c];
    bool used[16];
    // used[i] records whether the label draws with extra colour 128+i.
    for (int i = 0; i < 16; i++)
        used[i] = count[128 + i] > 0;
    // Slots 0, 1, 6 and 7 are never given to an extra colour.
    for (int c : {0, 1, 6, 7})
        count[c] = TAKEN;
    for (int i = 0; i < 16; i++)
        item->label_palette[i] = (uint8_t)i;
    for (int i = 0; i < 16; i++) {
        if (!used[i])
            continue;
        int slot = i;
        // An extra colour keeps its own slot only when base colour i is absent and not taken.
        // Otherwise it takes the least-used slot. For example, if colour 130 is used and colour 2
        // has 50 pixels while colour 5 has none, then remap[2] = 5 and palette[5] = 130.
        if (count[i] != 0)
            slot = (int)(std::min_element(count, count + 16) - count);
        item->label_remap[i] = (uint8_t)slot;
        count[slot] = TAKEN;
        item->label_palette[slot] = (uint8_t)(128 + i);
    }
}
