// Undo stacks.
#include "framework/undo.h"

#include "framework/mem.h"

#include <cstring>

KeshUndoStack *kesh_create_undo_stack()
{
    // kesh_calloc zeroes the record, so tail_length starts at 0 and any stream not yet made is
    // still null when kesh_destroy_undo_stack runs on the failure path below.
    KeshUndoStack *stack = (KeshUndoStack *)kesh_calloc(sizeof(KeshUndoStack));
    if (!stack)
        return nullptr;
    stack->redo_patches = kesh_create_buffer(4);
    stack->undo_patches = kesh_create_buffer(4);
    stack->current = kesh_create_buffer(4);
    stack->last_patch = kesh_create_buffer(4);
    if (!stack->redo_patches || !stack->undo_patches || !stack->current || !stack->last_patch) {
        kesh_destroy_undo_stack(stack);
        return nullptr;
    }
    return stack;
}

void kesh_destroy_undo_stack(KeshUndoStack *stack)
{
    if (!stack)
        return;
    kesh_destroy_buffer(stack->redo_patches);
    kesh_destroy_buffer(stack->undo_patches);
    kesh_destroy_buffer(stack->current);
    kesh_destroy_buffer(stack->last_patch);
    kesh_free(stack);
}

void kesh_clear_undo_stack(KeshUndoStack *stack)
{
    if (!stack)
        return;
    kesh_clear_buffer(stack->redo_patches);
    kesh_clear_buffer(stack->undo_patches);
    kesh_clear_buffer(stack->current);
    kesh_clear_buffer(stack->last_patch);
}

// Equal leading bytes of a and b, at most n; blocks first, as memcmp is
// much faster than a byte loop over long equal runs.
static int common_prefix(const uint8_t *a, const uint8_t *b, int n)
{
    int i = 0;
    // Whole 64-byte blocks are skipped while they are equal; the byte loop then finds the first
    // difference inside the block that failed, or in the last n % 64 bytes.
    while (n - i >= 64 && std::memcmp(a + i, b + i, 64) == 0)
        i += 64;
    while (i < n && a[i] == b[i])
        i++;
    return i;
}

// Equal bytes just before a_end and b_end, counted backwards, at most n.
static int common_suffix(const uint8_t *a_end, const uint8_t *b_end, int n)
{
    int i = 0;
    while (n - i >= 64 && std::memcmp(a_end - i - 64, b_end - i - 64, 64) == 0)
        i += 64;
    while (i < n && a_end[-i - 1] == b_end[-i - 1])
        i++;
    return i;
}

static void put_uint32(uint8_t *at, uint32_t value)
{
    std::memcpy(at, &value, 4);
}

