// A player started in the test process for the exporter's whole runs.
#include "tests/player/export/export_session.h"

#include <filesystem>

#include "tests/player/startup_run.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;


// Holds the session's temporary folder and the player started in it. They are kept behind a
// pointer so the header needs neither type.
struct ExportSession::Parts {
    TempFolder tmp;
    StartupRun *run = nullptr;
};

ExportSession::ExportSession(const std::map<std::string, std::string> &files)
    : parts_(new Parts)
{
    home = parts_->tmp.path();
    carts = home + "/carts";
    fs::create_directories(carts);
    for (const auto &[name, bytes] : files) {
        // Names may hold folders, so each file's parent is made first.
        fs::create_directories(fs::path(carts + "/" + name).parent_path());
        write_file(carts + "/" + name, bytes);
    }
    // Started only after every cart is written, because the player opens carts/game.vt with -x at
    // once.
    parts_->run = new StartupRun({"-x", carts + "/game.vt"}, home);
}

ExportSession::~ExportSession()
{
    // The player is deleted before Parts, and so before its TempFolder, while the folder it runs
    // in still exists.
    delete parts_->run;
    delete parts_;
}

std::string text_cart(const std::string &code, bool sprites)
{
    // A fixed header, then the code under __lua__. With sprites set, 16 rows of 128 colour-7
    // characters follow under __gfx__.
    std::string text = "voleta cartridge // https://voleta.example\nversion 42\n__lua__\n" + code + "\n";
    if (sprites) {
        text += "__gfx__\n";
        for (int i = 0; i < 16; i++)
            text += std::string(128, '7') + "\n";
    }
    return text;
}
