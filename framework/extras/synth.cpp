// Node synthesizers: the record, its sound and its node buffers.
#include "framework/extras/synth.h"

#include "audio/audio.h"
#include "framework/kesh.h"
#include "framework/mem.h"

KeshSynth *kesh_create_synth(int output_length)
{
    KeshSynth *s = (KeshSynth *)kesh_malloc(sizeof(KeshSynth));
    if (!s)
        return nullptr;
    s->length = (int32_t)((uint32_t)output_length * 4u);
    kesh_items_created++;
    return s;
}

void kesh_destroy_synth(KeshSynth *synth)
{
    if (!synth)
        return;
    kesh_synth_clear_buffers(synth);
    kesh_free(synth);
    kesh_items_created--;
}

void kesh_synth_clear_buffers(KeshSynth *synth)
{
    if (!synth)
        return;
    kesh_destroy_sound(synth->sound);  // clears the mixer channel it plays on
    synth->sound = nullptr;
    for (KeshSynthNode &node : synth->nodes) {
        kesh_free(node.buffer);
        node.buffer = nullptr;
    }
}
