// libFuzzer target of the serial channels. The first byte of an input picks
// a channel; the rest, up to its first zero byte, is that channel's
// parameter text. The whole input is then the dropped file, read through
// 0x800 in pieces whose sizes come from its bytes, and each pair of bytes
// after the first is a transfer (channel, bits) from console memory,
// flushed at the end. The stream positions must stay inside their buffers
// and a read must never pass the file's end; anything else aborts.
#include "console/serial.h"
#include "console/state.h"
#include "framework/disk.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

const int channels[] = {0, 3, 255, 0x100, 0x101, 0x800, 0x802, 0x808, 0x900, 4095, 4096, -1};
constexpr int CHANNEL_COUNT = sizeof channels / sizeof channels[0];

void check_positions()
{
    if (gpio_pos0 < 0 || gpio_pos0 + (gpio_bpos + 7) / 8 > SERIAL_GPIO_BYTES)
        std::abort();
    if (get_serial_file_remaining() < 0 || serial_file_buffer_pos > serial_file_buffer_len)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = voleta_create_console_state() == 0;
    if (!ready || size == 0)
        return 0;
    serial_init_runtime();
    std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    set_serial_parameters(channels[data[0] % CHANNEL_COUNT], rest.substr(0, rest.find('\0')).c_str());

    KeshStream *s = kesh_fopen_memory(const_cast<uint8_t *>(data), (int)size);
    serial_set_dropped_file(s);
    kesh_fclose(s);
    int read = 0;
    for (size_t i = 0; i < size; i++) {
        const int bits = data[i] * 9;
        const int got = write_to_serial_channel(0x800, 0x4300 + (int)i, bits);
        if (got < 0 || got > bits || (bits >= 8 && got % 8 && got != bits))
            std::abort();
        if (bits >= 8)
            read += got / 8;
        if (read > (int)size)
            std::abort();
        check_positions();
    }
    for (size_t i = 1; i + 1 < size; i += 2) {
        const int channel = channels[data[i] % CHANNEL_COUNT];
        const int bits = data[i + 1] << (data[i] >> 4);
        const int got = write_to_serial_channel(channel, data[i] << 8 | data[i + 1], bits);
        if (got < 0 || got > bits)
            std::abort();
        check_positions();
    }
    serial_end_frame();
    check_positions();
    return 0;
}
