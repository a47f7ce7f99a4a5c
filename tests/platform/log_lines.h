// A run's log read as lines, and searches over them.
#pragma once

#include <string>
#include <vector>

// The log's lines after start-up's stamp, each with its indentation.
inline std::vector<std::string> log_lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (line.size() > 9 && line[0] == '[')
            line = line.substr(9);
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

// Whether the lines hold the expected ones in a row, each after its
// indentation (blanks only).
inline bool holds_run(const std::vector<std::string> &lines, const std::vector<std::string> &expected)
{
    auto matches = [](const std::string &line, const std::string &want) {
        if (line.size() < want.size() || line.compare(line.size() - want.size(), want.size(), want))
            return false;
        return line.find_first_not_of(' ') >= line.size() - want.size() ||
               line.substr(0, line.size() - want.size()).find_first_not_of(' ') ==
                   std::string::npos;
    };
    for (size_t i = 0; i + expected.size() <= lines.size(); i++) {
        size_t k = 0;
        while (k < expected.size() && matches(lines[i + k], expected[k]))
            k++;
        if (k == expected.size())
            return true;
    }
    return false;
}

inline int count_lines(const std::vector<std::string> &lines, const std::string &part)
{
    int n = 0;
    for (const std::string &l : lines)
        n += l.find(part) != std::string::npos;
    return n;
}
