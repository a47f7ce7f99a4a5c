// Capture file naming, screenshots, the cart label capture, the CPU-time
// stopwatch and hooks that do nothing.
//
// Every capture (PNG, GIF, WAV) is named by get_output_filename: the fixed
// name a cart set (pcart.output_name), else the game's title with a number
// or a timestamp, in the desktop folder or the game's output folder. Names
// are joined from parts, never formatted from cart or data text, and a
// name never leaves its folder.
#pragma once

#include <cstdint>

#include "cart/capture_file.h"
#include "cart/capture_queue.h"

struct KeshBitmap;
struct KeshDateTime;

// The longest base (sequential, timestamped) and fixed name that a formed
// name takes, so that it fits 64 bytes with its NUL and a three-letter
// extension ("_yyyymmdd_hhmmss.ext" takes 20).
constexpr int CAPTURE_SEQUENTIAL_BASE_MAX = 56;
constexpr int CAPTURE_TIMESTAMP_BASE_MAX = 43;
constexpr int CAPTURE_FIXED_NAME_MAX = 59;

// The local time that timestamped names use; null (the default) reads the
// host clock. Tests set it.
extern void (*capture_clock)(KeshDateTime *out);

// Applies the capture base-name rule in place: every byte other than A-Z,
// a-z, 0-9, space, "-" and "_" becomes a space.
void voleta_clean_capture_name(char *name);
// The game's title (or "VOLETA" when it is empty) with every byte other
// than A-Z, a-z, 0-9, space, "-" and "_" made a space; valid until the
// next call.
const char *get_output_file_name_base();
// The path of the next capture with the extension (without its dot): in
// the desktop folder (appdata 0) or the game's output folder. Sequential
// names take the first number with no file and no pending capture, found
// in amortised constant time (see capture_names.h); valid until the next
// call. "" when the game's output folder cannot hold the name, or memory
// is refused.
const char *get_output_filename(const char *extension, int appdata);
// The same path, and whether it is a sequential name (whose file never
// replaces anything, see capture_file.h); an empty path as "" above.
CaptureName capture_output_name(const char *extension, int appdata);

// Writes an 8-bit frame as a PNG, each pixel a scale x scale block (scale
// 1..32; 0 or below takes screenshot_scale, 1 at least), colour 0 opaque,
// a row at a time (it stops at the next row once the exit abandons the
// pending captures). 0 when the file was written and put in place, else 1
// (an older file of that name is then left as it was; a sequential name's
// file replaces nothing, see capture_file.h).
int save_png_screenshot(KeshBitmap *frame, int scale, int appdata);
// The same as the pending screenshot capture: the frame, its name and the
// palette are taken now, the PNG is written by a worker, whose end shows
// the notice. A CaptureRequest result.
int request_png_screenshot(KeshBitmap *frame, int scale, int appdata, CaptureNotice notice);
// The cart in the cart slot takes a copy of composed_screen as its label
// (the argument is not read). 0.
int set_cart_label(KeshBitmap *frame);

// The process CPU-time stopwatch: start, and nanoseconds since the start.
void timer_start();
int64_t timer_end();

// Hooks that do nothing: after a cart is loaded, reset or saved; once per
// update; at exit; at start-up (no splash picture: 0).
void update_window_title();
void log_activity();
void flush_activity_log_buffer();
int load_splash_bmp();
