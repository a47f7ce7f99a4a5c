// Rendering the mixer offline: a fixed number of blocks into a buffer, on
// the main thread, the same whether or not a device is open.
#pragma once

#include <cstdint>

// Zeroes what a fresh device starts from (the tracker buffer and module,
// the 16 channels), seeds the framework generator with seed and starts the
// offline clock at 0 ms.
void kesh_offline_reset(uint32_t seed);
// Renders blocks blocks of block_samples (1..4096) samples each into out
// through the mixer body, holding the audio lock and the audio hold (a live
// device plays silence meanwhile); the mixer's clock reads the offline
// clock, which advances with the samples rendered. Returns 0, or 1 (nothing
// rendered) for a block size outside 1..4096.
int kesh_offline_render(int16_t *out, int blocks, int block_samples = 183);
// The offline clock: milliseconds of audio rendered since the last reset.
int kesh_offline_clock();
