// Animations of models, as far as pods need them: create and destroy.
#pragma once

#include <cstdint>

struct KeshAnim {
    int32_t num_actors;
    void *actors;  // the actor array
};

// No actors; null when the memory cannot be had.
KeshAnim *kesh_create_anim();
// Frees the actors and the record; null is ignored.
void kesh_destroy_anim(KeshAnim *anim);
