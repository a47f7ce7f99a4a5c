// PNG files read back by tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A decoded PNG: its size and RGBA pixels; 0x0 with no pixels when the file
// does not read.
struct PngFile {
    unsigned w = 0, h = 0;
    std::vector<uint8_t> rgba;
    const uint8_t *at(unsigned x, unsigned y) const { return &rgba[(y * w + x) * 4]; }
};

PngFile read_png_file(const std::string &path);
