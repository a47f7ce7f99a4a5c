// Opening the host's audio device for the framework's mixer.
#include "framework/platform/audio_device.h"

#include "framework/disk.h"
#include "framework/kesh.h"

#include <cstdio>

int kesh_sound_init_plat(int rate, int channels, void (*mix)(void *, uint8_t *, int))
{
    const int samples = cconfig.mix_buffer_size;
    if (samples == 0)
        return 0;
    // The device stays open until the process ends: a second start-up (a
    // restart) keeps it rather than mixing the channels twice.
    if (kesh_audio_device)
        return 0;
    const KeshAudioHost &host = kesh_audio_host;
    int failed = host.start();
    kesh_debug("kesh_sound_init\n");
    if (!failed) {
        kesh_debug("SDL_INIT_AUDIO ok\n");
        int got_rate = 0, got_channels = 0;
        uint32_t id = host.open(rate, channels, samples, mix, &got_rate, &got_channels);
        if (!id) {
            kesh_debug("SDL_OpenAudio failed\n");
            const char *error = host.error();
            kesh_debugf(" %s\n", error ? error : "");
        } else {
            kesh_debug("SDL_OpenAudio ok\n");
            kesh_audio_device = id;
            kesh_state.obtained_rate = got_rate ? got_rate : rate;
            kesh_state.obtained_channels = got_channels ? got_channels : channels;
            kesh_debugf(" freq:%d\n channels:%d\n", kesh_state.obtained_rate,
                        kesh_state.obtained_channels);
            host.unpause(id);
            kesh_sound_inited = 1;
        }
    }
    // A host without sound plays on silently; the terminal is told once.
    if (!kesh_sound_inited)
        std::fprintf(stderr, "no sound device found: playing silently\n");
    int n = host.num_drivers();
    if (n > 0) {
        kesh_debug("Built-in audio drivers:");
        for (int i = 0; i < n; i++) {
            const char *name = host.driver_name(i);
            kesh_debugf(" %d %s", i, name ? name : "");
        }
        kesh_debug("\n");
    } else {
        kesh_debug("No built-in audio drivers\n");
    }
    const char *current = host.current_driver();
    kesh_debugf("Current audio driver: %s\n", current ? current : "");
    return 0;
}
