// The player's start-up run in the test process.
#include "tests/player/startup_run.h"

#include "cart/code_tabs.h"
#include "cart/state.h"
#include "console/print.h"
#include "console/state.h"
#include "editors/clipboard.h"
#include "editors/state.h"
#include "framework/kesh.h"
#include "framework/platform/video.h"
#include "framework/pod.h"
#include "player/state.h"
#include "player/voleta.h"
#include "record/cart.h"

#include <SDL.h>

StartupRun::StartupRun(const std::vector<std::string> &extra, const std::string &home)
    : home_(home)
{
    // Without a given home, a temporary folder is made and kept in tmp_, so it lasts as long as
    // the run.
    if (home_.empty())
        home_ = tmp_.emplace().path();
    args_ = {"voleta", "-home", home_, "-desktop", home_ + "/desktop"};
    args_.insert(args_.end(), extra.begin(), extra.end());
    // argv_ points into args_'s strings, so args_ must not change after this loop.
    for (std::string &a : args_)
        argv_.push_back(a.data());
    argv_.push_back(nullptr);
    // The framework's argument globals are set before start-up, and kesh_quit is cleared for each
    // new run.
    kesh_argc = (int)args_.size();
    kesh_argv = argv_.data();
    kesh_quit = 0;
    kesh_screen_mode = 1;
    kesh_main_init(kesh_argc, kesh_argv);
}

StartupRun::~StartupRun()
{
    // The exit sequence runs first, while start-up's state still stands. Only after it are SDL and
    // the start-up blocks freed.
    kesh_exit();
    SDL_Quit();
    // The window icon is interface item 6, freed with the pod below.
    window_icon_bmp = nullptr;
    kesh_destroy_pod(pcart.data_pod);
    kesh_destroy_voleta_cart(pcart.system_cart);
    kesh_destroy_pod(pcart.gui_pod);
    kesh_destroy_pod(font_pod);
    font_pod = nullptr;
    kesh_destroy_bitmap(pstate.composed_screen);
    kesh_destroy_bitmap(app.capture_frame);
    destroy_code_tabs();
    destroy_dbmp(peditor.map_dbmp);
    destroy_dbmp(peditor.sprite_dbmp);
    for (Dbmp *d : peditor.sfx_dbmp)
        destroy_dbmp(d);
    voleta_destroy_console_state();
    // The globals pointed into argv_, which goes with this object.
    kesh_argc = 0;
    kesh_argv = nullptr;
}

std::string StartupRun::log() const
{
    return read_file(home_ + "/log.txt");
}
