// The mixer body: each channel rendered in ticks of 183 samples with its
// per-tick effects, the mute rule, the pairwise mix-down with a soft knee,
// the volume, and the hand-over to the post-mix hook and the recording.
#include "audio/mixer.h"

#include "audio/audio.h"
#include "audio/control.h"
#include "audio/recording.h"
#include "audio/synth.h"
#include "framework/disk.h"
#include "framework/extras/xm_player.h"
#include "framework/kesh.h"
#include "framework/platform/p_common.h"
#include "record/cart.h"

#include <algorithm>
#include <cstring>

int32_t advanced_pattern;
int32_t inside_kesh_mixer_callback;
int32_t last_callback_len = 1024;
int32_t audio_regs[4];
int32_t music_channel_mask;

namespace {

void set_tick_effects(KeshMixChannel *ch)
{
    const int k = ch->console_channel & 3;
    const int32_t f = ch->cur_sfx ? ch->cur_sfx->filter_bits : 0;
    const int32_t g = ch->osc.inst_filter;
    int32_t reverb = std::max(ch->cur_sfx ? filter_reverb(f) : 0, filter_reverb(g));
    const int32_t reverb_bits = audio_register(1);
    if (reverb_bits & (1 << k))
        reverb = 2;
    else if (reverb_bits & (16 << k))
        reverb = std::max(reverb, 1);
    ch->reverb_level = reverb;

    const int32_t dampen = std::max(ch->cur_sfx ? filter_dampen(f) : 0, filter_dampen(g));
    int32_t lowpass = dampen == 2 ? 12 : dampen == 1 ? 8 : 0;
    const int32_t lowpass_bits = audio_register(3);
    if (lowpass_bits & (16 << k))
        lowpass = std::max(lowpass, 8);
    if (lowpass_bits & (1 << k))
        lowpass = lowpass_bits & (16 << k) ? 15 : 12;
    ch->lowpass_k = lowpass;
}

void distort_and_filter(KeshMixChannel *ch, int16_t last)
{
    const int k = ch->console_channel & 3;
    const int32_t bits = audio_register(2);
    int16_t *tick = ch->tick_buf;
    if (bits & (1 << k)) {
        for (int j = 0; j < KESH_TICK_SAMPLES; j++) {
            int32_t s = tick[j];
            tick[j] = (int16_t)(s >= 0 ? s & 0xF000 : -((-s) & 0xF000));
        }
    } else if (bits & (16 << k)) {
        // A 16-bit mask: the sign bit is kept, so the result stays a sample.
        const int16_t mask = (int16_t)0xF007;
        for (int j = 0; j < KESH_TICK_SAMPLES; j++)
            tick[j] = (int16_t)(tick[j] & mask);
    }
    // Each output lies between the last output and the input: within range.
    const int32_t strength = ch->lowpass_k;
    if (strength > 0) {
        int32_t y = last;
        for (int j = 0; j < KESH_TICK_SAMPLES; j++) {
            y = (y * strength + tick[j] * (16 - strength)) / 16;
            tick[j] = (int16_t)y;
        }
    }
}

// Renders m samples of the channel into its out_buf, going on from where
// the previous block left its tick.
void render_channel(KeshMixChannel *ch, int m)
{
    ch->prev_block_start = ch->block_start;
    const int32_t dur = m * 1000 / 22050;
    const int32_t now = kesh_mixer_clock();
    ch->block_start = std::max((now + 3 * (ch->prev_block_start + dur)) / 4, now - 200);
    ch->history_count = 0;
    std::memset(ch->history, 0, sizeof ch->history);

    int w = 0;
    for (;;) {
        if (ch->tick_read < KESH_TICK_SAMPLES) {
            int n = std::min(m - w, KESH_TICK_SAMPLES - ch->tick_read);
            std::memcpy(ch->out_buf + w, ch->tick_buf + ch->tick_read, (size_t)n * 2);
            ch->tick_read = (int16_t)(ch->tick_read + n);
            w += n;
        }
        add_mixer_state_history_record(ch);
        if (w == m)
            break;
        const int16_t last = ch->tick_buf[KESH_TICK_SAMPLES - 1];
        set_tick_effects(ch);
        mix_sfx_tick(ch, ch->tick_buf);
        distort_and_filter(ch, last);
        ch->tick_read = 0;
        std::memcpy(ch->reverb_ring[ch->ring_index % 8], ch->tick_buf, sizeof ch->tick_buf);
        ch->ring_index = (ch->ring_index + 1) % 8;
    }
    add_mixer_state_history_record(ch);
}

// The sound item replaces the channel's output; the channel stops at the
// item's end. Only 16-bit items play: another depth stops the channel.
void overlay_sound_item(KeshMixChannel *ch, int count)
{
    KeshSound *item = ch->sound_item;
    if (!item)
        return;
    if (item->bits != 16) {
        kill_channel(ch);
        return;
    }
    const int16_t *data = (const int16_t *)item->samples;
    int filled = 0;
    while (filled < count) {
        const int32_t len = item->num_samples;
        const int32_t n = std::min(count - filled, len - ch->sound_pos);
        if (n < 1) {
            if (ch->sound_pos >= len)
                kill_channel(ch);
            return;
        }
        std::memcpy(ch->out_buf + filled, data + ch->sound_pos, (size_t)n * 2);
        filled += n;
        ch->sound_pos += n;
        if (item->loop && ch->sound_pos >= len)
            ch->sound_pos = 0;
    }
}

}  // namespace

