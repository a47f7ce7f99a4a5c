// Serial channels and the PCM stream.
//
// Stand-ins until the channels are built: nothing is transferred.
#pragma once

#include <cstdint>

// The end of a frame (flip): GPIO bit streams go to console memory.
void serial_end_frame();
// The start of a run: every channel back to its defaults.
void serial_init_runtime();
// The start of a run: the dropped-file buffers are emptied.
void reset_serial_file_buffers();
// The post-mix hook: mixes the PCM stream into the device block. Nothing yet.
void mix_serial_sound_buffer(int16_t *samples, int count);

// Bytes queued in the PCM stream (stat reports it). Nothing yet: 0.
extern int32_t serial_sound_buffer_len;
// Bytes of the serial file and image streams not yet read (length minus
// position). Nothing yet: 0.
int get_serial_file_remaining();
int get_serial_image_file_remaining();
// Sets a channel's parameters from a text. Nothing yet.
void set_serial_parameters(int channel, const char *text);
// One transfer of bits (eighths of a byte) between a channel and console
// memory at address; the bits moved. Nothing yet: 0.
int write_to_serial_channel(int channel, int address, int bits);

struct KeshStream;
struct KeshBitmap;
// A dropped file for the running cart: the stream's whole content (which
// stays the caller's) replaces the file buffer, position 0. Nothing yet.
void serial_set_dropped_file(KeshStream *s);
// A dropped picture, an 8-bit bitmap of console colours (the caller's):
// replaces the image buffer, position 0. Nothing yet.
void serial_set_dropped_image_file(KeshBitmap *b);
