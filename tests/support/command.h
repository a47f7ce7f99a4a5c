// Programs run as a shell would, for tests of whole programs.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct CommandRun {
    int status;          // exit status, -1 when it did not exit normally
    std::string output;  // standard output
};

// Runs the command line through the shell and collects its output.
CommandRun run_command(const std::string &command);
// The text as one shell word, in single quotes.
std::string shell_arg(const std::string &text);

// The command our own programs run under: the cross build's emulator
// (qemu-user) as arguments, none natively. Tests that start one of our
// programs put it before the program; test scripts find it in the
// environment as VOLETA_EMULATOR.
std::vector<std::string> emulator_argv();
// Shell words that start our program PATH: the emulator, then PATH quoted.
std::string program_words(const std::string &path);
// Why a child of the test cannot run under a lowered address-space limit
// here, or null when it can: the sanitizers reserve far more address space
// than any limit that would still let it run, and under an emulator the
// limit is the emulator's.
const char *address_space_limit_unusable();
// The address space the process holds, in bytes; and its limit lowered
// (for a child of the test) to bytes, giving the limit before.
size_t address_space_in_use();
size_t limit_address_space(size_t bytes);
