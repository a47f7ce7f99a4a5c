// Streams, typed binary I/O and the framework settings.
//
// KeshStream is the framework's one byte-stream type: an open C-library file
// or a block of bytes in memory, which may own a growable buffer (see
// framework/mem.h). Every multi-byte value in a stream is little-endian and
// is copied as it lies in memory (the system runs on little-endian hosts
// only). Streams are used on the main thread only.
//
// KeshConfig holds every framework setting: the defaults, then the first
// pass of the command-line options, then config.txt, then the options again.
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
    char *atomic_paths;  // atomic writes: "target", NUL, "temporary file", NUL; owned
};

// ---- opening and closing ----

// Opening a file the user or a cart names never waits on it and takes
// only a regular file: a FIFO, a device, a socket or a folder is refused
// with this reason (logged with the path), as the atomic writes refuse them.
extern const char KESH_NOT_REGULAR[];
// fopen(path, mode) ("r", "w" or "a", with "+" or "b") for a regular file
// only: the open does not block, and anything else is refused (null, errno
// EISDIR for a folder, else EINVAL). Null with the host's errno when the
// open fails.
FILE *kesh_fopen_regular(const char *path, const char *mode);
// A file stream over kesh_fopen_regular(path, mode); null when the file
// name is a reserved device name. When the open fails and the mode begins with 'r',
// the virtual disk's file of that name and extension, else null.
KeshStream *kesh_fopen(const char *path, const char *mode);
// A memory stream over a borrowed block of size bytes, which the stream
// never grows or frees; null when the record cannot be had.
KeshStream *kesh_fopen_memory(void *data, int size);
// Closes a file, frees an owned buffer and the record. Null and virtual-disk
// streams are left alone.
void kesh_fclose(KeshStream *s);
// Closes a stream that was written, as kesh_fclose: 1 when a write to its
// file failed, earlier or while flushing; else 0.
int kesh_fclose_written(KeshStream *s);
// Atomic writes: a file holding a user's data is written to a new temporary
// file in its folder ("<path>.saving-<pid>-XXXXXX") and renamed over the old
// one once every byte is on disk, so a failed save leaves the old file as it
// was. Opening one first removes the temporary files that killed writes of
// the same target left: those of a process that no longer runs, or older
// than a minute.
// The stream is a file stream; kesh_fclose on it abandons the write (the
// temporary file is removed). Null for an illegal name or when the
// temporary file cannot be created.
KeshStream *kesh_fopen_atomic(const char *path);
// Checks every write, flushes, syncs, closes and renames the temporary file
// over the target: 0 when the target now holds the new bytes; 1 otherwise,
// the temporary file removed and the target untouched. Null gives 1.
int kesh_fclose_atomic(KeshStream *s);
// New files (captures) never replace anything: kesh_fopen_new writes the
// temporary file beside path (a link there is not followed, and whatever
// holds the name is left for the commit to meet), and kesh_fclose_new puts
// it in place only where nothing holds the name: a renameat2 with
// RENAME_NOREPLACE, or, on a filesystem that refuses that, a link of the
// temporary file under the name and its removal.
KeshStream *kesh_fopen_new(const char *path);
// What kesh_fclose_new gives when something (a file, a folder, a link, a
// FIFO...) holds the name.
constexpr int KESH_NAME_TAKEN = 2;
// Checks every write, flushes, syncs and closes as kesh_fclose_atomic does,
// then puts the file in place under path (in the folder kesh_fopen_new was
// given): 0 when it is there; KESH_NAME_TAKEN when the name is taken: the
// written file is kept and the stream stays, for another path or
// kesh_fclose (which removes it); 1 when it failed: the temporary file is
// removed. Null gives 1.
int kesh_fclose_new(KeshStream *s, const char *path);
// Renames from to to only where nothing holds to: renameat2 with
// RENAME_NOREPLACE (0, else -1 and errno). Tests put a filesystem that
// refuses it in its place.
extern int (*kesh_rename_noreplace)(const char *from, const char *to);
// Removes the temporary file of every atomic write still open and keeps
// any other from starting or ending: only for a forced end of the process
// (the signal watchdog), which must follow at once.
void kesh_end_unfinished_writes();
// The whole file (read through the C library, without the virtual disk) as
// a new owned memory stream positioned at its end; null when it cannot be
// opened or passes 1 GiB.
KeshStream *kesh_load_file(const char *path);
// Copies a file: 0, 1 when the source cannot be opened, 2 when the target
// cannot be opened or written.
int kesh_copy_file(const char *source, const char *target);

