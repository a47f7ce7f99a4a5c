// Writes a stand-in for the Windows player: zeros, and the four pixels
// that mark the template's icon 20000 bytes in, with the icon block's
// 65536 bytes from 14632 bytes before them and a tail after it.
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const unsigned char marker[16] = {0xE8, 0xF1, 0xFF, 0xFF, 0xE8, 0xF1, 0xFF, 0xFF,
                                      0x9C, 0x76, 0x83, 0xFF, 0x9C, 0x76, 0x83, 0xFF};
    const long at = 20000;
    std::vector<unsigned char> bytes(at - 14632 + 65536 + 1000, 0);
    for (int i = 0; i < 16; i++)
        bytes[at + i] = marker[i];
    std::FILE *f = std::fopen(argv[1], "wb");
    if (!f)
        return 1;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok ? 0 : 1;
}
