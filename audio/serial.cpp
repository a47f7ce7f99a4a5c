// Serial channels (stand-ins: nothing is transferred yet).
#include "audio/serial.h"

void serial_end_frame()
{
}

void serial_init_runtime()
{
}

void reset_serial_file_buffers()
{
}

void mix_serial_sound_buffer(int16_t *, int)
{
}

int32_t serial_sound_buffer_len;

int get_serial_file_remaining()
{
    return 0;
}

int get_serial_image_file_remaining()
{
    return 0;
}

// Weak until the channels are built, so that tests can record the calls.
__attribute__((weak)) void set_serial_parameters(int, const char *)
{
}

__attribute__((weak)) int write_to_serial_channel(int, int, int)
{
    return 0;
}

__attribute__((weak)) void serial_set_dropped_file(KeshStream *)
{
}

__attribute__((weak)) void serial_set_dropped_image_file(KeshBitmap *)
{
}
