// Programs run as a shell would.
#include "tests/support/command.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <sys/wait.h>

#ifndef VOLETA_EMULATOR
#define VOLETA_EMULATOR ""
#endif

namespace {

// Test scripts started by a test program read the emulator from the
// environment, as they do when ctest starts them.
struct EmulatorInEnvironment {
    EmulatorInEnvironment() { setenv("VOLETA_EMULATOR", VOLETA_EMULATOR, 0); }
} emulator_in_environment;

}  // namespace

CommandRun run_command(const std::string &command)
{
    CommandRun run{-1, ""};
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return run;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, p)) > 0;)
        run.output.append(chunk, n);
    int status = pclose(p);
    if (WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    return run;
}

std::string shell_arg(const std::string &text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::vector<std::string> emulator_argv()
{
    std::vector<std::string> argv;
    std::istringstream words(VOLETA_EMULATOR);
    for (std::string word; words >> word;)
        argv.push_back(word);
    return argv;
}

std::string program_words(const std::string &path)
{
    std::string words;
    for (const std::string &word : emulator_argv())
        words += shell_arg(word) + " ";
    return words + shell_arg(path);
}
