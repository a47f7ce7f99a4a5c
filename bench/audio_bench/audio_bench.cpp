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
// and plays sfx on channels 4-7 as well. Exits 1 when the main case misses
// its target.
#include "audio/audio.h"
#include "audio/control.h"
#include "audio/mixer.h"
#include "audio/offline.h"
#include "bench/timing.h"
#include "cart/cart.h"
#include "console/state.h"
#include "framework/disk.h"
#include "framework/platform/p_common.h"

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
    int64_t mixer_ns = render_run(4, out);
    int64_t yard_ns = yardstick_run(out);
    double factor = audio_seconds / (mixer_ns / 1e9);
    double mixer_per = (double)mixer_ns / SAMPLES, yard_per = (double)yard_ns / SAMPLES;
    std::printf("audio_bench: %.1f s of audio in %d-sample blocks\n", audio_seconds, BLOCK);
    std::printf("four busy channels:  real-time factor %.0f (target 500)\n", factor);
    std::printf("  mixer %.2f ns/sample, yardstick %.2f ns/sample, ratio %.1f\n", mixer_per,
                yard_per, mixer_per / yard_per);

    for (int r = 0; r < 4; r++)
        pstate.audio_regs[r] = 0xFF;
    int64_t extra_ns = render_run(8, out);
    for (int r = 0; r < 4; r++)
        pstate.audio_regs[r] = 0;
    double extra_per = (double)extra_ns / SAMPLES;
    std::printf("registers on, eight channels:  real-time factor %.0f\n",
                audio_seconds / (extra_ns / 1e9));
    std::printf("  mixer %.2f ns/sample, ratio %.1f\n", extra_per, extra_per / yard_per);
    return factor >= 500 ? 0 : 1;
}
