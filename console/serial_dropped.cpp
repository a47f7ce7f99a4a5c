// Dropped data for the serial channels: a file and a picture dropped on the
// window, copied for the running cart to read through 0x800 and 0x802.
//
// Kept apart from the channel state so that a test can stand in for these
// two calls alone.
#include "console/serial.h"

#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/mem.h"

#include <cstring>

namespace {

// Replaces a buffer with a new one of len bytes (none for 0); null when
// memory runs out, the old buffer freed either way.
uint8_t *replace_buffer(uint8_t **buffer, int32_t *len, int32_t *pos, int64_t size)
{
    kesh_free(*buffer);
    *buffer = size > 0 ? (uint8_t *)kesh_malloc_((size_t)size) : nullptr;
    *len = *buffer ? (int32_t)size : 0;
    *pos = 0;
    return *buffer;
}

}  // namespace

void serial_set_dropped_file(KeshStream *s)
{
    int64_t size = 0;
    if (s && s->kind == KESH_STREAM_MEMORY && s->data)
        size = s->size;
    else if (s && s->kind == KESH_STREAM_FILE && s->file && std::fseek(s->file, 0, SEEK_END) == 0)
        size = std::ftell(s->file);
    if (size < 0 || size > (int64_t)KESH_MAX_ALLOC)
        size = 0;
    uint8_t *b = replace_buffer(&serial_file_buffer, &serial_file_buffer_len,
                                &serial_file_buffer_pos, size);
    if (!b)
        return;
    if (s->kind == KESH_STREAM_MEMORY) {
        std::memcpy(b, s->data, (size_t)size);
    } else {
        std::rewind(s->file);
        serial_file_buffer_len = (int32_t)std::fread(b, 1, (size_t)size, s->file);
    }
}

void serial_set_dropped_image_file(KeshBitmap *b)
{
    int64_t size = 0;
    if (b && b->bits == 8 && b->width > 0 && b->height > 0 && b->width <= 65535 &&
        b->height <= 65535)
        size = 4 + (int64_t)b->width * b->height;
    uint8_t *out = replace_buffer(&serial_file_buffer2, &serial_file_buffer2_len,
                                  &serial_file_buffer2_pos, size);
    if (!out)
        return;
    out[0] = (uint8_t)b->width;
    out[1] = (uint8_t)(b->width >> 8);
    out[2] = (uint8_t)b->height;
    out[3] = (uint8_t)(b->height >> 8);
    for (int y = 0; y < b->height; y++)
        std::memcpy(out + 4 + (int64_t)y * b->width, b->rows[y], (size_t)b->width);
}
