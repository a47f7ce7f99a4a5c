// The editors' undo states.
#include "editors/undo_states.h"

#include <cstring>
#include <initializer_list>
#include <vector>

#include "console/state.h"
#include "editors/clipboard.h"
#include "editors/editor.h"
#include "editors/state.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/mem.h"
#include "framework/undo.h"
#include "record/cart.h"
#include "record/disk.h"

namespace {

// The kind word that follows the pixels in a state of the loaded cart's sheet or map, choosing
// which block comes next.
enum { STATE_KIND_SPRITES = 0, STATE_KIND_MAP = 1 };
constexpr int FLAG_BYTES = 256;  // the flags of sprites 0-63 as 64 words
// Each sfx is stored as 165 words (five settings and 32 x 5 note words, 660 bytes), padded with 20
// zero bytes to this size.
constexpr int SFX_RECORD_BYTES = 680;
// The music block: 256 music words and 64 pattern flags (320 words, 1280 bytes), padded with 16
// zero bytes.
constexpr int MUSIC_BYTES = 1296;

VoletaCart *loaded_cart()
{
    return pitem[0].cart;
}

bool is_loaded_map(KeshBitmap *b)
{
    return loaded_cart() && b == loaded_cart()->map;
}

bool is_loaded_sheet(KeshBitmap *b)
{
    return loaded_cart() && b == loaded_cart()->sprite_sheet;
}

// Bytes read from a memory stream, those past its end 0.
void read_bytes(void *out, int n, KeshStream *s)
{
    // Zeroing first is what leaves the bytes after a short read at 0.
    std::memset(out, 0, size_t(n));
    kesh_fread(out, 1, n, s);
}

// Moves a memory stream to offset, clamped to its bytes.
void seek_to(KeshStream *s, int64_t offset)
{
    // An offset of 20000 on a 16500-byte stream leaves pos at 16500; a negative offset leaves it
    // at 0.
    s->pos = int32_t(offset < 0 ? 0 : offset > s->size ? s->size : offset);
}

// The editor words of the map block after the floating-layer words, and of
// the sprite block after the mask, in their order in the state.
std::vector<int32_t *> map_words()
{
    // write_words and read_words walk these lists in order, so the order here is the state's byte
    // order; changing it misreads states already on the stacks.
    VoletaEditorWords &w = peditor.editor_words;
    return {&w.bmp_editor_a, &w.bmp_editor_b, &w.map_view_x, &w.map_view_y, &w.map_zoom,
            &w.map_tall};
}

std::vector<int32_t *> sprite_words()
{
    VoletaEditorWords &w = peditor.editor_words;
    return {&peditor.selected_sprite, &peditor.sprite_view_x, &w.sprite_view_y, &w.sprite_sel_w,
            &w.sprite_sel_h, &w.sprite_zoom, &w.sprite_editor_a, &w.sprite_canvas_mode};
}

void write_words(const std::vector<int32_t *> &words, KeshStream *s)
{
    for (int32_t *v : words)
        kesh_fwrite_int32(*v, s);
}

void read_words(const std::vector<int32_t *> &words, KeshStream *s)
{
    for (int32_t *v : words)
        *v = kesh_fread_int32(s);
}

void write_zeros(int n, KeshStream *s)
{
    for (int i = 0; i < n; i++)
        kesh_fwrite_uint8(0, s);
}

// The little-endian word at offset of a patch; 0 past its end.
uint32_t patch_word(KeshStream *patch, int offset)
{
    uint32_t v = 0;
    // Byte offset + k fills bits 8k to 8k + 7: bytes 01 02 00 00 give 0x201 = 513.
    for (int k = 0; k < 4; k++)
        if (offset + k < patch->size)
            v |= uint32_t(patch->data[offset + k]) << (8 * k);
    return v;
}

// The pixels of a bitmap state that the patch marks as stored; all of
// them without a patch.
void copy_patched_pixels(KeshStream *snapshot, KeshBitmap *bitmap, KeshStream *patch)
{
    int64_t n = int64_t(bitmap->width) * bitmap->height;
    auto snapshot_byte = [&](int64_t i) -> uint8_t {
        return i < snapshot->size ? snapshot->data[i] : 0;
    };
    if (!patch || patch->size == 0) {
        for (int64_t i = 0; i < n; i++)
            bitmap->pixels[i] = snapshot_byte(i);
        return;
    }
    // The patch holds a length, a prefix and a suffix word, then from byte 12 one bit per byte of
    // the middle between prefix and suffix, low bit first.
    int64_t length = patch_word(patch, 0);
    int64_t prefix = patch_word(patch, 4);
    int64_t suffix = patch_word(patch, 8);
    // A prefix and suffix that cover the whole length leave no changed bytes, so no pixel is
    // touched.
    if (prefix + suffix >= length)
        return;
    int64_t changed = length - prefix - suffix;
    // Pixel prefix + i comes back when bit i & 7 of byte 12 + i / 8 is set: with prefix 100, i =
    // 10 reads bit 2 of byte 13 and restores pixel 110.
    for (int64_t i = 0; i < changed && prefix + i < n; i++) {
        int64_t mask_byte = 12 + (i >> 3);
        if (mask_byte >= patch->size)
            break;  // mask bytes past the patch's end are clear
        if (patch->data[mask_byte] & (1 << (i & 7)))
            bitmap->pixels[prefix + i] = snapshot_byte(prefix + i);
    }
}

void restore_map_block(KeshStream *s)
{
    Dbmp *d = peditor.map_dbmp;
    // Both bitmaps are read even without a map record, so the stream reaches the words that
    // follow; the read bitmaps are then freed.
    KeshBitmap *mask = read_bitmap(s);
    KeshBitmap *floating = read_bitmap(s);
    if (d) {
        kesh_destroy_bitmap(d->sel_mask);
        d->sel_mask = mask;
        // The record owns the new bitmaps once its old ones are destroyed.
        kesh_destroy_bitmap(d->floating);
        d->floating = floating;
    } else {
        kesh_destroy_bitmap(mask);
        kesh_destroy_bitmap(floating);
    }
    // The two floating-layer words are read in either case, for the same reason.
    int32_t a = kesh_fread_int32(s), b = kesh_fread_int32(s);
    if (d) {
        d->floating_a = a;
        d->floating_b = b;
    }
    read_words(map_words(), s);
}

void restore_sprite_block(KeshStream *s)
{
    uint8_t flags[FLAG_BYTES];
    read_bytes(flags, FLAG_BYTES, s);
    if (loaded_cart())
        std::memcpy(loaded_cart()->sprite_flags, flags, FLAG_BYTES);
    KeshBitmap *mask = peditor.sprite_dbmp ? peditor.sprite_dbmp->sel_mask : nullptr;
    // The mask bytes are read only when a mask exists, as create_undo_bmp_state writes them only
    // then.
    if (mask)
        read_bytes(mask->pixels, mask->width * mask->height, s);
    read_words(sprite_words(), s);
}

} // namespace

