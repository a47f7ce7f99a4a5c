// Programs run as a shell would.
#include "tests/support/command.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef VOLETA_EMULATOR
#define VOLETA_EMULATOR ""
#endif

namespace {

// Test scripts started by a test program read the emulator from the
// environment, as they do when ctest starts them.
struct EmulatorInEnvironment {
    // A static object, so this runs before main; overwrite 0 keeps a VOLETA_EMULATOR already set
    // in the environment.
    EmulatorInEnvironment() { setenv("VOLETA_EMULATOR", VOLETA_EMULATOR, 0); }
} emulator_in_environment;

}  // namespace

CommandRun run_command(const std::string &command)
{
    // The status stays -1 when popen fails or the shell ends by a signal, with whatever output was
    // read kept.
    CommandRun run{-1, ""};
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return run;
    char chunk[4096];
    // Reads to end of file in 4096-byte chunks, so output of any length, NUL bytes included, is
    // kept whole.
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
    // Splits on whitespace, so an empty VOLETA_EMULATOR gives no words and the program runs
    // directly.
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

const char *address_space_limit_unusable()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return "address-space limits do not work under the sanitizers";
#else
    return emulator_argv().empty() ? nullptr
                                   : "under an emulator the address-space limit is the emulator's";
#endif
}

size_t address_space_in_use()
{
    size_t pages = 0;
    // The first field of statm is the total size in pages; an unreadable file or field gives 0
    // bytes.
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%zu", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    return pages * (size_t)sysconf(_SC_PAGESIZE);
}

size_t limit_address_space(size_t bytes)
{
    rlimit limit{};
    // Only the soft limit changes and the hard one is kept, so passing the returned value back
    // restores the old limit.
    getrlimit(RLIMIT_AS, &limit);
    size_t before = (size_t)limit.rlim_cur;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_AS, &limit);
    return before;
}
