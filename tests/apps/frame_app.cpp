// A test application of the framework's skeleton and window.
//
//   frame_app -frames N [-skip K] [-palette FILE] [-shot FILE.png]
//             [-hold FILE] [-throw WHERE:WHAT] [framework options]
//
// Runs N frames (skipping the draw of every K-th) of a 128 x 128 page that
// shows the 32 console colours as bars: 0-15 in the top half, 128-143 in
// the bottom half, 8 pixels each. -palette installs a palette source as the
// framework palette; -shot writes the last presented frame as a PNG. Logs
// how many updates and draws it saw. Its config hooks log every config.txt
// line handed to the application and append one line of its own. -hold
// starts an atomic write of FILE in the first update, prints "holding" and
// never returns from that update: a frame held as by a collection that
// does not end. -throw makes one callback (init, update, draw or exit)
// throw an exception (bad_alloc, length_error or runtime_error) that
// nothing below the framework's frame loop catches.
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/image.h"
#include "framework/kesh.h"
#include "framework/palette_source.h"
#include "framework/platform/video.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

int frames_wanted;
int skip_every;
int updates, draws;
const char *palette_path;
const char *shot_path;
const char *hold_path;
std::string throw_where, throw_what;

// Throws what -throw asked for when the callback is the one it named.
void throw_in(const char *callback)
{
    if (throw_where != callback)
        return;
    if (throw_what == "bad_alloc")
        throw std::bad_alloc();
    if (throw_what == "length_error")
        throw std::length_error("frame_app length");
    throw std::runtime_error("frame_app " + throw_what);
}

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

void draw_bars(KeshBitmap *page)
{
    for (int i = 0; i < 16; i++) {
        kesh_rectfill(page, i * 8, 0, i * 8 + 7, 63, (uint32_t)i);
        kesh_rectfill(page, i * 8, 64, i * 8 + 7, 127, (uint32_t)(128 + i));
    }
}

void write_shot()
{
    KeshBitmap *shot = kesh_capture_window();
    int result = shot ? kesh_save_png(shot_path, shot) : 1;
    kesh_destroy_bitmap(shot);
    if (result)
        std::printf("frame_app: no shot written to %s\n", shot_path);
}

void kesh_main_init(int argc, char **argv)
{
    for (int i = 1; i + 1 < argc; i++) {
        if (std::strcmp(argv[i], "-frames") == 0)
            std::sscanf(argv[i + 1], "%d", &frames_wanted);
        else if (std::strcmp(argv[i], "-skip") == 0)
            std::sscanf(argv[i + 1], "%d", &skip_every);
        else if (std::strcmp(argv[i], "-palette") == 0)
            palette_path = argv[i + 1];
        else if (std::strcmp(argv[i], "-shot") == 0)
            shot_path = argv[i + 1];
        else if (std::strcmp(argv[i], "-hold") == 0)
            hold_path = argv[i + 1];
        else if (std::strcmp(argv[i], "-throw") == 0) {
            std::string arg = argv[i + 1];
            size_t colon = arg.find(':');
            throw_where = arg.substr(0, colon);
            throw_what = colon == std::string::npos ? "" : arg.substr(colon + 1);
        }
    }
    kesh_set_load_config_func(load_config_line);
    kesh_set_save_config_func(save_config_lines);
    kesh_set_application_title("frame_app");
    kesh_init();
    kesh_set_screen(128, 128, 8, 0x100);
    if (palette_path) {
        KeshPalette palette;
        int line = 0;
        if (kesh_read_palette_source(palette_path, &palette, &line)) {
            std::printf("frame_app: cannot read the palette %s (line %d)\n", palette_path, line);
            kesh_exit();
            std::exit(1);
        }
        kesh_set_palette(&palette);
    }
    throw_in("init");
}

void hold_frame()
{
    KeshStream *s = kesh_fopen_atomic(hold_path);
    if (!s || kesh_fwrite("unfinished", 1, 10, s) != 10 || std::fflush(s->file) != 0)
        std::printf("frame_app: cannot start writing %s\n", hold_path);
    std::printf("holding\n");
    std::fflush(stdout);
    for (;;)
        pause();
}

void kesh_main_update()
{
    if (hold_path)
        hold_frame();
    throw_in("update");
    updates++;
    if (skip_every > 0 && updates % skip_every == 0)
        kesh_skip_frame();
    if (updates >= frames_wanted)
        kesh_quit = 1;
}

void kesh_main_draw()
{
    throw_in("draw");
    draws++;
    draw_bars(kesh_back_page);
}

void kesh_main_exit()
{
    kesh_debugf("frame_app: %d updates, %d draws\n", updates, draws);
    if (shot_path)
        write_shot();
    throw_in("exit");
    kesh_exit();
}

}  // namespace

int main(int argc, char **argv)
{
    kesh_app = {kesh_main_init, kesh_main_update, kesh_main_draw, kesh_main_exit};
    return kesh_main(argc, argv);
}
