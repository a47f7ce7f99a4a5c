// Serial channels and the PCM stream: the cart's serial call moves data
// between console memory and numbered channels. No device stands behind
// them: channels 0x00-0xFF collect GPIO bit streams that reach the GPIO
// bytes at the end of each frame, 0x100 and 0x101 loop SPI data back, 0x800
// and 0x802 read a dropped file and a dropped picture, and 0x808 feeds an
// 8-bit PCM stream that the post-mix hook adds to the sound output.
#pragma once

#include <atomic>
#include <cstdint>

struct KeshStream;
struct KeshBitmap;

constexpr int SERIAL_CHANNELS = 4096;
constexpr int SERIAL_GPIO_BYTES = 262144;      // the frame's GPIO streams
constexpr int SERIAL_GPIO_LIMIT = 262138;      // where a transfer overflows
constexpr int SERIAL_SPI_BYTES = 32768;        // the most one SPI transfer moves
constexpr int SERIAL_RING_BYTES = 2048;        // the PCM ring
constexpr int SERIAL_TEMP_SAMPLES = 65536;     // the hook works in parts of this

// A channel's parameters, stored for a device that the player does not have.
struct SerialChannel {
    int32_t channel;
    int32_t high;  // channel / 256
    int32_t low;   // channel & 255
    int32_t dma, freq, type, brightness, invert, leds;
    int32_t used;  // a transfer went through it since the run started
};

// ---- state (main thread, except the PCM ring and its post-mix state) ----

extern SerialChannel *serial_channel[SERIAL_CHANNELS];  // created on first use
extern int32_t voleta_serial_inited;  // gpio_out exists
extern uint8_t *gpio_out;             // SERIAL_GPIO_BYTES
// The open GPIO stream: where its data begins, its bits, where its bit
// count goes, and its channel (-1 none).
extern int32_t gpio_pos0, gpio_bpos, gpio_blen_pos, last_gpio_channel;
extern uint8_t *spi_temp_buffer;  // SERIAL_SPI_BYTES, on the first SPI transfer
// The dropped file, and the dropped picture as width and height (uint16
// little endian) then its pixels row by row.
extern uint8_t *serial_file_buffer;
extern int32_t serial_file_buffer_len, serial_file_buffer_pos;
extern uint8_t *serial_file_buffer2;
extern int32_t serial_file_buffer2_len, serial_file_buffer2_pos;
// The PCM ring, allocated on the first write. The count and position are
// changed under the audio lock; stat reads the count without it. The count
// has no upper bound (a write far ahead overwrites) and stops at 2^31 - 1.
extern uint8_t *serial_sound_buffer;
extern std::atomic<int32_t> serial_sound_buffer_pos, serial_sound_buffer_len;
// The post-mix hook's state: the sample (0-3) within the current byte, the
// byte (128 silence) and the previous output value for smoothing.
extern int32_t b4_pos, b4_val, last_val;

// Creates gpio_out on the first use; 1 when it exists, 0 when memory runs
// out.
int serial_create_buffers();

// Closes the open GPIO stream: its bit count goes into its header and the
// next stream begins after its data.
void serial_close_gpio_stream();

// ---- transfers ----

// One transfer of bits between channel 0-4095 and console memory at
// address (wrapping in 64 KiB); the bits moved. 0 for another channel, for
// 0 bits or less, and on a GPIO overflow ("serial buffer overflow" on the
// message line, the open stream emptied).
int write_to_serial_channel(int channel, int address, int bits);
// Sets channel 0-4095's parameters from text: a plain number sets freq,
// else pairs key:value of freq, dma, type, brightness, invert and leds.
// Ignored for a channel used in this run and for other channels.
void set_serial_parameters(int channel, const char *text);
// The channel's record, created with its defaults when absent; null for a
// channel outside 0-4095 or when memory runs out.
SerialChannel *allocate_channel(int channel);
// Charges 4n to the CPU budget (n = 0 still costs, as spend_cpu(0)); n.
int serial_return(int n);

// ---- frames and runs ----

// The end of a frame (flip, print, stop): the frame's GPIO streams are
// written byte by byte to the GPIO bytes and cleared.
void serial_end_frame();
// The start of a run: the PCM ring emptied, every channel record zeroed,
// the GPIO and SPI buffers cleared.
void serial_init_runtime();
// The frame reset of serial_init_runtime without the records and the ring.
// Nothing calls it.
void serial_init_frame();
// Nothing to do; nothing calls it.
void serial_exit_runtime();

// ---- dropped data ----

// A copy of the stream's whole content (the caller's) replaces the file
// buffer, position 0; null empties it.
void serial_set_dropped_file(KeshStream *s);
// An 8-bit bitmap (the caller's, at most 65535 pixels a side) replaces the
// image buffer, position 0; another depth or null empties it.
void serial_set_dropped_image_file(KeshBitmap *b);
// Length minus position of the file and of the image buffer (stat 120, 121).
int get_serial_file_remaining();
int get_serial_image_file_remaining();
// The start of a run: both buffers' lengths and positions 0, memory kept.
void reset_serial_file_buffers();

// ---- the PCM stream ----

// Queues count bytes under the audio lock, of which only the last kept
// (at most 2048, given in bytes) can still be in the ring afterwards.
void serial_queue_pcm(const uint8_t *bytes, int kept, int count);
// Empties the ring (position and count 0) and starts on silence (byte 128,
// sample 0), under the audio lock.
void serial_reset_pcm();
// The post-mix hook: the PCM stream mixed into count samples of the block,
// four samples a byte at the sound volume. Nothing while the audio hold is
// set or the ring is empty.
void mix_serial_sound_buffer(int16_t *samples, int count);
