// Rendering the mixer offline.
#include "audio/offline.h"

#include "audio/audio.h"
#include "audio/mixer.h"
#include "framework/kesh.h"
#include "framework/math.h"

namespace {

// This is kept as a 64-bit count from the reset, so rendered_samples * 1000 cannot overflow on
// long renders.
int64_t rendered_samples;  // since the last reset
int clock_ms;

}  // namespace

int kesh_offline_clock()
{
    return clock_ms;
}

void kesh_offline_reset(uint32_t seed)
{
    kesh_lock_audio();
    kesh_reset_mixer();
    kesh_unlock_audio();
    kesh_srand(seed);
    rendered_samples = 0;
    clock_ms = 0;
}

int kesh_offline_render(int16_t *out, int blocks, int block_samples)
{
    // The bound matches the size of the mixer's per-channel block buffers.
    if (block_samples < 1 || block_samples > KESH_MIX_MAX_SAMPLES)
        return 1;
    kesh_lock_audio();
    // The previous hold is saved and restored after the loop, so a live device resumes as it was.
    const int32_t hold = shared_load(kesh_state.audio_hold);
    shared_store(kesh_state.audio_hold, 1);
    // The mixer's clock is swapped for the offline clock only during these blocks.
    int (*const clock)() = kesh_mixer_clock;
    kesh_mixer_clock = kesh_offline_clock;
    for (int b = 0; b < blocks; b++) {
        kesh_mixer_callback_0(nullptr, (uint8_t *)(out + (int64_t)b * block_samples),
                              block_samples * 2);
        // Example: after one block of 183 samples, 183000 / 22050 gives 8 ms.
        rendered_samples += block_samples;
        // Counted from the reset, so that rounding does not drift.
        clock_ms = (int)(rendered_samples * 1000 / 22050);
    }
    kesh_mixer_clock = clock;
    shared_store(kesh_state.audio_hold, hold);
    kesh_unlock_audio();
    return 0;
}
