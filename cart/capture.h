// Capture file naming, screenshots and the activity log.
//
// Stand-ins until they are built: nothing is written.
#pragma once

struct KeshBitmap;

// Writes an 8-bit frame as a PNG; 0 when the file exists afterwards, else 1.
int save_png_screenshot(KeshBitmap *frame, int scale, int appdata);
// Called once per update: notes the running cart in the activity log.
void log_activity();
// Loads a splash picture to show in place of the boot sequence: 1 when one
// was loaded. None is: 0.
int load_splash_bmp();
// Writes the activity log's pending lines. Nothing yet.
void flush_activity_log_buffer();
// After a cart is loaded, reset or saved: does nothing.
void update_window_title();
