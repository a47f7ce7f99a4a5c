// Programs run as a shell would.
#include "tests/support/command.h"

#include <cstdio>
#include <sys/wait.h>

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
