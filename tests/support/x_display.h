// An X server of the test's own (Xvfb) and a keyboard that types into it
// through the XTest extension, for runs of the player in a real window.
// Both load nothing at build time: Xvfb is a program found on PATH, and
// the X libraries are opened by name when a keyboard is made.
#pragma once

#include <string>
#include <sys/types.h>

class XDisplay {
public:
    // Starts Xvfb on a free display with a 24-bit screen of w x h.
    explicit XDisplay(int w = 640, int h = 480);
    // Stops the server.
    ~XDisplay();
    XDisplay(const XDisplay &) = delete;
    XDisplay &operator=(const XDisplay &) = delete;

    // True when the server runs; name() is then its display, e.g. ":3".
    bool running() const { return !name_.empty(); }
    const std::string &name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// True when a program of that name is on PATH.
bool program_on_path(const char *name);

class XKeyboard {
public:
    // Connects to the display; ready() is false when the X libraries or
    // the server cannot be reached.
    explicit XKeyboard(const std::string &display);
    ~XKeyboard();
    XKeyboard(const XKeyboard &) = delete;
    XKeyboard &operator=(const XKeyboard &) = delete;

    bool ready() const { return display_ != nullptr; }
    // Moves the pointer to (x, y) of the screen: keys go to the window
    // under it while no window has the focus.
    void move_pointer(int x, int y);
    // Presses or releases the key of an X key name ("z", "Left"...), and
    // hands the event to the server at once.
    void key(const char *name, bool down);

private:
    void *x11_ = nullptr, *xtst_ = nullptr;
    void *display_ = nullptr;
};
