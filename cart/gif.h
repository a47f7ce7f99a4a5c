// The GIF recorder: the ring of the last seconds of frames.
//
// Stand-ins until it is built: no frame is kept.
#pragma once

struct KeshBitmap;

// Appends the top-left 128x128 of an 8-bit bitmap to the ring.
void record_video_frame(KeshBitmap *frame);
// 1 while frames are taken at each flip instead of each logical frame.
int video_frames_at_flip();
