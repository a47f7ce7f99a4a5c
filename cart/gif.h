// The GIF recorder: a ring of the last seconds of 128x128 frames, kept in
// memory all the time, written on request as a looping animated GIF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cart/capture_queue.h"

struct KeshBitmap;
struct KeshStream;

// The ring: slots of 128x128 8-bit bitmaps, made on demand, never freed;
// video_clip_index frames are kept in slots 0.. (oldest first).
constexpr int VIDEO_CLIP_SLOTS = 3600;
extern KeshBitmap *video_clip[VIDEO_CLIP_SLOTS];
extern int video_clip_index;
// The rate each kept frame was taken at, in frames a second (same slots as
// video_clip): 30 for frames of the frame update, the cart's frame rate for
// frames taken at each flip.
extern uint8_t video_clip_fps[VIDEO_CLIP_SLOTS];

// Draws the extended-palette glitch onto a recorded frame while the screen
// shows it; set by the player (null: frames are recorded as given).
extern void (*video_frame_glitch)(KeshBitmap *frame);

// Appends the top-left 128x128 of an 8-bit bitmap to the ring: nothing
// while gif_len is 0 or below; the oldest frame goes once 30 * gif_len - 1
// (at most 3599) are kept. fps is the cart's logical rate, which frames
// taken at each flip are shown at.
void record_video_frame(KeshBitmap *frame, int fps);
// 1 while frames are taken at each flip instead of each logical frame.
int video_frames_at_flip();
void set_video_frames_at_flip(int on);
// A new recording: nothing kept, frames per logical frame again. The
// bitmaps stay.
void reset_video();
// The kept length in whole seconds, rounded half up: the GIF's play time.
int get_current_gif_len();
// The delay in hundredths of a second of each of count frames taken at the
// rates given, as a GIF shows them: each frame starts at its recorded time
// rounded to hundredths, so that the delays add up to the recorded time (at
// 30 frames a second 3, 4, 3 hundredths in turn); but a frame shows for 2
// hundredths at least, as viewers stretch a shorter delay to 10, so frames
// taken faster than 50 a second play a little slow. Every frame is written.
std::vector<int> gif_frame_delays(const uint8_t *fps, int count);

// Writes the kept frames as a looping GIF named by get_output_filename("gif",
// appdata), 128 * S pixels square (S the scale, 1..8; 0 or below takes
// gif_scale). 0 written; 9 nothing kept (no file); 1 the file could not be
// made or written (no file is left behind, an older one stays as it was).
// The ring does not change. The player itself never calls it.
int save_gif(int scale, int appdata);
// The same as the pending video capture: the kept frames, the name and the
// palette are taken now, the GIF is written by a worker, whose end shows
// the notice. A CaptureRequest result (CAPTURE_NOTHING when nothing is kept).
int request_gif(int scale, int appdata, CaptureNotice notice);

// The writer's allocator: a zero-filled block recorded in a list of at most
// 16384 (null past that or when memory runs out), all freed together by
// gif_free_all, newest first.
void *gif_malloc(size_t size);
void gif_free_all();
// The largest running total of gif_malloc's list since the last save began.
size_t gif_malloc_high_water();

// Run-length codes of length bytes appended to out (a growable buffer):
// each run of 1..32511 equal bytes as its length (one byte below 128, else
// two: ((n + 128) >> 8) + 127 and (n - 128) & 0xFF) and the byte. Returns
// the bytes added.
int rle_compress(const uint8_t *data, int length, KeshStream *out);

// Experimental recorders that nothing calls: every kept frame as
// vidout/frame%03d.tga (once per process; 0, or 1 when a file fails);
// printed compression sizes of composed_screen and its difference from the
// last call; and 60 back pages a strip, its compressed rate printed while
// left shift is held.
int save_video();
void record_stream();
void record_test_video();
