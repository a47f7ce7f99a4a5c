// The present of an 8-bit back page, timed against plain SDL showing a
// ready 32-bit frame of the same size in the same window, measured in the
// same run, on the renderer path and on the software path.
//
//   present_bench [rounds]
//
// Run it with SDL_VIDEODRIVER=dummy (as set here when unset). Prints each
// ratio (ours / yardstick, best of the rounds) with its target and exits 1
// when any ratio is over its target.
#include "bench/verdict.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/kesh.h"
#include "framework/platform/video.h"
#include "framework/platform/video_sdl.h"
#include "tests/support/temp_folder.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Result {
    std::string name;
    double target;
    double ratio;
};

std::vector<Result> results;

// Starts the framework with a window of window_w x window_h for an 8-bit
// page of page_w x page_h filled with every index.
void start(TempFolder &home, bool software, int window_w, int window_h, int page_w, int page_h)
{
    static std::vector<std::string> args;
    static std::vector<char *> argv;
    args = {"present_bench", "-home", home.path(), "-windowed", "1", "-software_blit",
            software ? "1" : "0"};
    argv.clear();
    for (std::string &a : args)
        argv.push_back(a.data());
    kesh_argc = (int)argv.size();
    kesh_argv = argv.data();
    kesh_init();
    kesh_set_window_size(window_w, window_h);
    kesh_set_screen(page_w, page_h, 8, 0x100);
    for (int i = 0; i < page_w * page_h; i++)
        kesh_back_page->pixels[i] = (uint8_t)(i * 7 + i / page_w);
}

void stop()
{
    kesh_exit();
    SDL_Quit();
}

void measure(bool software, int window_w, int window_h, int page_w, int page_h, int rounds)
{
    TempFolder home;
    start(home, software, window_w, window_h, page_w, page_h);
    // The yardstick's frame: the same size, already 32-bit.
    std::vector<uint32_t> frame((size_t)page_w * page_h);
    for (size_t i = 0; i < frame.size(); i++)
        frame[i] = 0xFF000000u | (uint32_t)(i * 2654435761u >> 8);
    SDL_Rect r;
    get_dest_rect(&r.x, &r.y, &r.w, &r.h);

    SDL_Texture *texture = nullptr;
    SDL_Surface *surface = nullptr;
    if (software)
        surface = SDL_CreateRGBSurfaceWithFormatFrom(frame.data(), page_w, page_h, 32, page_w * 4,
                                                     SDL_PIXELFORMAT_ARGB8888);
    else
        texture = SDL_CreateTexture(sdl_renderer, SDL_PIXELFORMAT_ARGB8888,
                                    SDL_TEXTUREACCESS_STREAMING, page_w, page_h);
    auto ours = [] { kesh_blit_back_page(); };
    auto yardstick = [&] {
        if (software) {
            SDL_Surface *target = SDL_GetWindowSurface(sdl_window);
            SDL_FillRect(target, nullptr, 0);
            SDL_BlitScaled(surface, nullptr, target, &r);
            SDL_UpdateWindowSurface(sdl_window);
        } else {
            SDL_UpdateTexture(texture, nullptr, frame.data(), page_w * 4);
            SDL_RenderClear(sdl_renderer);
            SDL_RenderCopy(sdl_renderer, texture, nullptr, &r);
            SDL_RenderPresent(sdl_renderer);
        }
    };
    // About a quarter second a round for each side.
    ours();
    yardstick();
    double once = seconds(3, yardstick) / 3;
    int repeats = std::max(3, (int)(0.25 / std::max(once, 1e-6)));
    BenchBest best = bench_best_seconds(rounds, repeats, ours, yardstick);
    char name[96];
    std::snprintf(name, sizeof name, "%s %dx%d page into %dx%d", software ? "software" : "renderer",
                  page_w, page_h, window_w, window_h);
    std::printf("%-44s %9.1f us, yardstick %9.1f us\n", name, best.ours / repeats * 1e6,
                best.yardstick / repeats * 1e6);
    results.push_back({name, software ? 1.5 : 1.2, best.ratio()});
    if (texture)
        SDL_DestroyTexture(texture);
    if (surface)
        SDL_FreeSurface(surface);
    stop();
}

}  // namespace

int main(int argc, char **argv)
{
    int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    if (rounds < 1)
        rounds = 1;
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const int pages[2] = {128, 1024};
    const int windows[2][2] = {{640, 540}, {1920, 1080}};
    for (bool software : {false, true})
        for (int page : pages)
            for (const auto &w : windows)
                measure(software, w[0], w[1], page, page, rounds);
    BenchVerdicts verdicts;
    std::printf("\n");
    for (const Result &r : results)
        std::printf("%-44s %5.2fx (target %.1fx) %s\n", r.name.c_str(), r.ratio, r.target,
                    verdicts.at_most(r.ratio, r.target));
    return verdicts.status();
}
