// Xvfb started as a child, and XTest events through libX11 and libXtst
// opened with dlopen (their headers need not be installed).
#include "tests/support/x_display.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// Splits PATH on ':' and tests each entry joined with "/" and the name for execute permission.
// Empty entries (a leading, trailing or doubled colon) are skipped by the end > start test rather
// than taken as the current directory. An unset PATH becomes one empty entry and gives false.
bool program_on_path(const char *name)
{
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    size_t start = 0;
    // The test is <= so the entry after the last colon is visited. For "/bin:/usr/bin" the entries
    // are 0..4 and 5..13, and start then becomes 14, which ends the loop.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string file = dirs.substr(start, end - start) + "/" + name;
        if (end > start && access(file.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// name_ stays empty, so running() is false, when Xvfb is not on PATH, pipe or fork fails, or the
// server closes the pipe before writing a number. pid_ stays -1 unless fork succeeds.
XDisplay::XDisplay(int w, int h)
{
    if (!program_on_path("Xvfb"))
        return;
    int fds[2];
    if (pipe(fds) != 0)
        return;
    std::string screen = std::to_string(w) + "x" + std::to_string(h) + "x24";
    // The child inherits fds[1] under the same number, so this decimal string names the pipe's
    // write end to Xvfb's -displayfd.
    std::string fd = std::to_string(fds[1]);
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        // Xvfb's own messages are sent to /dev/null. If freopen fails the child goes on with
        // stderr unchanged.
        if (std::FILE *null = std::freopen("/dev/null", "w", stderr))
            (void)null;
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", (char *)nullptr);
        // Reached only when execlp fails. _exit skips the atexit handlers and the stdio buffers
        // copied from the parent.
        _exit(127);
    }
    // The parent closes its write end so the read below ends at end of file when the server exits
    // without writing.
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        return;
    }
    // The server writes its display number once it accepts clients.
    std::string number;
    char c;
    // Reads one byte at a time up to a newline or end of file. "3\n" gives ":3". End of file with
    // no digits leaves name_ empty while pid_ still holds the child, which the destructor then
    // stops.
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (!number.empty())
        name_ = ":" + number;
}

XDisplay::~XDisplay()
{
    // pid_ is -1 when fork was never reached or failed.
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    int status;
    // Blocks until the server has exited, so the child is reaped rather than left behind.
    waitpid(pid_, &status, 0);
}

namespace {

// The few Xlib and XTest entry points used, with their C signatures.
using OpenDisplay = void *(*)(const char *);
using CloseDisplay = int (*)(void *);
using Flush = int (*)(void *);
using StringToKeysym = unsigned long (*)(const char *);
using KeysymToKeycode = unsigned char (*)(void *, unsigned long);
using FakeKeyEvent = int (*)(void *, unsigned int, int, unsigned long);
using FakeMotionEvent = int (*)(void *, int, int, int, unsigned long);

template <class F>
F symbol(void *library, const char *name)
{
    // A library that failed to open gives a null function instead of being passed to dlsym.
    return library ? (F)dlsym(library, name) : nullptr;
}

}  // namespace

XKeyboard::XKeyboard(const std::string &display)
{
    // RTLD_NOW binds every symbol when the library loads, so a library that cannot be fully
    // resolved fails here and leaves the handle null.
    x11_ = dlopen("libX11.so.6", RTLD_NOW);
    xtst_ = dlopen("libXtst.so.6", RTLD_NOW);
    auto open = symbol<OpenDisplay>(x11_, "XOpenDisplay");
    // The display is opened only when XOpenDisplay and XTestFakeKeyEvent both resolve, so ready()
    // being true means both libraries loaded.
    if (open && symbol<FakeKeyEvent>(xtst_, "XTestFakeKeyEvent"))
        display_ = open(display.c_str());
}

XKeyboard::~XKeyboard()
{
    // The connection is closed through libX11 before either library is unloaded.
    if (display_)
        symbol<CloseDisplay>(x11_, "XCloseDisplay")(display_);
    if (xtst_)
        dlclose(xtst_);
    if (x11_)
        dlclose(x11_);
}

void XKeyboard::move_pointer(int x, int y)
{
    if (!display_)
        return;
    // For XTest, screen -1 means the current screen, and a delay of 0 means no delay.
    symbol<FakeMotionEvent>(xtst_, "XTestFakeMotionEvent")(display_, -1, x, y, 0);
    // Without the flush the request could wait in Xlib's output buffer until some later call.
    symbol<Flush>(x11_, "XFlush")(display_);
}

void XKeyboard::key(const char *name, bool down)
{
    if (!display_)
        return;
    // Xlib gives NoSymbol for a name it does not know, and keycode 0 for a keysym the server's
    // keymap does not hold.
    unsigned long keysym = symbol<StringToKeysym>(x11_, "XStringToKeysym")(name);
    unsigned code = symbol<KeysymToKeycode>(x11_, "XKeysymToKeycode")(display_, keysym);
    // 1 presses and 0 releases; the last argument is a delay of 0.
    symbol<FakeKeyEvent>(xtst_, "XTestFakeKeyEvent")(display_, code, down ? 1 : 0, 0);
    symbol<Flush>(x11_, "XFlush")(display_);
}
