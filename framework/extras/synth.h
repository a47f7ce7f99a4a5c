// Node synthesizers: 32 nodes, each a generator or a filter whose
// parameters may follow another node's output sample by sample. Rendering
// fills each node's buffer of 16.16 samples at four times the output rate
// and averages them into a 16-bit sound.
#pragma once

#include <cstddef>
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

// Renders the synth completely into sound (null: its own sound, made when
// missing with length / 4 samples); flags bit 0 keeps the node buffers.
// 0, or -1 when nothing was written: no output node, a length below 4, a
// buffer that cannot be had, or a sound that is not 16-bit.
int kesh_synth_generate(KeshSynth *synth, KeshSound *sound, int flags);
// One render step (one node, then the writing of the sound) while busy is
// 1, else nothing and 0; the result as kesh_synth_generate's last step.
int kesh_synth_generate_slice(KeshSynth *synth, KeshSound *sound, int flags);
// Renders node n (its sources first) into its buffer, unless it is empty,
// rendered, or being rendered.
void evaluate_synth_node(KeshSynth *synth, int n);
// Renders filter node n, whose buffer is still null.
void apply_synth_filter(KeshSynth *synth, int n);
void apply_synth_filter_lphp(KeshSynth *synth, int n);
void apply_synth_filter_delay(KeshSynth *synth, int n);
void apply_synth_filter_reduce(KeshSynth *synth, int n);
void apply_synth_filter_mix(KeshSynth *synth, int n);
// Sets the value of node n's parameters 0-7 for sample i.
void evaluate_all_p(KeshSynth *synth, int n, int i);
// (a * b) >> 16 in 64 bits.
int32_t fmul_i(int32_t a, int32_t b);
// kesh_calloc of n bytes.
void *synth_kesh_calloc(size_t n);
