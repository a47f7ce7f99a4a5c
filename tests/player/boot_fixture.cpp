// The boot sequence on a player started in the test process.
#include "tests/player/boot_fixture.h"

#include <cstring>

#include "cart/image.h"
#include "cart/state.h"
#include "cart/text.h"
#include "console/console_print.h"
#include "console/state.h"
#include "framework/kesh.h"
#include "framework/mem.h"
#include "framework/platform/video.h"
#include "framework/pod.h"
#include "player/state.h"
#include "player/update.h"
#include "record/cart.h"
#include "tests/player/frame_fixture.h"

// Filled by observe in print order; observed clears it as each Booted is built.
std::vector<std::pair<std::string, int>> boot_printed;

namespace {

void observe(const char *text, int colour)
{
    boot_printed.emplace_back(text, colour);
}

// Start-up prints through the observer from the first line of the boot.
const std::vector<std::string> &observed(const std::vector<std::string> &options)
{
    // Runs inside the initialiser of run, so this reset and the observer take effect before
    // StartupRun's constructor; the options pass through unchanged.
    fresh_frame_state();
    boot_printed.clear();
    voleta_print_observer = observe;
    return options;
}

}  // namespace

std::string cart_image_of(const std::string &code)
{
    VoletaCart *cart = kesh_create_voleta_cart();
    // snprintf cuts code longer than CART_CODE_SIZE - 1 and always terminates it.
    std::snprintf(cart->code, CART_CODE_SIZE, "%s", code.c_str());
    // The image starts as CART_IMAGE_SIZE zero bytes for the save to fill.
    std::string image(CART_IMAGE_SIZE, '\0');
    save_voleta_cart_32k(cart, (uint8_t *)image.data());
    kesh_destroy_voleta_cart(cart);
    return image;
}

std::string text_cart_of(const std::string &code)
{
    return std::string(VOLETA_CART_HEADER) + "\nversion 42\n__lua__\n" + code + "\n";
}

KeshStream *file_item_of(const std::string &name, const std::string &bytes)
{
    KeshStream *s = kesh_create_buffer((int)bytes.size());
    kesh_fwrite(bytes.data(), 1, (int)bytes.size(), s);
    // Rewound after the write so a reader starts at the first byte.
    s->pos = 0;
    std::snprintf(s->name, sizeof s->name, "%s", name.c_str());
    return s;
}

Booted::Booted(const std::vector<std::string> &options, const std::string &home)
    : run(observed(options), home)
{
    // The scripted clock starts at 1000 and frame() adds 34 per update.
    host.time = 1000;
}

Booted::~Booted()
{
    voleta_print_observer = nullptr;
}

void Booted::frame()
{
    host.time += 34;
    // Cleared before each update; an update that sets it skips that frame's draw.
    skip_frame = 0;
    kesh_main_update();
    if (!skip_frame)
        kesh_main_draw();
    // Counts every update, drawn or not; run_to stops at 1000 of them even if boot frame f never
    // runs.
    updates++;
}

void Booted::run_to(int f)
{
    while (app.boot_frame <= f && updates < 1000)
        frame();
}

bool Booted::run_until_cart_runs(int limit)
{
    // Stops at limit updates, so a boot that never runs a cart returns false instead of looping.
    for (int i = 0; i < limit && pstate.machine_mode != MACHINE_RUNNING; i++)
        frame();
    return pstate.machine_mode == MACHINE_RUNNING;
}

void Booted::add_item(const std::string &name, const std::string &bytes)
{
    cpod_add_item(pcart.data_pod, KESH_ITEM_FILE, file_item_of(name, bytes));
}

bool Booted::printed(const std::string &line, int colour) const
{
    // Both the text and the colour must match one printed line exactly.
    for (const auto &p : boot_printed)
        if (p.first == line && p.second == colour)
            return true;
    return false;
}
