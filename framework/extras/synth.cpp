// Node synthesizers: so far only what pods need to hold them.
#include "framework/extras/synth.h"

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
    kesh_free(synth);
    kesh_items_created--;
}