// ---- raw transfer ----
// On a file these are the C library's calls and count items; on memory they
// count bytes. Other kinds move nothing and return 0.

// Reads up to size * count bytes (memory: never past the size).
int kesh_fread(void *buffer, int size, int count, KeshStream *s);
// Writes size * count bytes; a null source writes zeros on an owned buffer.
// Memory: an owned buffer grows (0 when it would pass 1 GiB, nothing
// written); a borrowed block takes only what fits before its size.
int kesh_fwrite(const void *source, int size, int count, KeshStream *s);
// 1 at the end of the data (a file: once a read has met its end).
int kesh_feof(KeshStream *s);
// Only whence 1 (relative) moves; 0 and 2 do nothing and return 0. Memory
// clamps the new position to 0..size and returns -1 when it had to; a file
// returns fseek's result.
int kesh_fseek(KeshStream *s, int offset, int whence);
// The next byte 0-255; the end gives 0 on memory and -1 (EOF) on a file.
// The player itself never calls it.
int kesh_fgetc(KeshStream *s);

// ---- typed values ----
// A read takes as many bytes as are left (at most its width) into the low
// bytes of a zero value: 0 at the end of the data. The integer writes take
// the value first.

uint8_t kesh_fread_uint8(KeshStream *s);
int8_t kesh_fread_int8(KeshStream *s);
uint16_t kesh_fread_uint16(KeshStream *s);
int16_t kesh_fread_int16(KeshStream *s);
uint32_t kesh_fread_uint32(KeshStream *s);
int32_t kesh_fread_int32(KeshStream *s);
float kesh_fread_float(KeshStream *s);
void kesh_fwrite_uint8(uint8_t value, KeshStream *s);
void kesh_fwrite_int8(int8_t value, KeshStream *s);
void kesh_fwrite_uint16(uint16_t value, KeshStream *s);
void kesh_fwrite_int16(int16_t value, KeshStream *s);
void kesh_fwrite_uint32(uint32_t value, KeshStream *s);
void kesh_fwrite_int32(int32_t value, KeshStream *s);
void kesh_fwrite_float(float value, KeshStream *s);
// count values in one transfer, as kesh_fread and kesh_fwrite.
int kesh_fread_int32s(int32_t *values, int count, KeshStream *s);
int kesh_fwrite_int32s(const int32_t *values, int count, KeshStream *s);
int kesh_fread_int16s(int16_t *values, int count, KeshStream *s);
int kesh_fwrite_int16s(const int16_t *values, int count, KeshStream *s);

// Byte order of stored values: the identity on little-endian hosts.
inline uint32_t kesh_fix_uint32(uint32_t v) { return v; }
inline int32_t kesh_fix_int32(int32_t v) { return v; }
inline uint16_t kesh_fix_uint16(uint16_t v) { return v; }
inline int16_t kesh_fix_int16(int16_t v) { return v; }

// ---- lines and formatted text ----

