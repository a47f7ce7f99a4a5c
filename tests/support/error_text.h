// An error message without the "chunk:line: " its position puts in front.
#pragma once

#include <string>

inline std::string without_position(const std::string &message)
{
    // The first ":" followed by digits and ": " ends the position.
    for (size_t colon = message.find(':'); colon != std::string::npos; colon = message.find(':', colon + 1)) {
        size_t end = colon + 1;
        while (end < message.size() && message[end] >= '0' && message[end] <= '9')
            end++;
        if (end > colon + 1 && message.compare(end, 2, ": ") == 0)
            return message.substr(end + 2);
    }
    return message;
}
