// Node synthesizers: 32 nodes, each a generator or a filter whose
// parameters may follow another node's output sample by sample. Rendering
// fills each node's buffer of 16.16 samples at four times the output rate
// and averages them into a 16-bit sound.
#pragma once

#include <cstdint>

struct KeshSound;

struct KeshSynthParam {
    int32_t base;    // 16.16
    int32_t value;   // 16.16, computed per sample; not stored in files
    int32_t source;  // node index 0..31
    int32_t mode;    // 0 fixed, 1 add the source, 2 multiply by it
};

struct KeshSynthNode {
    int32_t kind;  // 0 empty, 1 generator, 2 filter
    int32_t type;  // generator waveform 1-7 or filter 1-4
    int32_t loop;  // generators: 1 wraps the phase, 0 holds the end of one cycle
    KeshSynthParam param[16];
    int8_t table[64];  // wavetable or note table
    int32_t table_len;  // entries in use, 0..64
    int32_t *buffer;    // length samples once rendered, else null
    int32_t word;       // stored and loaded, not read here
};

struct KeshSynth {
    int32_t length;  // samples rendered per node: 4 x the output sample count
    int32_t seed;    // of the framework random generator while rendering
    KeshSynthNode nodes[32];
    KeshSound *sound;     // the synth's own output, made by the first render
    int32_t busy;         // 1 while a render is in progress
    int32_t next_node;    // the node the next render step evaluates
    int32_t output_node;  // the node whose buffer becomes the sound; -1 none
};

// A zeroed synthesizer of that output length (kesh_items_created + 1); null
// when the memory cannot be had.
KeshSynth *kesh_create_synth(int output_length);
// Destroys its sound (stopping it) and frees the node buffers and the
// record; null is ignored.
void kesh_destroy_synth(KeshSynth *synth);
// Destroys the sound and frees every node buffer; the record stays.
void kesh_synth_clear_buffers(KeshSynth *synth);
