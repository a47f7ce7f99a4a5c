// Serial transfers and channel parameters: GPIO bit streams, the SPI
// loop-back, reads of the dropped file and picture, and PCM bytes.
//
// Kept apart from the channel state so that a test can stand in for these
// two calls alone.
#include "console/serial.h"

#include "console/mem.h"
#include "console/messages.h"
#include "console/state.h"
#include "framework/mem.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

namespace {

// Console memory at address + offset, wrapping in 64 KiB.
uint8_t peek_at(int address, int64_t offset)
{
    return (uint8_t)voleta_peek(&pstate, pstate.ram_cart, (int)(uint16_t)(address + offset));
}

void poke_at(int address, int64_t offset, int value)
{
    voleta_poke(&pstate, pstate.ram_cart, (int)(uint16_t)(address + offset), value);
}

// Starts a GPIO stream of channel at gpio_pos0, after closing the open one.
void open_gpio_stream(int channel)
{
    serial_close_gpio_stream();
    gpio_out[gpio_pos0] = (uint8_t)channel;
    gpio_out[gpio_pos0 + 1] = (uint8_t)(channel >> 8);
    gpio_out[gpio_pos0 + 2] = 0;
    gpio_out[gpio_pos0 + 3] = 0;
    gpio_blen_pos = gpio_pos0 + 2;
    gpio_pos0 += 4;
    gpio_bpos = 0;
    last_gpio_channel = channel;
}

int gpio_transfer(SerialChannel *c, int channel, int address, int bits)
{
    // In 64 bits: bits near the top of int would wrap.
    if (gpio_pos0 + ((int64_t)bits + gpio_bpos + 7) / 8 > SERIAL_GPIO_LIMIT) {
        show_message("serial buffer overflow", 1000);
        // The open stream loses its bits, and its bytes, so that the next
        // stream ORs into zeros.
        std::memset(gpio_out + gpio_pos0, 0, (size_t)(gpio_bpos + 7) / 8);
        gpio_bpos = 0;
        return 0;
    }
    if (channel != last_gpio_channel || channel == 255)
        open_gpio_stream(channel);
    c->used = 1;
    if (channel == 255) {
        // Only the byte count: the stream is these two bytes.
        gpio_out[gpio_pos0] = (uint8_t)(bits / 8);
        gpio_out[gpio_pos0 + 1] = (uint8_t)(bits / 8 >> 8);
        gpio_bpos = 16;
        return bits;
    }
    for (int i = 0; i < bits; i++) {
        const int bit = peek_at(address, i / 8) >> (i & 7) & 1;
        const int32_t at = gpio_bpos + i;
        gpio_out[gpio_pos0 + at / 8] |= (uint8_t)(bit << (at & 7));
    }
    gpio_bpos += bits;
    return bits;
}

int spi_transfer(SerialChannel *c, int address, int bits)
{
    if (!spi_temp_buffer) {
        spi_temp_buffer = (uint8_t *)kesh_calloc(SERIAL_SPI_BYTES);
        if (!spi_temp_buffer)
            return 0;
    }
    bits = std::min(bits, SERIAL_SPI_BYTES * 8);
    const int bytes = (bits + 7) / 8;
    for (int i = 0; i < bytes; i++)
        spi_temp_buffer[i] = peek_at(address, i);
    for (int i = 0; i < bytes; i++)
        poke_at(address, i, spi_temp_buffer[i]);
    c->used = 1;
    return bits;
}

int dropped_read(const uint8_t *buffer, int32_t len, int32_t *pos, int address, int bits)
{
    const int bytes = bits / 8;
    if (bytes == 0)
        return serial_return(bits);
    if (*pos >= len) {
        serial_return(0);
        return 0;
    }
    const int n = std::min(bytes, len - *pos);
    for (int i = 0; i < n; i++)
        poke_at(address, i, buffer[*pos + i]);
    *pos += n;
    if (n == bytes)
        return serial_return(bits);
    serial_return(8 * n);
    return 8 * n;
}

int pcm_transfer(SerialChannel *c, int address, int bits)
{
    // Only the last ring's worth of bytes can stay queued; the count takes
    // them all.
    const int count = bits / 8;
    const int kept = std::min(count, SERIAL_RING_BYTES);
    uint8_t bytes[SERIAL_RING_BYTES];
    for (int i = 0; i < kept; i++)
        bytes[i] = peek_at(address, (int64_t)count - kept + i);
    serial_queue_pcm(bytes, kept, count);
    c->used = 1;
    return bits;
}

// A number as "%d" reads it from s up to end: white space, a sign, digits;
// saturated to 32 bits. 0 when there are no digits (value unchanged).
int read_number(const char *s, const char *end, int32_t *value)
{
    while (s < end && std::isspace((unsigned char)*s))
        s++;
    bool negative = false;
    if (s < end && (*s == '-' || *s == '+'))
        negative = *s++ == '-';
    if (s >= end || !std::isdigit((unsigned char)*s))
        return 0;
    int64_t v = 0;
    for (; s < end && std::isdigit((unsigned char)*s); s++)
        v = std::min<int64_t>(v * 10 + (*s - '0'), (int64_t)INT_MAX + 1);
    v = negative ? -v : v;
    *value = (int32_t)std::clamp<int64_t>(v, INT_MIN, INT_MAX);
    return 1;
}

int32_t *parameter_field(SerialChannel *c, const char *key, size_t len)
{
    struct Field {
        const char *name;
        int32_t SerialChannel::*field;
    };
    static const Field fields[] = {
        {"freq", &SerialChannel::freq},   {"dma", &SerialChannel::dma},
        {"type", &SerialChannel::type},   {"brightness", &SerialChannel::brightness},
        {"invert", &SerialChannel::invert}, {"leds", &SerialChannel::leds},
    };
    for (const Field &f : fields)
        if (std::strlen(f.name) == len && std::memcmp(f.name, key, len) == 0)
            return &(c->*f.field);
    return nullptr;
}

bool is_lower(char ch)
{
    return ch >= 'a' && ch <= 'z';
}

}  // namespace

