// Programs run as a shell would, for tests of whole programs.
#pragma once

#include <string>

struct CommandRun {
    int status;          // exit status, -1 when it did not exit normally
    std::string output;  // standard output
};

// Runs the command line through the shell and collects its output.
CommandRun run_command(const std::string &command);
// The text as one shell word, in single quotes.
std::string shell_arg(const std::string &text);
