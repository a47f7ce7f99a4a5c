// Paths of an exact length, for the limits of path buffers.
#pragma once

#include <cstddef>
#include <string>

// head, then "./" segments (".//" first when the count is odd) that resolve
// to nothing, then tail: length characters in all. head and tail must leave
// at least three characters.
inline std::string padded_path(const std::string &head, size_t length, const std::string &tail)
{
    size_t room = length - head.size() - tail.size();
    std::string pad = room % 2 ? ".//" : "";
    while (pad.size() < room)
        pad += "./";
    return head + pad + tail;
}
