// Page formats and block operations.
#include "console/block.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "console/map.h"
#include "console/mem.h"
#include "record/disk.h"

namespace {

// Formats of the pages below the banks; they never change.
uint8_t low_page_format(int page)
{
    if (page < 0x20) return MEM_SPRITE_SOURCE;
    if (page < 0x30) return MEM_MAP;
    if (page < 0x43) return MEM_BYTE_PATH;  // sprite flags, music, sound effects
    if (page < 0x5E) return MEM_RAM_LOW;
    if (page < 0x60) return MEM_BYTE_PATH;  // cart data, registers, GPIO
    return MEM_DRAW_TARGET;
}

// Whether a chunk may go straight between storages of these formats.
bool direct_pair(const VoletaState *s, int from, int to)
{
    return from && to && !(to == MEM_RAM_LOW && s->reset_glitch > 0);
}

// The format shared by every page of [a, a + n), or the byte path when the
// pages differ or the range wraps past 0xFFFF. Writes into general-purpose
// memory go byte by byte while the reset glitch drops them.
int span_format(const VoletaState *s, int a, int n, bool dst)
{
    if (a + n > 0x10000)
        return MEM_BYTE_PATH;
    int format = s->mem_section[a >> 8];
    for (int page = (a >> 8) + 1; page <= (a + n - 1) >> 8; page++)
        if (s->mem_section[page] != format)
            return MEM_BYTE_PATH;
    if (dst && !direct_pair(s, format, format))
        return MEM_BYTE_PATH;
    return format;
}

// How many of the n bytes from a upward stay on pages of this format,
// without wrapping past 0xFFFF.
int run_up(const VoletaState *s, int a, int n, int format)
{
    int end = std::min(a + n, 0x10000), pos = a;
    while (pos < end && s->mem_section[pos >> 8] == format)
        pos = (pos & ~255) + 256;
    return std::min(pos, end) - a;
}

// The same downward from the exclusive end e (1-0x10000).
int run_down(const VoletaState *s, int e, int n, int format)
{
    int start = std::max(e - n, 0), pos = e;
    while (pos > start && s->mem_section[(pos - 1) >> 8] == format)
        pos = (pos - 1) & ~255;
    return e - std::max(pos, start);
}

bool nibble_storage(int format)
{
    return !(format & MEM_BYTE_STORAGE);
}

// The map rows that share [a, a + n) of 0x1000-0x1FFF follow the sprite
// source written there.
void follow_shared_map(VoletaCart *cart, int a, int n)
{
    int first = std::max(a, 0x1000), end = std::min(a + n, 0x2000);
    if (first < end)
        voleta_pack_pixels(cart->map->pixels + first, cart->sprite_source->pixels + 2 * first,
                           end - first);
}

// After a direct write of [a, a + n) in the given format.
void after_direct_write(VoletaState *s, VoletaCart *cart, int format, int a, int n)
{
    if (format == MEM_SPRITE_SOURCE)
        follow_shared_map(cart, a, n);
    else if (format == MEM_DRAW_TARGET)
        voleta_note_drawn(s->draw_target);
}

void mask_pixels(uint8_t *__restrict dst, const uint8_t *__restrict src, int count)
{
    for (int i = 0; i < count; i++)
        dst[i] = src[i] & 15;
}

// count pixels from src to dst. Two console ranges may name one bitmap at
// different offsets, so overlapping storage is copied pixel by pixel in the
// console copy's direction, as the byte path would.
void copy_pixels(uint8_t *dst, const uint8_t *src, int count, bool overlap, bool ascending)
{
    if (!overlap) {
        mask_pixels(dst, src, count);
    } else if (ascending) {
        for (int i = 0; i < count; i++)
            dst[i] = src[i] & 15;
    } else {
        for (int i = count - 1; i >= 0; i--)
            dst[i] = src[i] & 15;
    }
}

void fill_pixel_pairs(uint8_t *pixels, uint8_t left, uint8_t right, int n)
{
    for (int k = 0; k < n; k++) {
        pixels[2 * k] = left;
        pixels[2 * k + 1] = right;
    }
}

void byte_path_copy(VoletaState *s, VoletaCart *cart, int dst, int src, int n, bool ascending)
{
    if (ascending) {
        for (int k = 0; k < n; k++)
            voleta_poke(s, cart, dst + k, voleta_peek(s, cart, src + k));
    } else {
        for (int k = n - 1; k >= 0; k--)
            voleta_poke(s, cart, dst + k, voleta_peek(s, cart, src + k));
    }
}

// A chunk of a copy whose bytes go in ascending or descending order: the
// whole copy's order, which after a wrap past 0xFFFF may not be the order of
// the chunk's own addresses.
void copy_segment(VoletaState *state, VoletaCart *cart, int dst, int src, int n, bool ascending)
{
    int fs = span_format(state, src, n, false), fd = span_format(state, dst, n, true);
    if (!fs || !fd) {
        byte_path_copy(state, cart, dst, src, n, ascending);
        return;
    }
    uint8_t *from = get_memcpy_byte(state, cart, fs, src);
    uint8_t *to = get_memcpy_byte(state, cart, fd, dst);
    int from_len = nibble_storage(fs) ? 2 * n : n, to_len = nibble_storage(fd) ? 2 * n : n;
    uintptr_t t = (uintptr_t)to, f = (uintptr_t)from;
    bool overlap = t < f + from_len && f < t + to_len;
    if (nibble_storage(fs) && nibble_storage(fd))
        copy_pixels(to, from, 2 * n, overlap, ascending);
    else if (nibble_storage(fs))
        voleta_pack_pixels(to, from, n);
    else if (nibble_storage(fd))
        voleta_unpack_pixels(to, from, n);
    else
        memmove(to, from, n);  // byte storages follow console order
    after_direct_write(state, cart, fd, dst, n);
}

}  // namespace

