// Streams and the framework settings.
//
// KeshStream is the framework's one byte-stream type: an open C-library file
// or a block of bytes in memory, which may own a growable buffer (see
// framework/mem.h). KeshConfig holds every framework setting: the defaults,
// then the first pass of the command-line options, then config.txt, then
// the options again.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int KESH_STREAM_FILE = 0;
constexpr int KESH_STREAM_MEMORY = 1;

struct KeshStream {
    int32_t kind;      // KESH_STREAM_FILE or KESH_STREAM_MEMORY; anything else is inert
    int32_t vdisk;     // 1 on the streams of the virtual disk, which are never closed
    FILE *file;        // file streams
    uint8_t *data;     // memory streams: the bytes
    int32_t size;      // memory streams: valid bytes in data
    int32_t pos;       // memory streams: offset of the next read or write
    char name[64];     // virtual-disk files and pod file items; empty otherwise
    int32_t capacity;  // 0: data is borrowed; above 0: an owned buffer of that size
};

// Closes a file, frees an owned buffer and the record. Null and virtual-disk
// streams are left alone.
void kesh_fclose(KeshStream *s);

struct KeshConfig {
    int32_t config_read;  // 1 once a config.txt was read
    int32_t screen_width, screen_height;  // back page; 0 takes the desktop size
    int32_t depth;
    int32_t window_width, window_height;
    int32_t windowed;
    int32_t sound_volume, music_volume;  // 0..256
    int32_t foreground_sleep_ms, background_sleep_ms;  // 0..200
    int32_t emulate_textinput;
    int32_t read_controllers_in_background;
    int32_t frameless;
    int32_t window_x, window_y;  // -1: the window manager decides
    int32_t display;             // display index of the window, -1 none
    int32_t window_words[2];     // read by the window code, set by nothing
    int32_t mix_buffer_size;     // audio buffer in samples
    int32_t windib;
    int32_t opengl_blit;
    int32_t show_fps;
    int32_t compress_pod_chunks;
    int32_t large_window;
    int32_t console_channel_mode;
    int32_t rmb_key;  // scancode that turns a left click into a right click
    int32_t fullscreen_method;
    int32_t blit_method;
    int32_t software_blit;
    int32_t preblit_scale;  // 0..8
    int32_t window_word;    // read by the window code, set by nothing
    int32_t pixel_perfect;  // -1 automatic, 0, 1
    int32_t keep_aspect;
    int32_t draw_rect[4];  // x, y, width, height
    int32_t sessions;
    int32_t timeout;  // download timeout in seconds
    int32_t headless;
    int32_t framebuffer;
    int32_t perf_timing;  // frames per timing line, 0 off
    char home_path[1024];     // per-user folder override
    char desktop_path[1024];  // capture folder
    int32_t deferred_dealloc;
    int32_t ext_display;
    int32_t cabinet;  // Raspberry Pi: a Picade cabinet was detected
    int32_t log_system_info;
    int32_t accept_future;
    char config_path[1024];   // the config.txt that was read
    char config_digest[44];   // its SHA-1 as hex text, or empty
    int32_t map_scancodes[512];          // key a acts as key map_scancodes[a]
    int32_t map_scancodes_reverse[512];  // the last a mapped to b
    int32_t use_wget;
};

extern KeshConfig cconfig;   // the settings in force
extern KeshConfig cconfig0;  // snapshot taken right after config.txt was read

// Zeroes cconfig and sets the defaults.
void kesh_config_default();
// The defaults of either platform: rpi selects the Raspberry Pi choices,
// which look for the Picade cabinet's marker file at picade_marker.
void kesh_config_default_for(int rpi, const char *picade_marker);
// Reads config.txt into cconfig.
void kesh_config_load();
// Writes config.txt back.
void kesh_config_save();
