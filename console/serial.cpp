// Serial channels: the channel records, the buffers, the end-of-frame GPIO
// flush and the resets of a run.
#include "console/serial.h"

#include "console/mem.h"
#include "console/run.h"
#include "framework/mem.h"

#include <algorithm>
#include <cstring>

// One record pointer per channel, null until allocate_channel creates it; serial_init_runtime
// zeroes the records but keeps them allocated.
SerialChannel *serial_channel[SERIAL_CHANNELS];
int32_t voleta_serial_inited;
uint8_t *gpio_out;
int32_t gpio_pos0, gpio_bpos, gpio_blen_pos, last_gpio_channel = -1;
uint8_t *spi_temp_buffer;
uint8_t *serial_file_buffer;
int32_t serial_file_buffer_len, serial_file_buffer_pos;
uint8_t *serial_file_buffer2;
int32_t serial_file_buffer2_len, serial_file_buffer2_pos;

// Each stream starts with a 4-byte header: channel, then bit count, both little endian. The bit
// count goes into the header's last two bytes, which gpio_blen_pos points at. Data is rounded up
// to whole bytes, so a stream of 13 bits moves gpio_pos0 on by 2.
void serial_close_gpio_stream()
{
    // With no open stream, or an empty one, nothing changes, so closing twice is harmless.
    if (gpio_bpos <= 0)
        return;
    gpio_out[gpio_blen_pos] = (uint8_t)gpio_bpos;
    gpio_out[gpio_blen_pos + 1] = (uint8_t)(gpio_bpos >> 8);
    gpio_pos0 += (gpio_bpos + 7) / 8;
    gpio_bpos = 0;
}

namespace {

// gpio_transfer ORs bits into gpio_out, so any byte left over from the last frame would corrupt
// the next frame's streams.
void clear_frame_buffers()
{
    if (gpio_out)
        std::memset(gpio_out, 0, SERIAL_GPIO_BYTES);
    if (spi_temp_buffer)
        std::memset(spi_temp_buffer, 0, SERIAL_SPI_BYTES);
    gpio_pos0 = 0;
    gpio_bpos = 0;
    gpio_blen_pos = 0;
    last_gpio_channel = -1;
}

}  // namespace

// Only gpio_out is made here; spi_transfer allocates spi_temp_buffer on its own first use.
int serial_create_buffers()
{
    if (!voleta_serial_inited) {
        gpio_out = (uint8_t *)kesh_calloc(SERIAL_GPIO_BYTES);
        if (!gpio_out)
            return 0;
        voleta_serial_inited = 1;
    }
    return 1;
}

SerialChannel *allocate_channel(int channel)
{
    if (channel < 0 || channel >= SERIAL_CHANNELS || !serial_create_buffers())
        return nullptr;
    SerialChannel *&c = serial_channel[channel];
    if (!c) {
        c = (SerialChannel *)kesh_calloc(sizeof(SerialChannel));
        if (!c)
            return nullptr;
        c->channel = channel;
        // For example, channel 0x808 gives high 8 and low 8.
        c->high = channel / 256;
        c->low = channel & 255;
        c->dma = 10;
        c->freq = 800000;
        c->type = 0x100800;
        c->brightness = 55;
    }
    return c;
}

// A negative n still charges spend_cpu(0), which costs 2 cycles, and returns n unchanged.
int serial_return(int n)
{
    // spend_cpu doubles its count: the charge stops where that still fits.
    spend_cpu((int)std::clamp<int64_t>(4 * (int64_t)n, 0, 0x3FFFFFFF));
    return n;
}

// With gpio_out never created there are no streams to flush.
void serial_end_frame()
{
    if (!voleta_serial_inited)
        return;
    // The open stream's bit count must be in its header before the walk below reads it.
    serial_close_gpio_stream();
    int32_t at = 0;
    while (at + 4 <= gpio_pos0) {
        const int channel = gpio_out[at] | gpio_out[at + 1] << 8;
        const int bits = gpio_out[at + 2] | gpio_out[at + 3] << 8;
        at += 4;
        // A channel-255 stream is its header plus a 2-byte byte count, with no data, so the walk
        // steps over those two bytes.
        if (channel == 255) {
            at += 2;
            continue;
        }
        // The data end is capped at gpio_pos0. For example, channel 3 with 12 bits passes 2 bytes
        // to gpio_write(3, ...).
        const int32_t end = std::min(at + (bits + 7) / 8, gpio_pos0);
        for (; at < end; at++)
            gpio_write(channel, gpio_out[at]);
    }
    clear_frame_buffers();
}

void serial_init_runtime()
{
    // The PCM ring does not depend on gpio_out, so it is emptied even before serial buffers exist.
    serial_reset_pcm();
    if (!voleta_serial_inited)
        return;
    // Zeroing each record clears used, so set_serial_parameters accepts changes again in the new
    // run.
    for (SerialChannel *c : serial_channel)
        if (c)
            std::memset(c, 0, sizeof *c);
    clear_frame_buffers();
}

void serial_init_frame()
{
    if (voleta_serial_inited)
        clear_frame_buffers();
}

void serial_exit_runtime()
{
}

// Never negative: dropped_read never moves the position past the length.
int get_serial_file_remaining()
{
    return serial_file_buffer_len - serial_file_buffer_pos;
}

int get_serial_image_file_remaining()
{
    return serial_file_buffer2_len - serial_file_buffer2_pos;
}

void reset_serial_file_buffers()
{
    serial_file_buffer_len = serial_file_buffer_pos = 0;
    serial_file_buffer2_len = serial_file_buffer2_pos = 0;
}