int32_t audio_register(int r)
{
    return shared_load(audio_regs[r]);
}

// The knee keeps every sum of two samples within range: 32767 + 32767
// gives 32767, -32768 + -32768 gives -32768.
void mix_down(int16_t *a, const int16_t *b, int count)
{
    for (int i = 0; i < count; i++) {
        int32_t s = a[i] + b[i];
        if (s >= 0x6000)
            s = 0x6000 + (s - 0x6000) / 5;
        else if (s < -0x5FFF)
            s = (s + 0x6000) / 5 - 0x6000;
        a[i] = (int16_t)s;
    }
}

void voleta_mix_down(int16_t *a, const int16_t *b, int count)
{
    for (int i = 0; i < count; i++)
        a[i] = (int16_t)std::clamp(a[i] + b[i], -32767, 32767);
}

void mix_down_dev(int16_t *a, const int16_t *b, int count)
{
    voleta_mix_down(a, b, count);
}

void mix_down_galdrin(int16_t *a, const int16_t *b, int count)
{
    static int16_t mix_gain[513];
    static bool filled;
    if (!filled) {
        for (int64_t i = 0; i <= 256; i++) {
            int64_t x = 256 * i, r = (i * 32767) / 256;
            mix_gain[256 + i] = (int16_t)((x * (65536 - x + r)) >> 16);
            mix_gain[256 - i] = (int16_t)((x * (x - r - 65536) + 65535) >> 16);
        }
        filled = true;
    }
    for (int i = 0; i < count; i++) {
        int32_t v = a[i] + b[i] + 65536, j = v >> 8, f = v & 255;
        a[i] = (int16_t)((mix_gain[j] * (255 - f) + mix_gain[j + 1] * f) >> 8);
    }
}

void mix_in_xm(int16_t *a, int count)
{
    const int32_t fade = shared_load(fade_vol);
    if (!ps0.active || !ps0.module || fade == 0)
        return;
    const int32_t gain = (fade * shared_load(cconfig.music_volume)) >> 16;
    if (kesh_current_music && kesh_music_render)
        kesh_music_render(xmbuf, count);
    for (int i = 0; i < count; i++)
        xmbuf[i] = clamp16((xmbuf[i] * gain) >> 8);
    mix_down(a, xmbuf, count);
}

void kesh_mixer_callback_0(void *, uint8_t *out, int length)
{
    last_callback_len = length;
    inside_kesh_mixer_callback = 1;
    // With no device opened the requested format is 0 0: it counts as
    // 22050 Hz mono, so that offline renders work.
    const int32_t rate = kesh_state.requested_rate ? kesh_state.requested_rate : 22050;
    const int32_t channels = kesh_state.requested_channels ? kesh_state.requested_channels : 1;
    const int count = length / (2 * channels);
    // Only 22050 Hz mono is rendered, in blocks that fit the channel
    // buffers; anything else is silence.
    if (rate != 22050 || channels != 1 || count > KESH_MIX_MAX_SAMPLES) {
        std::memset(out, 0, (size_t)length);
        inside_kesh_mixer_callback = 0;
        return;
    }

    advanced_pattern = 0;
    const int32_t half_rate = audio_register(0);
    for (KeshMixChannel &ch : ms0) {
        std::memset(ch.out_buf, 0, sizeof ch.out_buf);
        if (half_rate & (1 << (ch.console_channel & 3))) {
            render_channel(&ch, count / 2 + 1);
            for (int i = count - 1; i >= 0; i--)
                ch.out_buf[i] = ch.out_buf[i >> 1];
        } else {
            render_channel(&ch, count);
        }
        overlay_sound_item(&ch, count);
    }
    if (advanced_pattern)
        kesh_state.patterns_played++;

    int n = 16;
    if (shared_load(cconfig.console_channel_mode)) {
        // An sfx on console channel k mutes the music of pattern column k.
        for (int k = 0; k < 4; k++)
            if (ms0[k].cur_sfx)
                std::memset(ms0[k + 4].out_buf, 0, (size_t)count * 2);
        n = 8;
    }
    for (int b = 2; b <= n; b *= 2)
        for (int c = 0; c < n; c += b)
            mix_down(ms0[c].out_buf, ms0[c + b / 2].out_buf, count);
    int16_t *mix = ms0[0].out_buf;

    const int32_t volume = shared_load(cconfig.sound_volume);
    if (volume != 256)
        for (int i = 0; i < count; i++)
            mix[i] = clamp16((mix[i] * volume) >> 8);
    mix_in_xm(mix, count);

    std::memcpy(out, mix, (size_t)count * 2);
    if (kesh_post_mix_func)
        kesh_post_mix_func((int16_t *)out, length / 2);
    kesh_audio_tap((const int16_t *)out, count);
    inside_kesh_mixer_callback = 0;
}
