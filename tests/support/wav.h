// Writing rendered samples as a WAV file, for listening.
#pragma once

#include <cstdint>
#include <string>

// 16-bit mono 22050 Hz with the plain 44-byte header; false when the file
// cannot be written.
bool save_wav(const std::string &path, const int16_t *samples, int count);
