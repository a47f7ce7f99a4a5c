// The lines Lamplighter's self-test prints, picked out of the player's
// standard output.
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>

// The event lines ("best", "title", "start", "score", "life", "round",
// "gameover"), each with its newline, in order; everything else left out.
inline std::string lamplighter_events(const std::string &output)
{
    static const char *const words[] = {"best ", "title ", "start", "score ", "life ",
                                         "round ", "gameover "};
    std::istringstream in(output);
    std::string line, events;
    while (std::getline(in, line))
        for (const char *w : words)
            if (line.rfind(w, 0) == 0) {
                events += line + "\n";
                break;
            }
    return events;
}

// The largest stat(1) the self-test saw (its "cpu" line); -1 without one.
inline double lamplighter_cpu(const std::string &output)
{
    size_t at = output.find("\ncpu ");
    return at == std::string::npos ? -1.0 : std::atof(output.c_str() + at + 5);
}
