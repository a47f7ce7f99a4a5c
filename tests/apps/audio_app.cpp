// A test application of the live sound path.
//
//   audio_app -sfx K -samples N [framework options]
//
// Opens the sound device as the player does (22050 Hz mono, console channel
// mode), starts built-in fixture sfx K on channel 0 and quits once the
// device has taken N samples since then, counted by the post-mix hook. Prints the
// count at the end, or a line saying that no device opened (and quits).
#include "audio/audio.h"
#include "audio/control.h"
#include "framework/disk.h"
#include "framework/kesh.h"
#include "framework/platform/audio_device.h"
#include "framework/platform/video.h"
#include "record/cart.h"
#include "tests/support/sfx_fixtures.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

int fixture;
long long samples_wanted;
std::atomic<long long> delivered;
long long before_sfx;
VoletaSfx sfx;

void count_samples(int16_t *, int count)
{
    delivered += count;
}

void kesh_main_init(int argc, char **argv)
{
    for (int i = 1; i + 1 < argc; i++) {
        if (std::strcmp(argv[i], "-sfx") == 0)
            std::sscanf(argv[i + 1], "%d", &fixture);
        else if (std::strcmp(argv[i], "-samples") == 0)
            std::sscanf(argv[i + 1], "%lld", &samples_wanted);
    }
    kesh_set_application_title("audio_app");
    kesh_init();
    kesh_set_screen(128, 128, 8, 0x100);
    sfx_fixture(fixture, &sfx);
    kesh_set_post_mix_func(count_samples);
    // Set before the device starts: the mixer's thread reads it.
    cconfig.console_channel_mode = 1;
    kesh_sound_init(22050, 1);
    // Counted from the start of the sfx: the device may have played silence
    // for a while before it.
    kesh_lock_audio();
    kesh_play_sfx_ex(&sfx, 0, 0, nullptr, 0);
    before_sfx = delivered.exchange(0);
    kesh_unlock_audio();
}

void kesh_main_update()
{
    if (!kesh_sound_inited) {
        std::printf("audio_app: no sound device\n");
        kesh_quit = 1;
    } else if (delivered >= samples_wanted) {
        kesh_quit = 1;
    }
}

void kesh_main_draw()
{
}

void kesh_main_exit()
{
    kesh_lock_audio();
    kesh_set_post_mix_func(nullptr);
    kesh_unlock_audio();
    std::printf("audio_app: %lld samples before the sfx, %lld after\n", before_sfx,
                delivered.load());
    kesh_exit();
}

}  // namespace

int main(int argc, char **argv)
{
    kesh_app = {kesh_main_init, kesh_main_update, kesh_main_draw, kesh_main_exit};
    return kesh_main(argc, argv);
}
