// The mixer rendering offline, with no device, against a plain table
// oscillator writing the same number of samples.
//
//   audio_bench
//
// Main case: four busy channels, each an sfx of 32 sounding notes at speed
// 32 cycling through all eight waveforms, with detune 2, buzz, reverb 2 and
// dampen 2, restarted after its 32nd note; 60 seconds of audio in blocks of
// 1024 samples. Prints the real-time factor (seconds of audio per CPU
// second; target 500) and the ns per sample of the mixer and of the
// yardstick. The extra row sets all four audio registers on channels 0-3
// and plays sfx on channels 4-7 as well. The song row plays the four sfx
// with a four-column song at full volume on channels 4-7 whose notes play
// custom instruments and wavetables. The PCM row mixes the main case as
// the device does (the mixer body with no audio hold) with the serial PCM
// stream fed 256 bytes a block through the post-mix hook and a recording
// running (topped up every block), against the same mix without them in the
// same run (best of three each; target at most 1.1 times). The main case and
// the PCM row take the best of three runs, each side in turn. Exits 1 when
// the main case or the PCM row misses its target.
#include "audio/audio.h"
#include "audio/control.h"
#include "audio/mixer.h"
#include "audio/offline.h"
#include "audio/recording.h"
#include "bench/verdict.h"
#include "console/serial.h"
#include "console/state.h"
#include "framework/disk.h"
#include "framework/platform/p_common.h"
#include "record/cart.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int BLOCK = 1024;
constexpr int BLOCKS = 1300;  // 60.4 seconds
constexpr int SAMPLES = BLOCK * BLOCKS;

VoletaSfx busy[8];

void make_busy_sfx()
{
    for (int c = 0; c < 8; c++) {
        VoletaSfx &s = busy[c];
        std::memset(&s, 0, sizeof s);
        s.speed = 32;
        // buzz; detune 2, reverb 2, dampen 2: (2 + 3 * 2 + 9 * 2) << 3.
        s.filter_bits = 4 | (2 + 3 * 2 + 9 * 2) << 3;
        for (int i = 0; i < 32; i++) {
            s.notes[i][NOTE_PITCH] = 12 + (i * 7 + c * 5) % 40;
            s.notes[i][NOTE_WAVEFORM] = (i + c) % 8;
            s.notes[i][NOTE_VOLUME] = 3 + (i + c) % 5;
            s.notes[i][NOTE_EFFECT] = 0;
        }
    }
}

// Renders the whole run, restarting each sfx after its 32nd note. Returns
// CPU nanoseconds.
int64_t render_run(int channels, std::vector<int16_t> &out)
{
    kesh_offline_reset(1);
    for (int c = 0; c < channels; c++)
        kesh_play_sfx_ex(&busy[c], 0, 0, nullptr, c);
    kesh_timer_start();
    for (int b = 0; b < BLOCKS; b++) {
        kesh_offline_render(out.data() + (size_t)b * BLOCK, 1, BLOCK);
        for (int c = 0; c < channels; c++)
            if (!ms0[c].cur_sfx || ms0[c].sfx_pos >= 32 * 32)
                kesh_play_sfx_ex(&busy[c], 0, 0, nullptr, c);
    }
    int64_t ns = kesh_timer_end();
    escape(out.data());
    return ns;
}

// A cart whose pattern 0 repeats for ever: four columns of 32 custom notes
// at speed 16 over instruments 0-3: a looping sub-sequence of square and
// organ notes, an even and an odd wavetable, and a sub-sequence whose notes
// nest wavetables, with vibrato, slides and drops on the way.
VoletaCart *make_song_cart()
{
    VoletaCart *cart = kesh_create_voleta_cart();
    for (int n = 0; n < 4; n++) {
        VoletaSfx &inst = cart->sfx[n];
        std::memset(&inst, 0, sizeof inst);
        inst.speed = n + 2;
        inst.loop_start = n == 1 || n == 2 ? 0x80 : 2;
        inst.loop_end = n == 1 || n == 2 ? 0 : 7;
        for (int i = 0; i < 32; i++) {
            int32_t *note = inst.notes[i];
            note[NOTE_PITCH] = 20 + (i * 5 + n * 3) % 12;
            note[NOTE_WAVEFORM] = n == 3 ? 1 + i % 2 : (i % 2 ? 3 : 5);
            note[NOTE_VOLUME] = 4 + i % 4;
            note[NOTE_EFFECT] = i % 4 == 3 ? 2 : i % 5 == 4 ? 3 : 0;
            note[NOTE_CUSTOM] = n == 3 ? 0x80 : 0;
        }
    }
    for (int c = 0; c < 4; c++) {
        VoletaSfx &s = cart->sfx[8 + c];
        std::memset(&s, 0, sizeof s);
        s.speed = 16;
        for (int i = 0; i < 32; i++) {
            int32_t *note = s.notes[i];
            note[NOTE_PITCH] = 24 + (i * 7 + c * 4) % 24;
            note[NOTE_WAVEFORM] = c;
            note[NOTE_VOLUME] = 5 + i % 3;
            note[NOTE_EFFECT] = i % 8 == 5 ? 1 : i % 8 == 2 ? 2 : 0;
            note[NOTE_CUSTOM] = 0x80;
        }
        cart->music[0][c] = 8 + c;
    }
    cart->pattern_flags[0] = 3;  // loop start and loop back: repeats
    return cart;
}