// One line of at most n - 1 bytes without its line end ('\n', '\r' or
// "\r\n"); the rest of a longer line comes with the next call. A first byte
// 255 (or a file's end) gives an empty line. Null at the end of the data,
// for a null stream and for n <= 0; n = 1 gives an empty line unread.
char *kesh_fgets_sensitive(char *buffer, int n, KeshStream *s);
// A file: the C library's fgets (the newline kept). Memory: as
// kesh_fgets_sensitive. Null for other kinds.
char *kesh_fgets(char *buffer, int n, KeshStream *s);
// Writes the formatted text without its zero byte. Return 0.
int kesh_fprintf_1d(KeshStream *s, const char *format, int value);
int kesh_fprintf_4x(KeshStream *s, const char *format, int a, int b, int c, int d);
int kesh_fprintf_1s(KeshStream *s, const char *format, const char *text);

// ---- compressed blocks ----

// Writes an int32 compressed length and one raw LZ4 block of the data;
// returns the compressed length (0 when the data cannot be compressed).
int kesh_fwrite_lz4(const void *data, int length, KeshStream *s);
// Reads a block written by kesh_fwrite_lz4 into at most size bytes; the
// bytes decompressed, or -1 when the stored length is negative, longer than
// the stream's rest or than any block of size bytes can be, or the block is
// damaged. A failed call leaves the stream after the bytes it consumed.
int kesh_fread_lz4(void *destination, int size, KeshStream *s);

// ---- six-bit character codes ----
// 64 symbols for names and identifiers: '.', 'A'-'Z', '0'-'4', '_',
// 'a'-'z', '5'-'9', in code order.

// Code to character, and character (0-127) to code (0 outside the alphabet).
extern const char kesh_int6_chars[64];
extern const uint8_t kesh_int6_codes[128];
// The character of codes 0..63; 0 for anything else. The player itself never calls it.
int kesh_int6_to_ascii(int code);
// The code of characters 0..127 ('.' and those outside the alphabet give 0);
// 0 for anything else. The player itself never calls it.
int kesh_ascii_to_int6(int c);

// ---- zlib blocks ----
// Both return lodepng's error code (0 success). On success *out is a new
// kesh_malloc block of *out_length bytes for the caller to kesh_free; on
// failure it is null and the length 0.

// Deflates with dynamic Huffman blocks, LZ77 and the framework's window
// (512 unless set below). The player itself never calls it.
int kesh_compress(const void *data, int length, uint8_t **out, int *out_length);
// Inflates with lodepng's default settings.
int kesh_decompress(const void *data, int length, uint8_t **out, int *out_length);
void kesh_set_zlib_window_size(int size);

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

// The application's config hooks (null by default): the load hook gets each
// line of config.txt that no framework key matches, comments and blank lines
// included, and returns 1 when it understood the line; the save hook gets
// the open config.txt after the framework's lines (its result is ignored).
using KeshLoadConfigFunc = int (*)(const char *line);
using KeshSaveConfigFunc = int (*)(KeshStream *s);
extern KeshLoadConfigFunc kesh_load_config_func;
extern KeshSaveConfigFunc kesh_save_config_func;

// Zeroes cconfig and sets the defaults.
void kesh_config_default();
// The defaults of either platform: rpi selects the Raspberry Pi choices,
// which look for the Picade cabinet's marker file at picade_marker.
void kesh_config_default_for(int rpi, const char *picade_marker);
// Reads config.txt (the per-user folder's, else the virtual disk's, else the
// program folder's) into cconfig and keeps its SHA-1; nothing when none
// opens or a file was read already. CR, LF and CR LF end lines; numbers are
// clamped to the int range, window and screen sizes to 0..16384. The first
// line that no key understood is logged.
void kesh_config_load();
// Writes config.txt into the per-user folder: the snapshot's values but for
// the live ones, then the save hook's lines, through a temporary file
// renamed over the old one. Nothing when the file changed on disk since it
// was read or cannot be written. When a line of the per-user file read was
// not understood, that file is first kept as config.txt.bak (replacing an
// older one); when that fails nothing is written.
void kesh_config_save();
void kesh_set_load_config_func(KeshLoadConfigFunc f);
void kesh_set_save_config_func(KeshSaveConfigFunc f);
