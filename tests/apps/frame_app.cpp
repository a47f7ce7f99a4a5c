// A headless application for tests of the framework's skeleton.
//
//   frame_app -frames N [-skip K] [framework options]
//
// Runs N frames (skipping the draw of every K-th) and logs how many updates
// and draws it saw. Its config hooks log every config.txt line handed to
// the application and append one line of its own.
#include "framework/disk.h"
#include "framework/kesh.h"
#include "framework/platform/video.h"

#include <cstdio>
#include <cstring>

namespace {

int frames_wanted;
int skip_every;
int updates, draws;

int load_config_line(const char *line)
{
    kesh_debugf("frame_app config: %s\n", line);
    return 0;
}

int save_config_lines(KeshStream *s)
{
    kesh_fprintf_1s(s, "%s\n", "frame_app_key 1");
    return 0;
}

}  // namespace

void kesh_main_init(int argc, char **argv)
{
    for (int i = 1; i + 1 < argc; i++) {
        if (std::strcmp(argv[i], "-frames") == 0)
            std::sscanf(argv[i + 1], "%d", &frames_wanted);
        else if (std::strcmp(argv[i], "-skip") == 0)
            std::sscanf(argv[i + 1], "%d", &skip_every);
    }
    kesh_set_load_config_func(load_config_line);
    kesh_set_save_config_func(save_config_lines);
    kesh_set_application_title("frame_app");
    kesh_init();
    kesh_set_screen(128, 128, 8, 0x100);
}

void kesh_main_update()
{
    updates++;
    if (skip_every > 0 && updates % skip_every == 0)
        kesh_skip_frame();
    if (updates >= frames_wanted)
        kesh_quit = 1;
}

void kesh_main_draw()
{
    draws++;
}

void kesh_main_exit()
{
    kesh_debugf("frame_app: %d updates, %d draws\n", updates, draws);
    kesh_exit();
}

int main(int argc, char **argv)
{
    return kesh_main(argc, argv);
}
