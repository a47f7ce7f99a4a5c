// code_bench: the speed of cart code compression against zlib on the same
// bytes, measured in the same run. Targets: decompress_mini at most 4 times
// the time of zlib's uncompress of the level-9 stream, compress_mini at most
// 20 times zlib's compress2 at level 9. It also prints, without a target,
// the time of compressing 65535 bytes of random text over two letters (long
// candidate lists), so that a slide toward quadratic time shows.
// Each case and its yardstick run in turn, best of seven rounds each.
// Usage: code_bench [CODE_FILE]; exits 1 when a target is missed.
#include "bench/verdict.h"
#include "cart/compress.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int CODE_CAPACITY = 65537;

constexpr int ROUNDS = 7;

// Calls of f that take at least 50 ms together.
template <class F> int batch_calls(F f)
{
    int calls = 1;
    while (seconds(calls, f) < 0.05)
        calls *= 2;
    return calls;
}

// Seconds per call of a case and of its yardstick: batches of at least 50 ms,
// the two in turn, the best batch of each.
template <class F, class G> BenchBest seconds_per_call(F ours, G yardstick)
{
    int a = batch_calls(ours), b = batch_calls(yardstick);
    return bench_best_interleaved(
        ROUNDS, [&] { return seconds(a, ours) / a; }, [&] { return seconds(b, yardstick) / b; });
}

bool read_file(const char *path, std::string *text)
{
    std::ifstream in(path, std::ios::binary);
    text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return bool(in) || in.eof();
}

BenchVerdicts verdicts;

// Prints one comparison with its verdict.
void report(const char *what, BenchBest best, const char *yardstick, double target)
{
    std::printf("%-16s %9.1f us   %-18s %9.1f us   ratio %5.2f (target <= %g) %s\n", what,
                best.ours * 1e6, yardstick, best.yardstick * 1e6, best.ratio(), target,
                verdicts.at_most(best.ratio(), target));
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

    BenchBest decode = seconds_per_call(
        [&] { decompress_mini(stream.data(), stream_length, text.data(), CODE_CAPACITY); },
        [&] {
            uLongf n = length;
            uncompress(zlib_text.data(), &n, zlib_stream.data(), zlib_length);
        });
    BenchBest encode = seconds_per_call(
        [&] { compress_mini(code.data(), stream.data(), length); },
        [&] {
            uLongf n = compressBound(length);
            compress2(zlib_stream.data(), &n, reinterpret_cast<const Bytef *>(code.data()), length, 9);
        });
    report("decompress_mini", decode, "zlib uncompress", 4);
    report("compress_mini", encode, "zlib compress2 -9", 20);

    std::mt19937 rng(1);
    std::string two_letters(PXA_MAX_TEXT_LENGTH, 'a');
    for (char &c : two_letters)
        c = "ab"[rng() & 1];
    auto two = [&] { compress_mini(two_letters.data(), stream.data(), int(two_letters.size())); };
    int calls = batch_calls(two);
    std::printf("compress_mini of %zu random bytes over two letters: %.1f ms\n", two_letters.size(),
                best_seconds(ROUNDS, [&] { seconds(calls, two); }) / calls * 1e3);
    return verdicts.status();
}
