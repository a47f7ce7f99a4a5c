// Tracker-music items: a module loaded into an item and played through the
// mixer's tracker playback state, under the music fade.
#include "audio/audio.h"

#include "audio/control.h"
#include "audio/mixer.h"
#include "framework/extras/xm_module.h"
#include "framework/extras/xm_player.h"
#include "framework/mem.h"

#include <algorithm>

namespace {

// The mixer reaches the tracker code only through this function: cmusic_play stores it in
// kesh_music_render, and each call renders count samples from the shared playback state ps0.
void render(int16_t *out, int count)
{
    kesh_mix_xm_chunk(&ps0, out, count);
}

// Frees the item's module; when the item plays, the playback state stops
// first and lets go of the module.
void drop_module(KeshMusic *music)
{
    // Only the current item can be the one ps0 plays from. Playback is turned off and the pointer
    // cleared under the audio lock before the module is destroyed, so the audio thread never
    // renders from freed memory.
    if (music == kesh_current_music) {
        kesh_lock_audio();
        ps0.active = 0;
        if (ps0.module == music->module)
            ps0.module = nullptr;
        kesh_unlock_audio();
    }
    kesh_destroy_xm(music->module);
    kesh_free(music->module);
    music->module = nullptr;
}

}  // namespace

KeshMusic *kesh_create_music()
{
    return (KeshMusic *)kesh_malloc(sizeof(KeshMusic));
}

void kesh_destroy_music(KeshMusic *music)
{
    if (!music)
        return;
    drop_module(music);
    // drop_module has already stopped playback; clearing the pointer keeps kesh_get_current_music
    // from returning a freed item.
    if (music == kesh_current_music)
        kesh_current_music = nullptr;
    kesh_free(music);
}

int cmusic_load(KeshMusic *music, const char *path)
{
    if (!music)
        return 1;
    // The old module is freed before loading, so a failed load leaves the item with no module and
    // returns 1.
    drop_module(music);
    music->module = kesh_load_xm(path);
    return music->module ? 0 : 1;
}

int cmusic_load_from_file(KeshMusic *music, KeshStream *stream)
{
    if (!music || !stream)
        return 1;
    drop_module(music);
    music->module = kesh_load_xm_from_file(stream);
    return music->module ? 0 : 1;
}

void cmusic_play(KeshMusic *music, int fade_ms, int order, int flag)
{
    if (!music || !music->module)
        return;
    kesh_lock_audio();
    kesh_music_render = render;
    ps0.active = 0;
    kesh_mix_xm_init(music->module, &ps0, 22050);
    // Example: with a song_length of 10, order 15 becomes 9. With a song_length of 0 the upper
    // bound is max(-1, 0) = 0, so playback starts at order 0.
    ps0.order_pos = std::clamp(order, 0, std::max(music->module->song_length - 1, 0));
    ps0.loop = flag;
    // The fade runs from the current fade volume up to 0x10000 over fade_ms, timed from the
    // mixer's clock. kesh_update_music_fading applies its first value before playback resumes.
    fade0 = shared_load(fade_vol);
    fade1 = 0x10000;
    fade_len = fade_ms;
    fade_start_t = kesh_mixer_clock();
    kesh_update_music_fading();
    kesh_current_music = music;
    ps0.active = 1;
    kesh_unlock_audio();
}

void disable_music(KeshMusic *music)
{
    // A null item stops whatever plays. An item that is not the current one changes nothing.
    if (music && music != kesh_current_music)
        return;
    kesh_lock_audio();
    ps0.active = 0;
    ps0.module = nullptr;
    kesh_unlock_audio();
}

KeshMusic *kesh_get_current_music()
{
    return kesh_current_music;
}
