// The host's audio device behind a seam, and the audio lock.
#include "framework/platform/audio_device.h"

#include <SDL.h>

int kesh_sound_inited;
int kesh_audio_is_locked;
uint32_t kesh_audio_device;

namespace {

bool host_locked;  // the host's device lock is held by us

int sdl_start()
{
    return SDL_InitSubSystem(SDL_INIT_AUDIO);
}

uint32_t sdl_open(int rate, int channels, int samples, void (*callback)(void *, uint8_t *, int),
                  int *obtained_rate, int *obtained_channels)
{
    SDL_AudioSpec want, have;
    SDL_zero(want);
    want.freq = rate;
    want.format = AUDIO_S16LSB;
    want.channels = (Uint8)channels;
    want.samples = (Uint16)(samples < 1 ? 1 : samples > 32768 ? 32768 : samples);
    want.callback = callback;
    // No changes allowed: SDL converts, so the device runs at the format
    // asked for.
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id) {
        *obtained_rate = have.freq;
        *obtained_channels = have.channels;
    }
    return id;
}

void sdl_unpause(uint32_t id)
{
    SDL_PauseAudioDevice(id, 0);
}

void sdl_lock(uint32_t id)
{
    SDL_LockAudioDevice(id);
}

void sdl_unlock(uint32_t id)
{
    SDL_UnlockAudioDevice(id);
}

const KeshAudioHost sdl_audio_host = {
    sdl_start,  sdl_open,   SDL_GetError, sdl_unpause, sdl_lock, sdl_unlock, SDL_GetNumAudioDrivers,
    SDL_GetAudioDriver, SDL_GetCurrentAudioDriver};

}  // namespace

KeshAudioHost kesh_audio_host = sdl_audio_host;

void kesh_audio_host_use_sdl()
{
    kesh_audio_host = sdl_audio_host;
}

int kesh_sound_exit_plat()
{
    return 0;
}

void kesh_lock_audio_plat()
{
    if (kesh_audio_is_locked++ == 0 && kesh_audio_device) {
        kesh_audio_host.lock(kesh_audio_device);
        host_locked = true;
    }
}

void kesh_unlock_audio_plat()
{
    // An unlock without a lock is ignored: the depth never goes below 0.
    if (kesh_audio_is_locked == 0)
        return;
    if (--kesh_audio_is_locked == 0 && host_locked) {
        kesh_audio_host.unlock(kesh_audio_device);
        host_locked = false;
    }
}

void kesh_lock_audio()
{
    kesh_lock_audio_plat();
}

void kesh_unlock_audio()
{
    kesh_unlock_audio_plat();
}
