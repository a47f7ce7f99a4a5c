// The player started in a child process.
#include "tests/audio/player_child.h"

#include "tests/support/command.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

// Forks a child that points SDL at a dummy video driver, the given audio driver and the capture
// file, then runs the emulator command on the player with home and desktop set to the folder plus
// the options. The parent gets the pid returned by fork.
pid_t start_player(const std::string &folder, const std::string &driver,
                   const std::string &capture, const char *delay,
                   const std::vector<std::string> &options)
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", driver.c_str(), 1);
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    // A null delay unsets the variable, so none is inherited from the test's environment.
    if (delay)
        setenv("SDL_DISKAUDIODELAY", delay, 1);
    else
        unsetenv("SDL_DISKAUDIODELAY");
    std::vector<std::string> args = emulator_argv();
    for (const std::string &a : {std::string(VOLETA_PLAYER), std::string("-home"), folder,
                                 std::string("-desktop"), folder})
        args.push_back(a);
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    execvp(argv[0], argv.data());
    // This is reached only if execvp fails; _exit skips the forked copy's exit handlers.
    _exit(127);
}
