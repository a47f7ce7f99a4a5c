// The player's start-up run in the test process, on SDL's dummy drivers,
// with a fresh per-user folder.
#pragma once

#include "tests/support/temp_folder.h"

#include <optional>
#include <string>
#include <vector>

// kesh_main_init over "voleta -home HOME -desktop HOME/desktop" and the
// extra arguments, HOME a fresh temporary folder unless one is given. At
// destruction: the exit sequence, then what start-up made is freed.
class StartupRun {
public:
    explicit StartupRun(const std::vector<std::string> &extra = {},
                        const std::string &home = "");
    ~StartupRun();
    StartupRun(const StartupRun &) = delete;
    StartupRun &operator=(const StartupRun &) = delete;

    const std::string &home() const { return home_; }
    // The log's text so far.
    std::string log() const;

private:
    std::optional<TempFolder> tmp_;
    std::string home_;
    std::vector<std::string> args_;
    std::vector<char *> argv_;
};
