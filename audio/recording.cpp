// Audio recording.
#include "audio/recording.h"

#include "audio/audio.h"
#include "audio/mixer.h"
#include "framework/disk.h"
#include "framework/kesh.h"
#include "framework/mem.h"

#include <algorithm>
#include <cstring>

KeshStream *kesh_audio_buffer;

namespace {

// Bytes the stream can take at its position without growing: an owned
// buffer up to its capacity, a borrowed block up to its size.
int32_t room(const KeshStream *s)
{
    // The result can be negative when pos is past the limit. The tap clamps it to 0.
    return (s->capacity > 0 ? s->capacity : s->size) - s->pos;
}

}  // namespace

void kesh_audio_rec()
{
    kesh_lock_audio();
    // The stream is created once and then reused. If creation fails, the flag stays unset and
    // nothing is recorded.
    if (!kesh_audio_buffer)
        kesh_audio_buffer = kesh_create_buffer(KESH_AUDIO_REC_RESERVE);
    if (kesh_audio_buffer) {
        // The stream is emptied on every start, so a new recording never keeps samples from the
        // last one.
        kesh_clear_buffer(kesh_audio_buffer);
        shared_store(kesh_state.audio_recording, 1);
    }
    kesh_unlock_audio();
}

KeshStream *kesh_audio_end()
{
    kesh_lock_audio();
    KeshStream *s = nullptr;
    // A stream is returned only when a recording was actually running.
    if (shared_load(kesh_state.audio_recording)) {
        shared_store(kesh_state.audio_recording, 0);
        s = kesh_audio_buffer;
    }
    kesh_unlock_audio();
    return s;
}

void kesh_audio_rec_top_up()
{
    KeshStream *s = kesh_audio_buffer;
    // A borrowed block (capacity 0 or less) is never grown. Checking the flag first skips the lock
    // when there is nothing to do.
    if (!shared_load(kesh_state.audio_recording) || !s || s->capacity <= 0)
        return;
    kesh_lock_audio();
    // Example: with pos at 300000 and capacity at 352000, the room is 52000, which is below
    // 176400, so the stream grows to 476400 bytes.
    if (room(s) < KESH_AUDIO_REC_MARGIN)
        kesh_allocate_buffer_size(
            s, (int)std::min<int64_t>((int64_t)s->pos + KESH_AUDIO_REC_MARGIN, KESH_MAX_ALLOC));
    kesh_unlock_audio();
}

void kesh_audio_tap(const int16_t *samples, int count)
{
    KeshStream *s = kesh_audio_buffer;
    if (!shared_load(kesh_state.audio_recording) || !s || s->kind != KESH_STREAM_MEMORY ||
        !s->data || count <= 0)
        return;
    // Samples are two bytes each. Example: with 5 bytes of room and a count of 100, n is 2 and the
    // other 98 samples are dropped.
    const int32_t n = std::min(count, std::max(room(s), 0) / 2);
    std::memcpy(s->data + s->pos, samples, (size_t)n * 2);
    s->pos += 2 * n;
    s->size = std::max(s->size, s->pos);
}