// Four busy sfx on channels 0-3 as in the main case, and the song of
// make_song_cart at full volume on channels 4-7. Returns CPU nanoseconds.
int64_t render_song_run(VoletaCart *cart, std::vector<int16_t> &out)
{
    kesh_offline_reset(1);
    for (int c = 0; c < 4; c++)
        kesh_play_sfx_ex(&busy[c], 0, 0, nullptr, c);
    kesh_play_voleta_song(cart, 0, 0);
    kesh_timer_start();
    for (int b = 0; b < BLOCKS; b++) {
        kesh_offline_render(out.data() + (size_t)b * BLOCK, 1, BLOCK);
        for (int c = 0; c < 4; c++)
            if (!ms0[c].cur_sfx || ms0[c].sfx_pos >= 32 * 32)
                kesh_play_sfx_ex(&busy[c], 0, 0, nullptr, c);
    }
    int64_t ns = kesh_timer_end();
    escape(out.data());
    return ns;
}

// The main case through the mixer body as the device runs it, with the PCM
// stream fed and a recording running when fed is set. Returns CPU
// nanoseconds.
int64_t render_device_run(bool fed, std::vector<int16_t> &out)
{
    kesh_offline_reset(1);
    for (int c = 0; c < 4; c++)
        kesh_play_sfx_ex(&busy[c], 0, 0, nullptr, c);
    uint8_t pcm[BLOCK / 4];
    for (int i = 0; i < BLOCK / 4; i++)
        pcm[i] = (uint8_t)(128 + 100 * std::sin(i * 2 * M_PI / 32));
    kesh_set_post_mix_func(fed ? mix_serial_sound_buffer : nullptr);
    if (fed)
        kesh_audio_rec();
    kesh_timer_start();
    for (int b = 0; b < BLOCKS; b++) {
        if (fed) {
            serial_queue_pcm(pcm, BLOCK / 4, BLOCK / 4);
            kesh_audio_rec_top_up();
        }
        kesh_mixer_callback_0(nullptr, (uint8_t *)(out.data() + (size_t)b * BLOCK), BLOCK * 2);
        for (int c = 0; c < 4; c++)
            if (!ms0[c].cur_sfx || ms0[c].sfx_pos >= 32 * 32)
                kesh_play_sfx_ex(&busy[c], 0, 0, nullptr, c);
    }
    int64_t ns = kesh_timer_end();
    escape(out.data());
    kesh_audio_end();
    kesh_set_post_mix_func(nullptr);
    return ns;
}

// The yardstick: a 64-entry table through a 16-bit phase accumulator.
int64_t yardstick_run(std::vector<int16_t> &out)
{
    int16_t table[64];
    for (int i = 0; i < 64; i++)
        table[i] = (int16_t)(8000 * std::sin(i * 2 * M_PI / 64));
    kesh_timer_start();
    uint16_t phase = 0;
    for (int i = 0; i < SAMPLES; i++) {
        out[(size_t)i] = table[phase >> 10];
        phase = (uint16_t)(phase + 1307);
        escape(out.data());
    }
    int64_t ns = kesh_timer_end();
    return ns;
}

}  // namespace

int main()
{
    make_busy_sfx();
    cconfig.sound_volume = 256;
    cconfig.music_volume = 256;
    cconfig.console_channel_mode = 1;
    std::vector<int16_t> out((size_t)SAMPLES);

    const double audio_seconds = (double)SAMPLES / 22050;
    BenchBest main_case = bench_best_interleaved(
        3, [&] { return render_run(4, out); }, [&] { return yardstick_run(out); });
    int64_t mixer_ns = (int64_t)main_case.ours, yard_ns = (int64_t)main_case.yardstick;
    double factor = audio_seconds / (mixer_ns / 1e9);
    BenchVerdicts verdicts;
    double mixer_per = (double)mixer_ns / SAMPLES, yard_per = (double)yard_ns / SAMPLES;
    std::printf("audio_bench: %.1f s of audio in %d-sample blocks\n", audio_seconds, BLOCK);
    std::printf("four busy channels:  real-time factor %.0f (target 500) %s\n", factor,
                verdicts.at_least(factor, 500));
    std::printf("  mixer %.2f ns/sample, yardstick %.2f ns/sample, ratio %.1f\n", mixer_per,
                yard_per, mixer_per / yard_per);

    for (int r = 0; r < 4; r++)
        audio_regs[r] = 0xFF;
    int64_t extra_ns = render_run(8, out);
    for (int r = 0; r < 4; r++)
        audio_regs[r] = 0;
    double extra_per = (double)extra_ns / SAMPLES;
    std::printf("registers on, eight channels:  real-time factor %.0f\n",
                audio_seconds / (extra_ns / 1e9));
    std::printf("  mixer %.2f ns/sample, ratio %.1f\n", extra_per, extra_per / yard_per);

    VoletaCart *cart = make_song_cart();
    int64_t song_ns = render_song_run(cart, out);
    const bool song_played = ms0[4].music_flag && ms0[4].cur_pattern == 0;
    kesh_destroy_voleta_cart(cart);
    double song_per = (double)song_ns / SAMPLES;
    std::printf("four sfx and a song of instruments and wavetables:  real-time factor %.0f%s\n",
                audio_seconds / (song_ns / 1e9), song_played ? "" : " (the song stopped)");
    std::printf("  mixer %.2f ns/sample, ratio %.1f\n", song_per, song_per / yard_per);

    BenchBest pcm = bench_best_interleaved(
        3, [&] { return render_device_run(true, out); }, [&] { return render_device_run(false, out); });
    std::printf("four busy channels with the PCM stream and a recording:  %.2f times the "
                "plain mix (target 1.1) %s\n",
                pcm.ratio(), verdicts.at_most(pcm.ratio(), 1.1));
    std::printf("  mixer %.2f ns/sample, plain %.2f ns/sample\n", pcm.ours / SAMPLES,
                pcm.yardstick / SAMPLES);
    return verdicts.status();
}
