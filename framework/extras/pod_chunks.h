// The pod chunks of models, materials, animations and synthesizers, and
// kesh_extras_init, which lets pods and pod files hold them (the framework
// reaches them through kesh_extras_pod_hooks, framework/pod_payload.h).
#pragma once

#include "framework/disk.h"
#include "framework/pod.h"
#include "framework/pod_payload.h"

struct KeshModel;
struct KeshMaterial;
struct KeshAnim;
struct KeshSynth;

// Fills kesh_extras_pod_hooks; any number of calls.
void kesh_extras_init();

// False when the item cannot be written as a readable chunk.
bool kesh_write_model_chunk(const KeshModel *model, KeshStream *s);
bool kesh_write_material_chunk(const KeshMaterial *material, KeshStream *s);
bool kesh_write_anim_chunk(const KeshAnim *anim, KeshStream *s);
// Writes the synthesizer's whole CSYN chunk (its first 16 nodes). 0, or 1
// for a null synthesizer or stream or a failed write.
int kesh_serialise_synth(KeshSynth *synth, KeshStream *s);

bool kesh_read_model_chunk(KeshPodReader &r, KeshPod *pod);
bool kesh_read_material_chunk(KeshPodReader &r, KeshPod *pod);
bool kesh_read_anim_chunk(KeshPodReader &r, KeshPod *pod);
bool kesh_read_synth_chunk(KeshPodReader &r, KeshPod *pod);
