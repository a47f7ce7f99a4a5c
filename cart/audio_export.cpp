// Audio export: offline renders of the loaded cart's sound effects and the
// recording of the live output, written as raw samples or WAV files.
#include "cart/audio_export.h"

#include "audio/audio.h"
#include "audio/control.h"
#include "audio/history.h"
#include "audio/mixer.h"
#include "audio/recording.h"
#include "cart/capture.h"
#include "cart/paths.h"
#include "console/console_print.h"
#include "console/state.h"
#include "editors/state.h"
#include "framework/disk.h"
#include "framework/kesh.h"
#include "framework/mem.h"
#include "framework/string.h"
#include "record/disk.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

uint8_t wav_header[WAV_HEADER_BYTES];

namespace {

void put_u16(int at, uint32_t v)
{
    wav_header[at] = (uint8_t)v;
    wav_header[at + 1] = (uint8_t)(v >> 8);
}

void put_u32(int at, uint32_t v)
{
    put_u16(at, v & 0xFFFF);
    put_u16(at + 2, v >> 16);
}

bool contains(const char *text, const char *part)
{
    return kesh_strcasestr(text, part) != nullptr;
}

// Writes the header and data_size bytes of samples to f (when it is open).
void put_wav(KeshStream *f, const uint8_t *data, int32_t data_size)
{
    if (!f)
        return;
    fill_wav_header(data_size);
    kesh_fwrite(wav_header, 1, WAV_HEADER_BYTES, f);
    if (data_size > 0)
        kesh_fwrite(data, 1, data_size, f);
}

// The header and data_size bytes of samples as the file at path, written
// whole or not at all. 0, or 1 after "could not open file".
int write_wav(const char *path, const uint8_t *data, int32_t data_size)
{
    KeshStream *f = kesh_fopen_atomic(path);
    put_wav(f, data, data_size);
    if (kesh_fclose_atomic(f) == 0)
        return 0;
    voleta_print("could not open file");
    return 1;
}

// The name for index n: "%d" replaced by n in an integer pattern, else
// the name itself; at most 1023 characters.
void format_name(const char *name, int n, char *out)
{
    const char *at = is_integer_format_string(name) ? std::strchr(name, '%') : nullptr;
    if (at)
        std::snprintf(out, 1024, "%.*s%d%s", (int)(at - name), name, n, at + 2);
    else
        std::snprintf(out, 1024, "%s", name);
}

}  // namespace

void fill_wav_header(int32_t data_size)
{
    std::memcpy(wav_header, "RIFF", 4);
    put_u32(4, (uint32_t)data_size + 36);
    std::memcpy(wav_header + 8, "WAVE", 4);
    std::memcpy(wav_header + 12, "fmt ", 4);
    put_u32(16, 16);
    put_u16(20, 1);      // PCM
    put_u16(22, 1);      // one channel
    put_u32(24, 22050);  // samples per second
    put_u32(28, 44100);  // bytes per second
    put_u16(32, 2);      // bytes per sample frame
    put_u16(34, 16);     // bits per sample
    std::memcpy(wav_header + 36, "data", 4);
    put_u32(40, (uint32_t)data_size);
}

void export_raw(KeshStream *s, int n, int pattern)
{
    int16_t block[EXPORT_BLOCK_BYTES / 2] = {};
    VoletaCart *cart = pitem[0].cart;
    const bool sfx_mode = pattern == -1;
    VoletaSfx *sfx = cart && n >= 0 && n < 64 ? &cart->sfx[n] : nullptr;
    int blocks = EXPORT_PATTERN_BLOCKS;
    if (sfx_mode) {
        blocks = 32 * std::max(1, sfx ? sfx->speed : 0);
        voleta_print_2("sfx %d :: ticks %d", n, blocks);
    } else {
        voleta_print_2("pattern %d", pattern, 0);
    }
    kesh_stop_all_sounds();
    cmusic_stop(nullptr, 0);
    kesh_lock_audio();
    // Every file starts from silence: a stopped channel still fades its last
    // note out and keeps its reverb and filter state, which would open the
    // next file with the previous sound's tail. The first block renders the
    // first tick, so that the file holds the whole sound from its sample 0.
    kesh_reset_mixer_at_tick_start();
    // Noise draws on the framework's generator, seeded once at start-up:
    // each file goes on from the numbers the files before it drew.
    if (sfx_mode && sfx)
        kesh_play_sfx(sfx, cart);
    else if (!sfx_mode)
        kesh_play_voleta_song(cart, pattern, 0);
    // The device plays silence meanwhile; this thread drives the mixer.
    const int32_t hold = shared_load(kesh_state.audio_hold);
    shared_store(kesh_state.audio_hold, 1);
    for (int done = 0; done < blocks;) {
        kesh_mixer_callback_0(nullptr, (uint8_t *)block, EXPORT_BLOCK_BYTES);
        kesh_fwrite(block, 1, EXPORT_BLOCK_BYTES, s);
        done++;
        if (!sfx_mode && !kesh_music_is_playing())
            break;
    }
    shared_store(kesh_state.audio_hold, hold);
    kesh_stop_all_sounds();
    kesh_unlock_audio();
}

int export_wav(const char *path, int n, int pattern)
{
    if (n == -2) {
        KeshStream *rec = kesh_audio_end();
        if (!rec) {
            voleta_print("no recording in progress");
            return 1;
        }
        return write_wav(path, rec->data, rec->size);
    }
    KeshStream *buffer = kesh_create_buffer(1 << 20);
    if (!buffer) {
        voleta_print("could not open file");
        return 1;
    }
    export_raw(buffer, n, pattern);
    const int result = write_wav(path, buffer->data, buffer->size);
    kesh_destroy_buffer(buffer);
    return result;
}

int export_sfx(const char *name, int pattern)
{
    const int current = peditor.editor_words.current_sfx;
    int first = current, last = current;
    if (pattern == -1 && is_integer_format_string(name)) {
        first = 0;
        last = 63;
    }
    int done = 0;
    for (int n = first; n <= last; n++) {
        char path[1024];
        format_name(name, n, path);
        if (contains(path, ".wav")) {
            // A name holding ".raw" as well gets the WAV file: one path
            // holds one content.
            if (export_wav(path, n, pattern))
                return 1;
        } else if (contains(path, ".raw")) {
            KeshStream *f = kesh_fopen_atomic(path);
            if (f)
                export_raw(f, n, pattern);
            if (!f || kesh_fclose_atomic(f)) {
                voleta_print("could not open file");
                return 1;
            }
        }
        done++;
    }
    voleta_print_2("wrote %d file%c", done, done == 1 ? ' ' : 's');
    return 0;
}

int save_stream_wav(int appdata)
{
    CaptureName name = capture_output_name("wav", appdata);
    KeshStream *rec = kesh_audio_end();
    if (!rec) {
        voleta_print("no recording in progress");
        return 1;
    }
    KeshStream *f = capture_file_open(name);
    put_wav(f, rec->data, rec->size);
    if (capture_file_close(f, name) == 0)
        return 0;
    voleta_print("could not open file");
    return 1;
}

int is_integer_format_string(const char *text)
{
    const char *at = std::strchr(text, '%');
    return at && at[1] == 'd' && !std::strchr(at + 1, '%');
}

int do_export(const char *name)
{
    char path[1024];
    if (prefix_with_file_output_path(name, path)) {
        voleta_print("could not open file");
        return 1;
    }
    if (!contains(name, ".wav") && !contains(name, ".raw")) {
        voleta_print("export is unavailable");
        return 1;
    }
    return export_sfx(path, -1);
}

void do_import()
{
}
