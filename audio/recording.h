// Audio recording: the mixer's output appended to a memory stream while the
// recording flag of kesh_state is set.
#pragma once

struct KeshStream;

// The recording stream, or none; recording is not built yet, so it stays
// none.
extern KeshStream *kesh_audio_buffer;
