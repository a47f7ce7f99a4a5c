// A program running in a child process.
#include "tests/support/running.h"

#include "tests/support/command.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until end, never negative, so the value can go straight to poll; 0 means the
// time is up.
int ms_left(Clock::time_point end)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? (int)left : 0;
}

}  // namespace

RunningProgram::RunningProgram(const std::vector<std::string> &argv,
                               const std::vector<std::string> &env)
{
    int fds[2];
    // When pipe fails nothing starts, and pid_ and out_ stay -1.
    if (pipe(fds) != 0)
        return;
    std::vector<std::string> args = emulator_argv();
    args.insert(args.end(), argv.begin(), argv.end());
    pid_ = fork();
    if (pid_ == 0) {
        // putenv keeps the pointer it is given; the child's copy of env lives until exec.
        for (const std::string &e : env)
            putenv(const_cast<char *>(e.c_str()));
        std::vector<char *> words;
        for (std::string &a : args)
            words.push_back(a.data());
        words.push_back(nullptr);
        // The child closes both pipe ends after the dup2, so only the program holds the write end.
        dup2(fds[1], 1);
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 2);
        close(fds[0]);
        close(fds[1]);
        // The test program may ignore or catch signals: the child starts clean.
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
            signal(sig, SIG_DFL);
        execvp(words[0], words.data());
        // 127 is what shells report for a command that cannot run; _exit skips the test process's
        // exit handlers and stdio flushing.
        _exit(127);
    }
    // The parent closes its write end; otherwise reads would never see the end of the output.
    close(fds[1]);
    out_ = fds[0];
}

RunningProgram::~RunningProgram()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0)
        close(out_);
}

// A poll timeout on an open pipe gives true, so callers loop on their own deadline. A zero-byte
// read or an error closes the pipe and gives false.
bool RunningProgram::read_some(int ms)
{
    pollfd p = {out_, POLLIN, 0};
    if (out_ < 0 || poll(&p, 1, ms) <= 0)
        return out_ >= 0;
    char chunk[4096];
    ssize_t n = read(out_, chunk, sizeof chunk);
    if (n <= 0) {
        close(out_);
        out_ = -1;
        return false;
    }
    output_.append(chunk, (size_t)n);
    return true;
}

bool RunningProgram::wait_for_output(const std::string &text, int seconds)
{
    Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    while (output_.find(text) == std::string::npos) {
        // When time runs out or the output ends, it checks once more, since the last read may have
        // brought the text.
        if (ms_left(end) == 0 || !read_some(ms_left(end)))
            return output_.find(text) != std::string::npos;
    }
    return true;
}

int RunningProgram::wait_for_exit(int seconds)
{
    Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    // The output is drained first, so a program blocked on a full pipe can finish. waitpid is then
    // polled every 10 ms until the same deadline.
    while (out_ >= 0 && ms_left(end) > 0)
        read_some(ms_left(end));
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_)
            break;
        if (done < 0 || ms_left(end) == 0)
            return -1;  // the destructor kills it
        usleep(10000);
    }
    pid_ = -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    killed_by_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // SIGTERM (15) gives 143. A status that is neither an exit nor a signal gives -1.
    return killed_by_ ? 128 + killed_by_ : -1;
}
