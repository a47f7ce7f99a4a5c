// A program left running in a child process, its standard output read
// through a pipe, for tests that signal it or wait for what it prints.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class RunningProgram {
public:
    // Starts argv (the emulator's words are put first) with the variables
    // of env ("NAME=value") added; standard error goes to /dev/null.
    RunningProgram(const std::vector<std::string> &argv, const std::vector<std::string> &env);
    // Kills the program when it still runs.
    ~RunningProgram();
    RunningProgram(const RunningProgram &) = delete;
    RunningProgram &operator=(const RunningProgram &) = delete;

    pid_t pid() const { return pid_; }
    // Reads until text has appeared in the output; false when the output
    // ends or seconds pass first.
    bool wait_for_output(const std::string &text, int seconds);
    // Reads the output to its end and waits for the program to end: its
    // status as a shell gives it (128 + the signal when one ended it), or
    // -1 when it still ran after seconds (it is then killed).
    int wait_for_exit(int seconds);
    // Everything read so far.
    const std::string &output() const { return output_; }
    // The signal that ended the program, 0 when it exited by itself.
    int killed_by() const { return killed_by_; }

private:
    // Reads what is there within ms milliseconds; false at the output's end.
    bool read_some(int ms);

    pid_t pid_ = -1;
    int out_ = -1;
    std::string output_;
    int killed_by_ = 0;
};