void update_mem_section_formats()
{
    for (int page = 0; page < 0x80; page++)
        pstate.mem_section[page] = low_page_format(page);
    for (int b = 0; b < 4; b++)
        memset(pstate.mem_section + 0x80 + 0x20 * b,
               pstate.vbank_mode[b] ? MEM_BANK_BITMAP + b : MEM_RAM_HIGH, 0x20);
}

uint8_t *get_memcpy_byte(VoletaState *state, VoletaCart *cart, int format, int a)
{
    switch (format) {
    case MEM_SPRITE_SOURCE: return cart->sprite_source->pixels + 2 * (a & 0x1FFF);
    case MEM_DRAW_TARGET: return state->draw_target->pixels + 2 * (a & 0x1FFF);
    case MEM_BANK_BITMAP:
    case MEM_BANK_BITMAP + 1:
    case MEM_BANK_BITMAP + 2:
    case MEM_BANK_BITMAP + 3:
        return state->vbank_bitmap[format - MEM_BANK_BITMAP]->pixels + 2 * (a & 0x1FFF);
    case MEM_MAP: return cart->map->pixels + (a & 0x1FFF);
    default: return state->ram + (a & 0xFFFF);
    }
}

void voleta_pack_pixels(uint8_t *__restrict bytes, const uint8_t *__restrict pixels, int n)
{
    for (int i = 0; i < n; i++)
        bytes[i] = (uint8_t)((pixels[2 * i] & 15) | (pixels[2 * i + 1] & 15) << 4);
}

void voleta_unpack_pixels(uint8_t *__restrict pixels, const uint8_t *__restrict bytes, int n)
{
    for (int i = 0; i < n; i++) {
        pixels[2 * i] = bytes[i] & 15;
        pixels[2 * i + 1] = bytes[i] >> 4;
    }
}

