// The tracker module (extended-module songs): at most 8 channels, 64 rows a
// pattern and one sample an instrument, read from and written to streams.
#pragma once

#include <cstdint>

struct KeshStream;
struct KeshXmPlaystate;
struct KeshXmChannel;

// Cells: 8 channels x 64 rows x 5 bytes, channel-major (channel c, row r at
// c * 320 + r * 5): note (0 none, 1-96, 97 and up key off), instrument
// (1-based, 0 none), volume byte, effect type, effect parameter.
struct KeshXmPattern {
    int32_t rows;
    uint8_t cells[8 * 64 * 5];
};

// Renders count samples of a channel at level a in place of the sample.
using KeshXmRenderFunc = void (*)(KeshXmPlaystate *ps, KeshXmChannel *ch, int16_t *buf,
                                  int count, int a);

struct KeshXmInstrument {
    char name[32];
    char sample_name[32];
    int32_t num_samples;  // 0 or 1
    int32_t length;       // in samples
    int16_t *data;        // length samples and a guard equal to the first
    int32_t loop_start, loop_length;  // in samples
    int32_t volume;                   // 0..64
    int32_t finetune;                 // the file's byte minus 256
    int32_t sample_type;              // bits 0-1 loop type, bit 4 16-bit data
    int32_t panning;
    int32_t relative_note;
    int32_t bits;  // 16 once loaded
    // Volume and panning point counts, sustains and loops, volume type (bit
    // 0: envelope on), panning type, vibrato type, sweep, depth, rate.
    uint8_t env[14];
    int32_t fadeout;
    int32_t num_vol_points;  // 0..12
    int32_t vol_env[24];     // 12 x values, then 12 y values
    int32_t num_pan_points;
    int32_t pan_env[24];
    KeshXmRenderFunc render;  // played instead of the sample when set
};

struct KeshXmModule {
    char name[32];
    int32_t song_length;  // entries of order in use
    int32_t restart;
    int32_t num_channels;  // 0..8
    int32_t flags;
    int32_t tempo;  // ticks per row
    int32_t bpm;
    int32_t num_patterns;
    KeshXmPattern *patterns;
    int32_t num_instruments;
    KeshXmInstrument *instruments;  // num_instruments + 1; 0 is silent
    uint8_t order[256];
};

// A zero-filled module record; null when the memory cannot be had.
KeshXmModule *kesh_create_xm();
// Frees the samples, instruments and patterns the module holds (the record
// is its owner's); null is ignored.
void kesh_destroy_xm(KeshXmModule *module);
// Reads a module from the stream's position. Null for more than 8 channels
// (silently), and after one log line for a file the record cannot hold or
// that is cut short or damaged. The caller frees the record with kesh_free
// after kesh_destroy_xm.
KeshXmModule *kesh_load_xm_from_file(KeshStream *stream);
// Loads the file at path; null (after "could not open") when it cannot be
// opened, or as kesh_load_xm_from_file.
KeshXmModule *kesh_load_xm(const char *path);
// Writes the module: 0, or 1 when a write fails.
int kesh_save_xm_to_file(KeshXmModule *module, KeshStream *stream);
// Writes the module to path through a temporary file renamed over it: 0,
// or 1 when it cannot be written.
int kesh_save_xm(KeshXmModule *module, const char *path);