void write_bitmap(KeshBitmap *bitmap, KeshStream *stream)
{
    if (!bitmap) {
        // A missing bitmap is a lone 0 width word, which read_bitmap turns back into null.
        kesh_fwrite_int32(0, stream);
        return;
    }
    kesh_fwrite_int32(bitmap->width, stream);
    kesh_fwrite_int32(bitmap->height, stream);
    for (int y = 0; y < bitmap->height; y++)
        kesh_fwrite(bitmap->rows[y], 1, bitmap->width * bitmap->bits / 8, stream);
}

KeshBitmap *read_bitmap(KeshStream *stream)
{
    int32_t w = kesh_fread_int32(stream);
    // A width of 0 or less stops after one word, matching write_bitmap's null form.
    if (w <= 0)
        return nullptr;
    int32_t h = kesh_fread_int32(stream);
    if (h <= 0)
        return nullptr;
    // No more pixels than the stream holds can be read: a damaged size
    // gives no bitmap rather than a huge one.
    if (stream->kind == KESH_STREAM_MEMORY && int64_t(w) * h > stream->size - stream->pos)
        return nullptr;
    KeshBitmap *b = kesh_create_bitmap(w, h, 8);
    if (b)
        read_bytes(b->pixels, w * h, stream);
    return b;
}

KeshStream *create_undo_bmp_state(KeshBitmap *bitmap, int32_t extra)
{
    int n = bitmap->width * bitmap->height;
    KeshStream *s = kesh_create_buffer(n * 2 + 1024);
    if (!s)
        return nullptr;
    VoletaEditorWords &w = peditor.editor_words;
    // A state is the n pixel bytes, then for the loaded map or sheet a kind word and its block,
    // then bmp_editor_a, bmp_editor_b and extra; restore_undo_bmp_state reads it back in this
    // order.
    kesh_fwrite(bitmap->pixels, 1, n, s);
    if (is_loaded_map(bitmap)) {
        Dbmp *d = peditor.map_dbmp;
        kesh_fwrite_int32(STATE_KIND_MAP, s);
        write_bitmap(d ? d->sel_mask : nullptr, s);
        write_bitmap(d ? d->floating : nullptr, s);
        // Without a map record the floating-layer words are written as 0, so the block keeps its
        // layout.
        kesh_fwrite_int32(d ? d->floating_a : 0, s);
        kesh_fwrite_int32(d ? d->floating_b : 0, s);
        write_words(map_words(), s);
    }
    if (is_loaded_sheet(bitmap)) {
        kesh_fwrite_int32(STATE_KIND_SPRITES, s);
        kesh_fwrite(loaded_cart()->sprite_flags, 1, FLAG_BYTES, s);
        KeshBitmap *mask = peditor.sprite_dbmp ? peditor.sprite_dbmp->sel_mask : nullptr;
        if (mask)
            kesh_fwrite(mask->pixels, 1, mask->width * mask->height, s);
        write_words(sprite_words(), s);
    }
    kesh_fwrite_int32(w.bmp_editor_a, s);
    kesh_fwrite_int32(w.bmp_editor_b, s);
    kesh_fwrite_int32(extra, s);
    return s;
}