int write_to_serial_channel(int channel, int address, int bits)
{
    if (channel < 0 || channel >= SERIAL_CHANNELS)
        return 0;
    SerialChannel *c = allocate_channel(channel);
    if (!c || bits <= 0)
        return 0;
    if (channel <= 0xFF)
        return gpio_transfer(c, channel, address, bits);
    if (channel == 0x100 || channel == 0x101)
        return spi_transfer(c, address, bits);
    if (channel == 0x800)
        return dropped_read(serial_file_buffer, serial_file_buffer_len, &serial_file_buffer_pos,
                            address, bits);
    if (channel == 0x802)
        return dropped_read(serial_file_buffer2, serial_file_buffer2_len,
                            &serial_file_buffer2_pos, address, bits);
    if (channel == 0x808)
        return pcm_transfer(c, address, bits);
    c->used = 1;
    return 0;
}

void set_serial_parameters(int channel, const char *text)
{
    if (channel < 0 || channel >= SERIAL_CHANNELS || !text)
        return;
    SerialChannel *c = allocate_channel(channel);
    if (!c || c->used)
        return;
    const char *end = text + std::strlen(text);
    if (text[0] >= '0' && text[1] <= '9') {
        read_number(text, end, &c->freq);
        return;
    }
    // Tokens of at most 1023 characters up to white space; a token with a
    // ':' is key:value. The next key starts at the next lower-case letter
    // after this key's letters. stop, the first ':' or white space at or
    // after p, only moves forward, so a long text is read in one pass.
    const char *p = text;
    while (*p == ' ')
        p++;
    const char *stop = p;
    while (*p) {
        while (std::isspace((unsigned char)*p))
            p++;
        if (!*p)
            break;
        if (stop < p)
            stop = p;
        while (*stop && *stop != ':' && !std::isspace((unsigned char)*stop))
            stop++;
        if (*stop != ':' || stop - p >= 1023)
            break;
        // The value is read inside the token: it ends at white space or
        // at the token's 1023rd character.
        int32_t *field = parameter_field(c, p, (size_t)(stop - p));
        if (field && !std::isspace((unsigned char)stop[1]))
            read_number(stop + 1, std::min(p + 1023, end), field);
        while (is_lower(*p))
            p++;
        while (*p && !is_lower(*p))
            p++;
    }
}
