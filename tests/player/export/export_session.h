// Whole exports in the test process: a player started over the data.pod
// beside the test program, and the text carts it exports.
#pragma once

#include <map>
#include <string>

class StartupRun;

// A player started in the test process (-x on carts/game.vt of a fresh
// per-user folder) over the data.pod beside the test program; the files
// are written into carts/ first.
class ExportSession {
public:
    explicit ExportSession(const std::map<std::string, std::string> &carts);
    ~ExportSession();
    std::string home;
    std::string carts;  // home + "/carts"
private:
    struct Parts;
    Parts *parts_;
};

// A text cart of the code, with sprite rows 0-15 of colour 7 when sprites
// is set.
std::string text_cart(const std::string &code, bool sprites = false);
