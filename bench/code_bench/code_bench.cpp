// code_bench: the speed of cart code compression against zlib on the same
// bytes, measured in the same run. Targets: decompress_mini at most 4 times
// the time of zlib's uncompress of the level-9 stream, compress_mini at most
// 20 times zlib's compress2 at level 9. It also prints, without a target,
// the time of compressing 65535 bytes of random text over two letters (long
// candidate lists), so that a slide toward quadratic time shows.
// Usage: code_bench [CODE_FILE]; exits 1 when a target is missed.
#include "cart/compress.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int CODE_CAPACITY = 65537;

// Seconds per call of f: the best of five batches of at least 50 ms each.
template <class F> double seconds_per_call(F f)
{
    using clock = std::chrono::steady_clock;
    long calls = 1;
    for (;;) {
        auto start = clock::now();
        for (long i = 0; i < calls; i++)
            f();
        if (clock::now() - start >= std::chrono::milliseconds(50))
            break;
        calls *= 2;
    }
    double best = 1e9;
    for (int batch = 0; batch < 5; batch++) {
        auto start = clock::now();
        for (long i = 0; i < calls; i++)
            f();
        std::chrono::duration<double> took = clock::now() - start;
        best = std::min(best, took.count() / calls);
    }
    return best;
}

bool read_file(const char *path, std::string *text)
{
    std::ifstream in(path, std::ios::binary);
    text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return bool(in) || in.eof();
}

// Prints one comparison; false when the ratio is above its target.
bool report(const char *what, double ours, const char *yardstick, double theirs, double target)
{
    double ratio = ours / theirs;
    bool ok = ratio <= target;
    std::printf("%-16s %9.1f us   %-18s %9.1f us   ratio %5.2f (target <= %g) %s\n", what,
                ours * 1e6, yardstick, theirs * 1e6, ratio, target, ok ? "ok" : "MISSED");
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    const char *path = argc > 1 ? argv[1] : VOLETA_CODE_FIXTURE;
    std::string code;
    if (!read_file(path, &code) || code.empty()) {
        std::fprintf(stderr, "code_bench: can't read %s\n", path);
        return 2;
    }
    code.resize(std::min<size_t>(code.size(), PXA_MAX_TEXT_LENGTH));
    const int length = int(code.size());

    std::vector<uint8_t> stream(COMPRESS_MINI_OUT_SIZE);
    int stream_length = compress_mini(code.data(), stream.data(), length);
    std::vector<char> text(CODE_CAPACITY);
    decompress_mini(stream.data(), stream_length, text.data(), CODE_CAPACITY);
    if (code != text.data()) {
        std::fprintf(stderr, "code_bench: the round trip of %s differs\n", path);
        return 2;
    }

    uLongf zlib_length = compressBound(length);
    std::vector<Bytef> zlib_stream(zlib_length);
    compress2(zlib_stream.data(), &zlib_length, reinterpret_cast<const Bytef *>(code.data()), length, 9);
    std::vector<Bytef> zlib_text(length);

    std::printf("%s: %d bytes; pxa %d bytes (%.1f%%), zlib level 9 %lu bytes (%.1f%%)\n", path,
                length, stream_length, 100.0 * stream_length / length, zlib_length,
                100.0 * zlib_length / length);

    double decode = seconds_per_call(
        [&] { decompress_mini(stream.data(), stream_length, text.data(), CODE_CAPACITY); });
    double zlib_decode = seconds_per_call([&] {
        uLongf n = length;
        uncompress(zlib_text.data(), &n, zlib_stream.data(), zlib_length);
    });
    double encode = seconds_per_call([&] { compress_mini(code.data(), stream.data(), length); });
    double zlib_encode = seconds_per_call([&] {
        uLongf n = compressBound(length);
        compress2(zlib_stream.data(), &n, reinterpret_cast<const Bytef *>(code.data()), length, 9);
    });
    bool ok = report("decompress_mini", decode, "zlib uncompress", zlib_decode, 4);
    ok = report("compress_mini", encode, "zlib compress2 -9", zlib_encode, 20) && ok;

    std::mt19937 rng(1);
    std::string two_letters(PXA_MAX_TEXT_LENGTH, 'a');
    for (char &c : two_letters)
        c = "ab"[rng() & 1];
    double two = seconds_per_call(
        [&] { compress_mini(two_letters.data(), stream.data(), int(two_letters.size())); });
    std::printf("compress_mini of %zu random bytes over two letters: %.1f ms\n", two_letters.size(),
                two * 1e3);
    return ok ? 0 : 1;
}
