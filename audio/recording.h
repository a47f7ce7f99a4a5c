// Audio recording: the mixer's output appended to a memory stream while the
// recording flag of kesh_state is set.
//
// The stream is changed by the main thread only under the audio lock; the
// tap, on the audio thread, writes into the room the stream already has and
// never allocates. The main thread keeps that room topped up.
#pragma once

#include <cstdint>

struct KeshStream;

constexpr int KESH_AUDIO_REC_RESERVE = 352000;  // bytes: 8 s of 22050 Hz mono
constexpr int KESH_AUDIO_REC_MARGIN = 176400;   // bytes: 4 s kept free while recording

// The recording stream, created by the first recording and kept; none
// before.
extern KeshStream *kesh_audio_buffer;

// Starts a recording from empty (also while one runs). Nothing when the
// stream cannot be created.
void kesh_audio_rec();
// Ends the recording: the stream (still the engine's, reused by the next
// recording), or null when none was running.
KeshStream *kesh_audio_end();
// Once per update: while recording, grows the stream under the audio lock
// when less than KESH_AUDIO_REC_MARGIN bytes of room remain. At the 1 GiB
// limit the stream stops growing and the tap drops what does not fit.
void kesh_audio_rec_top_up();
// The mixer body's tap: with the flag set, appends count samples into the
// room the stream has and drops the rest.
void kesh_audio_tap(const int16_t *samples, int count);
