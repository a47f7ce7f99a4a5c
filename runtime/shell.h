// The console's shell commands as cart functions (runtime/api_shell.cpp):
// they act when no cart runs or in a headless run, and print on the
// console. Here: the player services they call.
#pragma once

// Services of the player that the shell commands call. The player sets
// them at start-up; a null entry (tools, console tests) does nothing.
struct VoletaShellServices {
    // Writes the demo carts of data.pod into "demos/" of the root folder,
    // with its console lines.
    void (*install_demo_carts)();
    // install_games' steps, in this order: the browser's favourites written
    // to favourites.txt (0, or 1 when not written), the preloaded forum carts
    // of data.pod written into the forum-cart cache and "games/" of the root
    // folder with their console lines, and favourites.txt read again.
    int (*save_vantry_favourites)();
    void (*install_preloaded_bbs_carts)();
    void (*reload_favourites)();
    // Starts a configuration of the keys.
    void (*keyconfig_init)();
};
extern VoletaShellServices shell_services;

// 1 when a shell command may act: no cart runs, or the run is headless.
bool shell_command_allowed();
