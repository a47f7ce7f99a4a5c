// Node synthesizers, as far as pods need them: create and destroy.
#pragma once

#include <cstdint>

struct KeshSynth {
    int32_t length;  // output length x 4
    int32_t seed;
};

// A zeroed synthesizer of that output length; null when the memory cannot
// be had.
KeshSynth *kesh_create_synth(int output_length);
// Null is ignored.
void kesh_destroy_synth(KeshSynth *synth);
