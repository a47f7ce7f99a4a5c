// The serial PCM stream: bytes queued on channel 0x808 by the main thread,
// played by the post-mix hook on the audio thread, four samples a byte.
#include "console/registers.h"
#include "console/serial.h"

#include "audio/audio.h"
#include "audio/mixer.h"
#include "console/state.h"
#include "framework/disk.h"
#include "framework/kesh.h"
#include "framework/mem.h"

#include <algorithm>
#include <climits>

// pos indexes the next byte to play; len counts the bytes queued and can exceed the ring's 2048.
uint8_t *serial_sound_buffer;
std::atomic<int32_t> serial_sound_buffer_pos, serial_sound_buffer_len;
int32_t b4_pos, b4_val = 128, last_val;

namespace {

// Holds one part of at most SERIAL_TEMP_SAMPLES mixed samples before they are added into the
// block.
int16_t temp_buf[SERIAL_TEMP_SAMPLES];

}  // namespace

// last_val is left as it is, so the first sample after a reset is still smoothed against the
// previous output.
void serial_reset_pcm()
{
    kesh_lock_audio();
    serial_sound_buffer_pos.store(0, std::memory_order_relaxed);
    serial_sound_buffer_len.store(0, std::memory_order_relaxed);
    b4_pos = 0;
    b4_val = 128;
    kesh_unlock_audio();
}

void serial_queue_pcm(const uint8_t *bytes, int kept, int count)
{
    if (count <= 0)
        return;
    kesh_lock_audio();
    // The ring is created under the lock, so the hook sees either no buffer or a zeroed one.
    if (!serial_sound_buffer)
        serial_sound_buffer = (uint8_t *)kesh_calloc(SERIAL_RING_BYTES);
    if (serial_sound_buffer) {
        const int32_t len = serial_sound_buffer_len.load(std::memory_order_relaxed);
        const int32_t pos = serial_sound_buffer_pos.load(std::memory_order_relaxed);
        // Byte i of the count goes to (len + pos + i) mod 2048; the given
        // bytes are the last kept of them.
        const int64_t first = (int64_t)len + pos + count - kept;
        for (int i = 0; i < kept; i++)
            serial_sound_buffer[(first + i) & (SERIAL_RING_BYTES - 1)] = bytes[i];
        serial_sound_buffer_len.store((int32_t)std::min<int64_t>((int64_t)len + count, INT_MAX),
                                      std::memory_order_relaxed);
    }
    kesh_unlock_audio();
}

void mix_serial_sound_buffer(int16_t *samples, int count)
{
    int32_t len = serial_sound_buffer_len.load(std::memory_order_relaxed);
    if (len == 0 || !serial_sound_buffer || shared_load(kesh_state.audio_hold) || count < 1)
        return;
    int32_t pos = serial_sound_buffer_pos.load(std::memory_order_relaxed);
    // With b4_val - 128 in the range -128 to 127, current stays within -32768 to 32512. For
    // example, volume 256 and byte 200 give 18432.
    const int32_t v = std::clamp(shared_load(cconfig.sound_volume), 0, 256);
    // When set, the samples stay as steps; otherwise each one averages with the previous, so 0
    // then 18432 outputs 9216.
    const bool hold =
        std::atomic_ref<uint8_t>(pstate.ram[REG_FEATURES]).load(std::memory_order_relaxed) &
        FEATURE_PCM_HOLD;
    for (int done = 0; done < count;) {
        const int n = std::min(count - done, SERIAL_TEMP_SAMPLES);
        for (int i = 0; i < n; i++) {
            // A new byte is read every fourth sample. An empty ring gives silence (128) for the
            // rest of the block.
            if (b4_pos == 0) {
                if (len > 0) {
                    b4_val = serial_sound_buffer[pos];
                    pos = (pos + 1) & (SERIAL_RING_BYTES - 1);
                    len--;
                } else {
                    b4_val = 128;
                }
            }
            b4_pos = (b4_pos + 1) & 3;
            const int32_t current = v * (b4_val - 128);
            temp_buf[i] = (int16_t)(hold ? current : (last_val + current) / 2);
            last_val = current;
        }
        int16_t *out = samples + done;
        for (int i = 0; i < n; i++)
            out[i] = (int16_t)std::clamp(out[i] + temp_buf[i], -32767, 32767);
        done += n;
    }
    // Position and count are written back once, after the whole block.
    serial_sound_buffer_pos.store(pos, std::memory_order_relaxed);
    serial_sound_buffer_len.store(len, std::memory_order_relaxed);
}
