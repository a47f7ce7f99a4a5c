// The player started in a child process, as the audio end-to-end tests run
// it.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Starts the player with SDL's dummy video and the audio driver (the disk
// driver writing to capture), -home and -desktop at folder, then options;
// its output is discarded. delay sets SDL_DISKAUDIODELAY; null leaves the
// disk driver's real-time pace. Returns the child's pid.
pid_t start_player(const std::string &folder, const std::string &driver,
                   const std::string &capture, const char *delay,
                   const std::vector<std::string> &options = {});