int32_t restore_undo_bmp_state(KeshStream *snapshot, KeshBitmap *bitmap, KeshUndoStack *stack)
{
    // Returns 0 at once when the bitmap or the snapshot is missing or the snapshot is not a memory
    // stream.
    if (!snapshot || snapshot->kind != KESH_STREAM_MEMORY || !bitmap)
        return 0;
    // The pixels come first, through the stack's last patch when there is one; the stream is then
    // moved past all n pixel bytes, since copy_patched_pixels reads the data by index and does not
    // advance it.
    seek_to(snapshot, 0);
    copy_patched_pixels(snapshot, bitmap, stack ? stack->last_patch : nullptr);
    seek_to(snapshot, int64_t(bitmap->width) * bitmap->height);
    // Only the loaded cart's map and sheet states carry a kind word.
    if (is_loaded_map(bitmap) || is_loaded_sheet(bitmap)) {
        int32_t kind = kesh_fread_int32(snapshot);
        if (kind == STATE_KIND_MAP)
            restore_map_block(snapshot);
        else if (kind == STATE_KIND_SPRITES)
            restore_sprite_block(snapshot);
    }
    peditor.editor_words.bmp_editor_a = kesh_fread_int32(snapshot);
    peditor.editor_words.bmp_editor_b = kesh_fread_int32(snapshot);
    return kesh_fread_int32(snapshot);
}

KeshStream *create_undo_sfx64_state(VoletaCart *cart)
{
    KeshStream *s = kesh_create_buffer(8192);
    if (!s)
        return nullptr;
    // 64 records of 680 bytes, the 1296-byte music block and 13 words: 43520 + 1296 + 52 = 44868
    // bytes in all.
    for (int n = 0; n < 64; n++) {
        const VoletaSfx &x = cart->sfx[n];
        kesh_fwrite_int32(x.filter_bits, s);
        kesh_fwrite_int32(x.editor_mode, s);
        kesh_fwrite_int32(x.speed, s);
        kesh_fwrite_int32(x.loop_start, s);
        kesh_fwrite_int32(x.loop_end, s);
        kesh_fwrite_int32s(&x.notes[0][0], 32 * 5, s);
        write_zeros(SFX_RECORD_BYTES - 165 * 4, s);
    }
    kesh_fwrite_int32s(&cart->music[0][0], 64 * 4, s);
    kesh_fwrite_int32s(cart->pattern_flags, 64, s);
    write_zeros(MUSIC_BYTES - 320 * 4, s);
    const VoletaEditorWords &w = peditor.editor_words;
    // This word order is the order restore_undo_sfx64_state reads them in; machine_view sits
    // between current_pattern and the two view words.
    for (int32_t v : {w.current_sfx, w.sfx_editor_a, w.sfx_editor_b, w.sfx_editor_c,
                      w.sfx_editor_d, w.sfx_editor_e, w.sfx_editor_f, w.sfx_editor_g,
                      w.sfx_editor_h, w.current_pattern, peditor.machine_view, w.view_extra_a,
                      w.view_extra_b})
        kesh_fwrite_int32(v, s);
    return s;
}

int restore_undo_sfx64_state(KeshStream *snapshot, VoletaCart *cart)
{
    if (!snapshot || snapshot->kind != KESH_STREAM_MEMORY || !cart)
        return 0;
    seek_to(snapshot, 0);
    for (int n = 0; n < 64; n++) {
        VoletaSfx &x = cart->sfx[n];
        x.filter_bits = kesh_fread_int32(snapshot);
        x.editor_mode = kesh_fread_int32(snapshot);
        x.speed = kesh_fread_int32(snapshot);
        x.loop_start = kesh_fread_int32(snapshot);
        x.loop_end = kesh_fread_int32(snapshot);
        read_bytes(&x.notes[0][0], 32 * 5 * 4, snapshot);
        // The seek skips each record's 20 padding bytes, and the one after the music block skips
        // its 16.
        kesh_fseek(snapshot, SFX_RECORD_BYTES - 165 * 4, SEEK_CUR);
    }
    read_bytes(&cart->music[0][0], 64 * 4 * 4, snapshot);
    read_bytes(cart->pattern_flags, 64 * 4, snapshot);
    kesh_fseek(snapshot, MUSIC_BYTES - 320 * 4, SEEK_CUR);
    VoletaEditorWords &w = peditor.editor_words;
    w.current_sfx = kesh_fread_int32(snapshot);
    for (int32_t *v : {&w.sfx_editor_a, &w.sfx_editor_b, &w.sfx_editor_c, &w.sfx_editor_d,
                       &w.sfx_editor_e, &w.sfx_editor_f, &w.sfx_editor_g, &w.sfx_editor_h})
        *v = kesh_fread_int32(snapshot);
    w.current_pattern = kesh_fread_int32(snapshot);
    // The stored view word goes to set_view, which does nothing with it, so machine_view stays 0.
    set_view(kesh_fread_int32(snapshot));
    w.view_extra_a = kesh_fread_int32(snapshot);
    w.view_extra_b = kesh_fread_int32(snapshot);
    return 1;
}
