// libFuzzer target of the two code decoders, with a round trip through the
// encoder. The first byte of an input picks how the rest reaches the
// decoder: its value modulo 3 gives 0 as it is, 1 behind a pxa header, 2
// behind a legacy header, so the fuzzer need not find the headers; with its
// top bit set the output capacity is small (0-63 bytes) instead of a code
// buffer's. Every input, up to its first zero byte, is also compressed and
// expanded again as code text. Any difference aborts.
#include "cart/compress.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int CODE_CAPACITY = 65537; // 65536 characters and the zero after

void decode(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> source;
    if (data[0] % 3 == 1)
        source = {0, 'p', 'x', 'a'};
    else if (data[0] % 3 == 2)
        source = {':', 'c', ':', 0};
    source.insert(source.end(), data + 1, data + size);
    int capacity = (data[0] & 0x80) ? data[0] & 0x3F : CODE_CAPACITY;
    // Exactly sized, so that the sanitizers see any access outside them.
    std::vector<char> out(capacity);
    decompress_mini(source.data(), int(source.size()), out.data(), capacity);
    if (capacity > 0 && !std::memchr(out.data(), 0, capacity))
        std::abort();
}

void round_trip(const uint8_t *data, size_t size)
{
    size_t length = std::find(data, data + size, 0) - data;
    length = std::min<size_t>(length, CODE_CAPACITY - 1);
    std::vector<uint8_t> stream(COMPRESS_MINI_OUT_SIZE);
    int n = compress_mini(reinterpret_cast<const char *>(data), stream.data(), int(length));
    if (n < 0 || size_t(n) > length)
        std::abort();
    stream.resize(n);
    std::vector<char> text(CODE_CAPACITY);
    decompress_mini(stream.data(), n, text.data(), CODE_CAPACITY);
    if (std::strlen(text.data()) != length || std::memcmp(text.data(), data, length) != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    decode(data, size);
    round_trip(data, size);
    return 0;
}