static uint32_t get_uint32(const uint8_t *at)
{
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

int kesh_undo_make_patch(const uint8_t *old, int old_size, const uint8_t *base, int base_size,
                         int tail, KeshStream *out)
{
    // Only the bodies are compared; the last tail bytes of old are copied whole into the patch,
    // whatever base holds there.
    int body = old_size - tail;        // L
    int base_body = base_size - tail;  // Lb
    if (body < 0 || base_body < 0 || tail < 0)
        return 1;
    int m = body < base_body ? body : base_body;
    int prefix = common_prefix(old, base, m);
    int suffix = 0;
    if (m > 0 && old[body - 1] == base[base_body - 1]) {
        // The suffix grows while it is shorter than what the rest of the
        // shorter body leaves, so it stops near the middle.
        int limit = (m + 1) / 2;
        if (limit < 1)
            limit = 1;
        // Example: old body abcXef and base body abcYef give m 6, prefix 3 and limit 3; the last
        // bytes f match, the walk before them matches e and stops at X against Y, so suffix is 2.
        suffix = 1 + common_suffix(old + body - 1, base + base_body - 1, limit - 1);
    }
    // M goes negative when prefix and suffix overlap: two equal 4-byte bodies give prefix 4 and
    // suffix 2, so M is -2 and no mask or bytes are written; kesh_undo_apply_patch clamps the
    // suffix start to the prefix for this.
    int middle = body - prefix - suffix;  // M
    int mask_bytes = middle > 0 ? (middle + 7) / 8 : 0;
    // The bound counts every middle byte as stored: header 12, the mask, M bytes, the tail and its
    // 4-byte length; the abcXef example with tail 0 needs 12 + 1 + 1 + 0 + 4 = 18.
    int64_t most = 12 + (int64_t)mask_bytes + (middle > 0 ? middle : 0) + tail + 4;
    int64_t end = (int64_t)out->pos + most;
    if (end > 0x7fffffff || kesh_allocate_buffer_size(out, (int)end))
        return 1;

    uint8_t *at = out->data + out->pos;
    put_uint32(at, (uint32_t)body);
    put_uint32(at + 4, (uint32_t)prefix);
    put_uint32(at + 8, (uint32_t)suffix);
    at += 12;
    if (middle > 0) {
        uint8_t *mask = at;
        uint8_t *bytes = at + mask_bytes;
        std::memset(mask, 0, (size_t)mask_bytes);
        for (int k = 0; k < middle; k++) {
            int g = prefix + k;
            // Body bytes past the end of the base body cannot come from the base, so they are
            // always stored; otherwise only differing bytes are stored, packed behind the mask in
            // the order of their set bits.
            if (g >= base_body || old[g] != base[g]) {
                mask[k >> 3] |= (uint8_t)(1 << (k & 7));
                *bytes++ = old[g];
            }
        }
        at = bytes;
    }
    std::memcpy(at, old + body, (size_t)tail);
    at += tail;
    put_uint32(at, (uint32_t)tail);
    at += 4;
    out->pos = (int32_t)(at - out->data);
    if (out->size < out->pos)
        out->size = out->pos;
    return 0;
}

KeshStream *kesh_undo_apply_patch(const uint8_t *patch, int patch_size, const uint8_t *base,
                                  int base_size)
{
    if (patch_size < 16)
        return nullptr;
    // The tail length is read as signed, so a damaged value shows up as negative in the check
    // below; the other fields are unsigned, and in int64 their sums cannot wrap.
    int64_t tail = (int32_t)get_uint32(patch + patch_size - 4);
    int64_t body = get_uint32(patch);
    int64_t prefix = get_uint32(patch + 4);
    int64_t suffix = get_uint32(patch + 8);
    int64_t base_body = base_size - tail;
    // Where the stored bytes end and the tail begins.
    int64_t stored_end = patch_size - 4 - tail;
    if (tail < 0 || stored_end < 12 || base_body < 0 || body + tail > 0x3fffffff)
        return nullptr;
    // The body is rebuilt in three parts: [0, head) from the front of the base, [head, from_end)
    // through the mask, and [from_end, body) from the end of the base body.
    int64_t head = prefix < body ? prefix : body;
    int64_t from_end = body - suffix;  // positions from here come from the base's end
    if (from_end < head)
        from_end = head;
    if (head > base_body || body - from_end > base_body)
        return nullptr;

    KeshStream *out = kesh_create_buffer((int)(body + tail));
    if (!out)
        return nullptr;
    uint8_t *dst = out->data;
    std::memcpy(dst, base, (size_t)head);
    const uint8_t *mask = patch + 12;
    int64_t middle = body - prefix - suffix;
    const uint8_t *bytes = mask + (middle > 0 ? (middle + 7) / 8 : 0);
    if (head < from_end && bytes > patch + stored_end) {
        kesh_destroy_buffer(out);
        return nullptr;
    }
    for (int64_t g = head; g < from_end; g++) {
        int64_t k = g - prefix;
        // Bit k, least significant first in byte k / 8, picks between the next stored byte and the
        // base byte at the same position.
        if (mask[k >> 3] & (1 << (k & 7))) {
            if (bytes >= patch + stored_end) {
                kesh_destroy_buffer(out);
                return nullptr;
            }
            dst[g] = *bytes++;
        } else {
            if (g >= base_body) {
                kesh_destroy_buffer(out);
                return nullptr;
            }
            dst[g] = base[g];
        }
    }
    std::memcpy(dst + from_end, base + base_body - (body - from_end), (size_t)(body - from_end));
    std::memcpy(dst + body, patch + stored_end, (size_t)tail);
    out->size = (int32_t)(body + tail);
    out->pos = 0;
    return out;
}

// Appends the patch rebuilding old from base and its length as a record.
static int push_patch(KeshStream *patches, KeshStream *old, KeshStream *base, int tail)
{
    // The record goes at the end of the stack, so pos is moved there first; on any failure size
    // and pos go back to start, so no partial record is left on top.
    int start = patches->size;
    patches->pos = start;
    if (kesh_undo_make_patch(old->data, old->size, base->data, base->size, tail, patches)) {
        patches->size = patches->pos = start;
        return 1;
    }
    // The length follows the patch so that the top record can be found from the end: its patch
    // starts length + 4 bytes before size.
    int32_t length = patches->pos - start;
    if (!cbuffer_add_data(patches, &length, 4)) {
        patches->size = patches->pos = start;
        return 1;
    }
    return 0;
}

int kesh_push_undo_state(KeshStream *snapshot, KeshUndoStack *stack, int compare_length)
{
    // The stack's own current snapshot (as undo returns it) is already there.
    if (!snapshot || (stack && snapshot == stack->current))
        return 0;
    if (!stack || snapshot->kind != KESH_STREAM_MEMORY || snapshot->size < stack->tail_length) {
        kesh_destroy_buffer(snapshot);
        return 0;
    }
    KeshStream *current = stack->current;
    if (!current || current->size == 0) {
        kesh_destroy_buffer(current);
        stack->current = snapshot;
        return 0;
    }
    if (snapshot->size == current->size) {
        // Example: a 100-byte snapshot with compare_length -4 compares the first 96 bytes; 200 is
        // cut to 100, and -100 or below gives 0, so any two snapshots of that size count as equal.
        int n = compare_length > 0 ? compare_length : snapshot->size + compare_length;
        if (n > snapshot->size)
            n = snapshot->size;
        if (n < 0)
            n = 0;
        if (std::memcmp(snapshot->data, current->data, (size_t)n) == 0) {
            kesh_destroy_buffer(snapshot);
            return 0;
        }
    }
    // The patch rebuilds the old current from the new snapshot, so undo walks back from whatever
    // is current.
    int stored = !push_patch(stack->undo_patches, current, snapshot, stack->tail_length);
    // Without the patch the older history no longer leads here.
    if (!stored)
        kesh_clear_buffer(stack->undo_patches);
    kesh_clear_buffer(stack->redo_patches);
    kesh_destroy_buffer(current);
    stack->current = snapshot;
    return stored;
}

// Pops the top patch of from, applies it to the current snapshot and
// pushes the way back onto to.
static KeshStream *undo_step(KeshUndoStack *stack, KeshStream *from, KeshStream *to)
{
    if (!stack || !from || from->size < 4 || !stack->current)
        return nullptr;
    int32_t length = (int32_t)get_uint32(from->data + from->size - 4);
    if (length < 0 || length > from->size - 4)
        return nullptr;
    int start = from->size - 4 - length;
    KeshStream *current = stack->current;
    // The patch is applied before anything changes, so a failed apply leaves both stacks and
    // current as they were.
    KeshStream *older = kesh_undo_apply_patch(from->data + start, length, current->data,
                                              current->size);
    if (!older)
        return nullptr;
    // The patch bytes are copied out before from is cut back, as they become last_patch and the
    // next push_patch onto from writes over that space.
    KeshStream *patch = kesh_create_buffer(length);
    if (!patch || !cbuffer_add_data(patch, from->data + start, length)) {
        kesh_destroy_buffer(patch);
        kesh_destroy_buffer(older);
        return nullptr;
    }
    from->size = from->pos = start;
    // The record pushed onto to rebuilds the state being left from the one returned, so redo
    // reverses an undo and the other way round; if it cannot be stored, to is cleared, as its
    // older records would no longer connect.
    if (push_patch(to, current, older, stack->tail_length))
        kesh_clear_buffer(to);
    kesh_destroy_buffer(stack->last_patch);
    stack->last_patch = patch;
    kesh_destroy_buffer(current);
    stack->current = older;
    older->pos = 0;
    return older;
}

KeshStream *kesh_undo(KeshUndoStack *stack)
{
    return stack ? undo_step(stack, stack->undo_patches, stack->redo_patches) : nullptr;
}

KeshStream *kesh_redo(KeshUndoStack *stack)
{
    return stack ? undo_step(stack, stack->redo_patches, stack->undo_patches) : nullptr;
}

KeshStream *kesh_undo_peek_patch(KeshStream *patches)
{
    if (!patches || patches->kind != KESH_STREAM_MEMORY || patches->size < 4)
        return nullptr;
    int32_t length = (int32_t)get_uint32(patches->data + patches->size - 4);
    if (length < 0 || length > patches->size - 4)
        return nullptr;
    KeshStream *copy = kesh_create_buffer(length);
    if (!copy || !cbuffer_add_data(copy, patches->data + patches->size - 4 - length, length)) {
        kesh_destroy_buffer(copy);
        return nullptr;
    }
    copy->pos = 0;
    return copy;
}
