// Writing rendered samples as a WAV file.
#include "tests/support/wav.h"

#include <cstdio>

namespace {

// Writes little-endian, as RIFF requires: 0x12345678 is written as 78 56 34 12.
void put32(unsigned char *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (unsigned char)(v >> (8 * i));
}

void put16(unsigned char *p, uint32_t v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}

}  // namespace

bool save_wav(const std::string &path, const int16_t *samples, int count)
{
    // Each sample takes 2 bytes. The RIFF size is the data plus the 36 header bytes after the size
    // field, so 22050 samples (one second) give 44100 and 44136.
    const uint32_t data_bytes = (uint32_t)count * 2;
    unsigned char h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E',
                           'f', 'm', 't', ' ', 0, 0, 0, 0, 0, 0, 0, 0,
                           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                           'd', 'a', 't', 'a', 0, 0, 0, 0};
    put32(h + 4, 36 + data_bytes);
    put32(h + 16, 16);          // fmt chunk size
    put16(h + 20, 1);           // PCM
    put16(h + 22, 1);           // mono
    put32(h + 24, 22050);       // sample rate
    put32(h + 28, 22050 * 2);   // bytes per second
    put16(h + 32, 2);           // bytes per frame
    put16(h + 34, 16);          // bits per sample
    put32(h + 40, data_bytes);
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(h, 1, sizeof h, f) == sizeof h;
    for (int i = 0; i < count && ok; i++) {
        unsigned char s[2];
        // Each sample is written in little-endian byte order whatever the host's order; the cast
        // keeps its two's-complement bits.
        put16(s, (uint16_t)samples[i]);
        ok = std::fwrite(s, 1, 2, f) == 2;
    }
    // fclose runs even after a failed write, and either failure gives false.
    return std::fclose(f) == 0 && ok;
}
