// The boot sequence on a player started in the test process: one logical
// frame per update on a scripted clock, the console's lines as printed, and
// carts added to data.pod as items 3 and up.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "framework/disk.h"
#include "tests/platform/framework_run.h"
#include "tests/player/startup_run.h"

struct VoletaCart;

// The console's lines since the last boot started, with their colours.
extern std::vector<std::pair<std::string, int>> boot_printed;

// The 32 KiB image of a cart whose code is the text.
std::string cart_image_of(const std::string &code);
// A text cart file holding the code.
std::string text_cart_of(const std::string &code);
// A file item of the bytes under the name.
KeshStream *file_item_of(const std::string &name, const std::string &bytes);

class Booted {
public:
    explicit Booted(const std::vector<std::string> &options = {"-windowed", "1"},
                    const std::string &home = "");
    ~Booted();

    // One update on a clock 34 ms later: exactly one logical frame.
    void frame();
    // Updates until boot frame f has run.
    void run_to(int f);
    // Updates until a cart runs (machine_mode 1); false when none does
    // within the updates given.
    bool run_until_cart_runs(int updates = 200);
    // Adds a file item to data.pod as its next item.
    void add_item(const std::string &name, const std::string &bytes);
    // Whether the console printed the line.
    bool printed(const std::string &line, int colour = 6) const;

    FakeHost host;
    StartupRun run;
    int updates = 0;
};