void voleta_memcpy(VoletaState *state, VoletaCart *cart, int dst, int src, int n)
{
    dst &= 0xFFFF;
    src &= 0xFFFF;
    // Chunks end at page boundaries on both sides; consecutive chunks between
    // the same two storages go as one segment, which gives the same bytes.
    const uint8_t *formats = state->mem_section;
    if (dst < src) {
        while (n > 0) {
            int chunk = std::min({256 - (src & 255), 256 - (dst & 255), n});
            int fs = formats[src >> 8], fd = formats[dst >> 8];
            if (direct_pair(state, fs, fd))
                chunk = std::min({run_up(state, src, n, fs), run_up(state, dst, n, fd), 0x7FFF});
            copy_segment(state, cart, dst, src, chunk, true);
            dst = (dst + chunk) & 0xFFFF;
            src = (src + chunk) & 0xFFFF;
            n -= chunk;
        }
    } else {
        dst = (dst + (n & 0xFFFF)) & 0xFFFF;
        src = (src + (n & 0xFFFF)) & 0xFFFF;
        while (n > 0) {
            int src_end = ((src - 1) & 0xFFFF) + 1, dst_end = ((dst - 1) & 0xFFFF) + 1;
            int chunk = std::min({((src - 1) & 255) + 1, ((dst - 1) & 255) + 1, n});
            int fs = formats[(src_end - 1) >> 8], fd = formats[(dst_end - 1) >> 8];
            if (direct_pair(state, fs, fd))
                chunk = std::min({run_down(state, src_end, n, fs), run_down(state, dst_end, n, fd), 0x7FFF});
            dst = (dst - chunk) & 0xFFFF;
            src = (src - chunk) & 0xFFFF;
            copy_segment(state, cart, dst, src, chunk, false);
            n -= chunk;
        }
    }
}

void voleta_memcpy_segment(VoletaState *state, VoletaCart *cart, int dst, int src, int n)
{
    if (n <= 0 || n > 0x7FFF)
        return;
    dst &= 0xFFFF;
    src &= 0xFFFF;
    copy_segment(state, cart, dst, src, n, dst < src);
}

void voleta_memset(VoletaState *state, VoletaCart *cart, int a, int v, int n)
{
    a &= 0xFFFF;
    v &= 0xFF;
    while (n > 0) {
        // A page at a time through the byte path; a run of pages of one
        // storage at once.
        int format = state->mem_section[a >> 8];
        int chunk = std::min(256 - (a & 255), n);
        if (direct_pair(state, format, format))
            chunk = run_up(state, a, n, format);
        else
            format = MEM_BYTE_PATH;
        if (!format) {
            for (int k = 0; k < chunk; k++)
                voleta_poke(state, cart, a + k, v);
        } else if (nibble_storage(format)) {
            fill_pixel_pairs(get_memcpy_byte(state, cart, format, a), v & 15, v >> 4, chunk);
            after_direct_write(state, cart, format, a, chunk);
        } else {
            memset(get_memcpy_byte(state, cart, format, a), v, chunk);
        }
        a = (a + chunk) & 0xFFFF;
        n -= chunk;
    }
}

void voleta_reload(VoletaState *state, VoletaCart *cart, int dst, int src, int n)
{
    VoletaCart *loaded = pitem[0].cart;
    if (n > 0x7FFF || !loaded)
        return;
    for (int k = 0; k < n; k++)
        voleta_poke(state, cart, dst + k, voleta_peek(nullptr, loaded, src + k));
    if (pstate.last_reload_file[0]) {
        pstate.last_reload_file[0] = 0;
        pstate.load_pause_frames = std::clamp(30 - pstate.reload_heat, 2, 30);
        pstate.reload_heat = 150;
    }
}

void voleta_memcpy_simple(VoletaState *state, VoletaCart *cart, int dst, int src, int n)
{
    if (n > 0x7FFF)
        return;
    dst &= 0xFFFF;
    src &= 0xFFFF;
    byte_path_copy(state, cart, dst, src, n, dst < src);
}

void voleta_memset_simple(VoletaState *state, VoletaCart *cart, int a, int v, int n)
{
    for (int k = 0; k < n; k++)
        voleta_poke(state, cart, a + k, v);
}
