// Streams: raw and typed transfer, lines, formatted text, LZ4 blocks,
// whole files and the virtual disk.
#include "framework/disk.h"
#include "framework/mem.h"
#include "framework/platform/p_common.h"
#include "framework/vdisk.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// The two stream kinds the tests run on: a memory buffer, and a file in the test's temporary
// folder.
enum Kind { MEMORY, FILE_STREAM };

// Label for SCOPED_TRACE, so that a failure names the kind.
const char *kind_name(Kind k)
{
    return k == MEMORY ? "memory" : "file";
}

// Streams over given bytes: an owned memory buffer or a file opened "rb".
class Streams : public ::testing::Test {
protected:
    void SetUp() override { kesh_config_default(); }
    // Closes every stream recorded in opened, so tests may leave their streams open. A test that
    // closes a stream itself must drop it from the list, as the borrowed-block test does.
    void TearDown() override
    {
        for (KeshStream *s : opened)
            kesh_fclose(s);
    }

    // Returns a readable stream holding bytes. For memory, the bytes go into a fresh buffer and
    // pos is reset to 0 so reads start at the first byte. For a file, the bytes are written under
    // a name numbered by the count of opened streams, so names do not repeat within a test, and
    // the file is opened for reading.
    KeshStream *over(Kind kind, const std::string &bytes)
    {
        KeshStream *s;
        if (kind == MEMORY) {
            s = kesh_create_buffer(0);
            kesh_fwrite(bytes.data(), 1, (int)bytes.size(), s);
            s->pos = 0;
        } else {
            std::string path = tmp / (std::to_string(opened.size()) + ".in");
            write_file(path, bytes);
            s = kesh_fopen(path.c_str(), "rb");
        }
        EXPECT_NE(s, nullptr);
        // Recorded here so that TearDown closes it.
        opened.push_back(s);
        return s;
    }

    // A stream to write into and read back from with back().
    KeshStream *writer(Kind kind)
    {
        // A memory writer is an empty buffer. A file writer opens a new ".out" file and keeps its
        // path in path_written, so back() reads only the latest file writer.
        if (kind == MEMORY)
            return over(MEMORY, "");
        path_written = tmp / (std::to_string(opened.size()) + ".out");
        KeshStream *s = kesh_fopen(path_written.c_str(), "wb");
        opened.push_back(s);
        return s;
    }

    // Everything written so far, as bytes; rewinds a memory stream.
    std::string back(Kind kind, KeshStream *s)
    {
        // For memory, returns the bytes up to size, then rewinds pos so the same stream can be
        // read.
        if (kind == MEMORY) {
            s->pos = 0;
            return std::string((const char *)s->data, (size_t)s->size);
        }
        // Flushes the C stream so that the file on disk holds everything written before it is read
        // back by path.
        std::fflush(s->file);
        return read_file(path_written);
    }

    // The temporary folder for this test's files, joined to names with /.
    TempFolder tmp;
    std::vector<KeshStream *> opened;
    // Path of the latest file writer, read by back().
    std::string path_written;
};

// Every kind, for the loops that run over both.
const Kind kinds[] = {MEMORY, FILE_STREAM};

TEST_F(Streams, TypedReadsAtTheEndOfTheData)
{
    struct Case {
        Kind kind;
        int32_t short_read;  // int32 read with two bytes left
        int position;        // memory: position after it
    };
    const Case cases[] = {
        {MEMORY, 0x6655, 6},      // the two bytes as the low half
        {FILE_STREAM, 0, 0},      // a failed read yields 0
    };
    // There are six bytes. The first int32 takes four, little-endian, giving 0x44332211. The
    // second finds only 0x55 0x66 left: memory returns them as 0x6655 with pos at 6, and a file
    // read returns 0. After that, every typed read gives 0 and feof reports 1.
    for (const Case &c : cases) {
        SCOPED_TRACE(kind_name(c.kind));
        KeshStream *s = over(c.kind, "\x11\x22\x33\x44\x55\x66");
        EXPECT_EQ(kesh_fread_int32(s), 0x44332211);
        EXPECT_EQ(kesh_fread_int32(s), c.short_read);
        if (c.kind == MEMORY) {
            EXPECT_EQ(s->pos, c.position);
        }
        EXPECT_EQ(kesh_fread_int32(s), 0);
        EXPECT_EQ(kesh_fread_uint8(s), 0);
        EXPECT_EQ(kesh_fread_float(s), 0.0f);
        EXPECT_EQ(kesh_feof(s), 1);
    }
}

TEST_F(Streams, RawReadsCountBytesOnMemoryAndItemsOnFiles)
{
    struct Case {
        Kind kind;
        int result;  // 3 items of 4 bytes asked with 10 bytes left
    };
    // Three items of 4 bytes are asked for with 10 bytes left. Memory returns the bytes copied,
    // 10, and a file returns whole items, 2. Both copy all 10 bytes, which the zeroed 13-byte
    // buffer shows as a string.
    for (Case c : {Case{MEMORY, 10}, Case{FILE_STREAM, 2}}) {
        SCOPED_TRACE(kind_name(c.kind));
        KeshStream *s = over(c.kind, "0123456789");
        char buffer[13] = {};
        EXPECT_EQ(kesh_fread(buffer, 4, 3, s), c.result);
        EXPECT_STREQ(buffer, "0123456789");
        EXPECT_EQ(kesh_fread(buffer, 4, 3, s), 0);
        // A read at the end gives 0 from memory and EOF from a file.
        EXPECT_EQ(kesh_fgetc(s), c.kind == MEMORY ? 0 : EOF);
    }
}

TEST_F(Streams, TypedValuesAreLittleEndianAndReadBack)
{
    // 30 bytes in all (1 + 1 + 2 + 2 + 4 + 4 + 4 + 8 + 4), with the length given explicitly
    // because the image holds zero bytes that would end a C string.
    const std::string image("\xFE"                  // uint8
                            "\x80"                  // int8 -128
                            "\x34\x12"              // uint16
                            "\xFF\xFF"              // int16 -1
                            "\x78\x56\x34\x12"      // uint32
                            "\x00\x00\x00\x80"      // int32 min
                            "\x00\x00\xC0\x3F"      // float 1.5
                            "\x01\x00\x00\x00\xFF\xFF\xFF\xFF"  // int32s 1, -1
                            "\x02\x00\xFE\xFF",                 // int16s 2, -2
                            30);
    for (Kind kind : kinds) {
        SCOPED_TRACE(kind_name(kind));
        KeshStream *s = writer(kind);
        kesh_fwrite_uint8(0xFE, s);
        kesh_fwrite_int8(-128, s);
        kesh_fwrite_uint16(0x1234, s);
        kesh_fwrite_int16(-1, s);
        kesh_fwrite_uint32(0x12345678, s);
        kesh_fwrite_int32(INT32_MIN, s);
        kesh_fwrite_float(1.5f, s);
        const int32_t ints[] = {1, -1};
        const int16_t shorts[] = {2, -2};
        kesh_fwrite_int32s(ints, 2, s);
        kesh_fwrite_int16s(shorts, 2, s);
        // ASSERT stops the test here if the written bytes differ, before anything is read back.
        ASSERT_EQ(back(kind, s), image);

        KeshStream *r = over(kind, image);
        EXPECT_EQ(kesh_fread_uint8(r), 0xFE);
        EXPECT_EQ(kesh_fread_int8(r), -128);
        EXPECT_EQ(kesh_fread_uint16(r), 0x1234);
        EXPECT_EQ(kesh_fread_int16(r), -1);
        EXPECT_EQ(kesh_fread_uint32(r), 0x12345678u);
        EXPECT_EQ(kesh_fread_int32(r), INT32_MIN);
        EXPECT_EQ(kesh_fread_float(r), 1.5f);
        int32_t ints_back[2];
        int16_t shorts_back[2];
        kesh_fread_int32s(ints_back, 2, r);
        kesh_fread_int16s(shorts_back, 2, r);
        // Only the negative halves are checked; they show that the sign survives the round trip.
        EXPECT_EQ(ints_back[1], -1);
        EXPECT_EQ(shorts_back[1], -2);
    }
}

TEST_F(Streams, MemoryWritesGrowOwnedBuffersAndStopAtBorrowedEnds)
{
    KeshStream *owned = over(MEMORY, "abc");
    // From pos 1, a null source writes zeros: 2 x 3 = 6 bytes over "bc" and past the old size of
    // 3. That makes size 7 and leaves pos at 7, and the count returned is in bytes.
    owned->pos = 1;
    EXPECT_EQ(kesh_fwrite(nullptr, 2, 3, owned), 6);  // zeros, past the old size
    EXPECT_EQ(std::string((char *)owned->data, (size_t)owned->size), std::string("a\0\0\0\0\0\0", 7));
    EXPECT_EQ(owned->pos, 7);
    EXPECT_GE(owned->capacity, 7);
    // cbuffer_add_data appends at the size and returns where the data went, 7 bytes in.
    EXPECT_EQ(cbuffer_add_data(owned, "xy", 2), owned->data + 7);
    EXPECT_EQ(owned->size, 9);

    // A write that would take the buffer past 1 GiB writes nothing.
    EXPECT_EQ(kesh_fwrite(nullptr, 1 << 15, 1 << 15, owned), 0);
    EXPECT_EQ(owned->size, 9);
    EXPECT_EQ(cbuffer_add_data(owned, nullptr, 0x40000000), nullptr);

    char block[8] = "0123456";
    // A stream borrowing the first 4 bytes of the caller's block; writes stop at its end.
    KeshStream *borrowed = kesh_fopen_memory(block, 4);
    opened.push_back(borrowed);
    borrowed->pos = 2;
    // From pos 2 only 2 of the 4 bytes fit, so "wx" lands and the size stays 4.
    EXPECT_EQ(kesh_fwrite("wxyz", 1, 4, borrowed), 2);
    EXPECT_STREQ(block, "01wx456");
    EXPECT_EQ(borrowed->pos, 4);
    EXPECT_EQ(borrowed->size, 4);
    borrowed->pos = 0;
    EXPECT_EQ(kesh_fwrite(nullptr, 1, 2, borrowed), 0);  // zeros only into owned buffers
    EXPECT_STREQ(block, "01wx456");
    kesh_fclose(borrowed);  // the record only: the block is the caller's
    // Removed from the list because it is already closed, so TearDown does not close it again.
    opened.pop_back();
}

TEST_F(Streams, InertKindsMoveNothing)
{
    KeshStream *s = over(MEMORY, "abc");
    // Kind 7 is neither memory nor file: every call returns 0 or null, and pos stays at 0.
    s->kind = 7;
    char buffer[4] = "xyz";
    EXPECT_EQ(kesh_fread(buffer, 1, 3, s), 0);
    EXPECT_EQ(kesh_fwrite("q", 1, 1, s), 0);
    EXPECT_EQ(kesh_fread_int32(s), 0);
    EXPECT_EQ(kesh_feof(s), 0);
    EXPECT_EQ(kesh_fgets_sensitive(buffer, 4, s), nullptr);
    EXPECT_EQ(kesh_fgets(buffer, 4, s), nullptr);
    EXPECT_EQ(s->pos, 0);
    // Restored so that TearDown closes it as a memory stream.
    s->kind = KESH_STREAM_MEMORY;
}

TEST_F(Streams, SeekMovesOnlyRelativelyAndClampsOnMemory)
{
    struct Case {
        int start, offset, whence;
        int result, position;
    };
    // Each case gives the bytes skipped first, then offset and whence, then the result and the
    // position after. Only SEEK_CUR moves; SEEK_SET and SEEK_END succeed without moving. A move
    // landing in 0..6 succeeds. One landing outside fails with -1, and memory clamps it: 2 - 3
    // ends at 0, and 2 + 5 or 2 + INT32_MAX ends at 6.
    const Case cases[] = {
        {2, 5, SEEK_SET, 0, 2},  {2, 5, SEEK_END, 0, 2},  {2, 3, SEEK_CUR, 0, 5},
        {2, -2, SEEK_CUR, 0, 0}, {2, 4, SEEK_CUR, 0, 6},  {2, -3, SEEK_CUR, -1, 0},
        {2, 5, SEEK_CUR, -1, 6}, {2, INT32_MAX, SEEK_CUR, -1, 6},
    };
    for (Kind kind : kinds) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(kind_name(kind)) + " from " + std::to_string(c.start) +
                         " by " + std::to_string(c.offset) + " whence " + std::to_string(c.whence));
            KeshStream *s = over(kind, "abcdef");
            char skip[2];
            // Reads the starting bytes to put the stream at start.
            kesh_fread(skip, 1, c.start, s);
            if (kind == MEMORY) {
                EXPECT_EQ(kesh_fseek(s, c.offset, c.whence), c.result);
                EXPECT_EQ(s->pos, c.position);
            } else if (c.result == 0) {
                // The C library may seek past the end; only in-range moves are compared.
                EXPECT_EQ(kesh_fseek(s, c.offset, c.whence), 0);
                EXPECT_EQ(std::ftell(s->file), c.position);
            }
        }
    }
}

// Every line a stream gives with buffers of n bytes, "<null>" last.
std::vector<std::string> lines_of(KeshStream *s, int n)
{
    // kesh_fgets_sensitive is called at most 20 times, so a stream that never ends still stops;
    // the buffer has one byte beyond n, and all of it starts as X.
    std::vector<std::string> lines;
    std::vector<char> buffer((size_t)n + 1, 'X');
    for (int i = 0; i < 20; i++) {
        const char *line = kesh_fgets_sensitive(buffer.data(), n, s);
        lines.push_back(line ? line : "<null>");
        if (!line)
            break;
    }
    return lines;
}

TEST_F(Streams, LinesEndOnCrLfOrCrlfAndFilesGiveOneMoreEmptyLine)
{
    using Lines = std::vector<std::string>;
    struct Case {
        const char *name;
        std::string bytes;
        int n;
        Lines memory, file;
    };
    // A file meets its end only on reading past it: after a final '\n' it
    // gives one more, empty, line (a final '\r' looks for a '\n' and meets it).
    const Case cases[] = {
        {"three line ends", "a\r\nb\rc\n", 64, {"a", "b", "c", "<null>"},
         {"a", "b", "c", "", "<null>"}},
        {"no line end at the end", "ab\n\ncd", 64, {"ab", "", "cd", "<null>"},
         {"ab", "", "cd", "<null>"}},
        {"empty lines with crlf, a final cr", "\r\n\r\nx\r", 64, {"", "", "x", "<null>"},
         {"", "", "x", "<null>"}},
        {"byte 255 first is an empty line", "\xFFz\xFF\n", 64, {"", "z\xFF", "<null>"},
         {"", "z\xFF", "", "<null>"}},
        {"pieces of n - 1", "abcdefg\nhi", 4, {"abc", "def", "g", "hi", "<null>"},
         {"abc", "def", "g", "hi", "<null>"}},
        {"a piece ending just before the line end", "abc\nd", 4, {"abc", "", "d", "<null>"},
         {"abc", "", "d", "<null>"}},
        {"cr then a piece", "abc\rdef", 3, {"ab", "c", "de", "f", "<null>"},
         {"ab", "c", "de", "f", "<null>"}},
        {"empty stream", "", 64, {"<null>"}, {"", "<null>"}},
    };
    // In the piece cases, a call with n 4 gives at most 3 bytes, so "abcdefg\n" yields "abc",
    // "def", "g". A piece ending just before a line end leaves an empty line for that end. With n
    // 3, a carriage return right after "c" ends that piece's line.
    for (const Case &c : cases) {
        for (Kind kind : kinds) {
            SCOPED_TRACE(std::string(c.name) + " on " + kind_name(kind));
            EXPECT_EQ(lines_of(over(kind, c.bytes), c.n), kind == MEMORY ? c.memory : c.file);
        }
    }
}

TEST_F(Streams, TinyLineBuffersNeverOverrun)
{
    for (Kind kind : kinds) {
        SCOPED_TRACE(kind_name(kind));
        KeshStream *s = over(kind, "ab\n");
        char buffer[2] = {'X', 'Y'};
        // n 1 leaves room only for the zero: the call returns the buffer holding an empty string
        // and consumes nothing.
        EXPECT_EQ(kesh_fgets_sensitive(buffer, 1, s), buffer);  // empty, nothing read
        EXPECT_EQ(buffer[0], 0);
        EXPECT_EQ(buffer[1], 'Y');
        buffer[0] = 'X';
        // n 0 and n -1 return null and leave the buffer untouched.
        EXPECT_EQ(kesh_fgets_sensitive(buffer, 0, s), nullptr);
        EXPECT_EQ(kesh_fgets_sensitive(buffer, -1, s), nullptr);
        EXPECT_EQ(buffer[0], 'X');
        // Nothing was consumed, so the first line is still "ab".
        EXPECT_EQ(lines_of(s, 64)[0], "ab");
    }
    char buffer[4];
    EXPECT_EQ(kesh_fgets_sensitive(buffer, 4, nullptr), nullptr);
}

TEST_F(Streams, FgetsKeepsTheNewlineOnlyOnFiles)
{
    char buffer[16];
    // A file keeps its line end, carriage return included; memory drops it.
    EXPECT_STREQ(kesh_fgets(buffer, sizeof buffer, over(FILE_STREAM, "ab\r\ncd")), "ab\r\n");
    EXPECT_STREQ(kesh_fgets(buffer, sizeof buffer, over(MEMORY, "ab\r\ncd")), "ab");
}

TEST_F(Streams, FormattedTextIsWrittenWithoutItsZero)
{
    for (Kind kind : kinds) {
        SCOPED_TRACE(kind_name(kind));
        KeshStream *s = writer(kind);
        // Each formatter returns 0 here, and back() shows the four results joined with nothing
        // between them.
        EXPECT_EQ(kesh_fprintf_1d(s, "n=%d;", -42), 0);
        EXPECT_EQ(kesh_fprintf_4x(s, "%d=%d,%x%X;", 1, 2, 255, 171), 0);
        EXPECT_EQ(kesh_fprintf_1s(s, "[%s]", "text"), 0);
        kesh_fprintf_1s(s, "%-2000s|", "");  // longer than any fixed buffer
        EXPECT_EQ(back(kind, s), "n=-42;1=2,ffAB;[text]" + std::string(2000, ' ') + "|");
    }
}

std::string random_bytes(size_t n, uint32_t seed)
{
    // A fixed seed gives the same bytes on every run; each byte is the low 8 bits of one draw.
    std::mt19937 rng(seed);
    std::string bytes(n, 0);
    for (char &b : bytes)
        b = (char)(rng() & 0xFF);
    return bytes;
}

TEST_F(Streams, Lz4BlocksRoundTrip)
{
    std::string text;
    while (text.size() < 65537)
        text += "the same words again and again, ";
    // The inputs are empty, one byte, 65537 bytes of repeated text, and 10000 random bytes.
    const std::string inputs[] = {"", "x", text.substr(0, 65537), random_bytes(10000, 1)};
    for (Kind kind : kinds) {
        for (const std::string &in : inputs) {
            SCOPED_TRACE(std::string(kind_name(kind)) + ", " + std::to_string(in.size()) + " bytes");
            KeshStream *w = writer(kind);
            int c = kesh_fwrite_lz4(in.data(), (int)in.size(), w);
            EXPECT_GT(c, 0);
            kesh_fwrite_uint8(0x5A, w);  // the block ends where its length says
            std::string bytes = back(kind, w);
            // The written form is a 4-byte length, then the c bytes it counts, then the marker.
            ASSERT_EQ(bytes.size(), 4 + (size_t)c + 1);

            KeshStream *r = over(kind, bytes);
            // 8 '#' bytes past the expected size show that the read writes nothing beyond it.
            std::vector<char> out(in.size() + 8, '#');
            EXPECT_EQ(kesh_fread_lz4(out.data(), (int)in.size(), r), (int)in.size());
            EXPECT_EQ(std::string(out.data(), in.size()), in);
            EXPECT_EQ(out[in.size()], '#');
            // The marker comes next, so the read consumed exactly the block.
            EXPECT_EQ(kesh_fread_uint8(r), 0x5A);
        }
    }
}

TEST_F(Streams, Lz4BlocksThatCannotBeReadFail)
{
    KeshStream *w = writer(MEMORY);
    const std::string text(1000, 'q');
    // c is the compressed length of 1000 'q' bytes, and good holds its 4-byte length followed by
    // the block.
    int c = kesh_fwrite_lz4(text.data(), (int)text.size(), w);
    const std::string good = back(MEMORY, w);
    const std::string noise = random_bytes(100, 4);
    w = writer(MEMORY);
    // Random bytes give a block longer than any valid block for an 8-byte destination.
    kesh_fwrite_lz4(noise.data(), (int)noise.size(), w);
    const std::string incompressible = back(MEMORY, w);
    std::string damaged = good;
    damaged[4] = (char)0xFF;  // the first token claims a run past the block
    std::string negative = good;
    // All four length bytes are set, which reads as a negative int32.
    negative.replace(0, 4, "\xFF\xFF\xFF\xFF", 4);

    struct Case {
        const char *name;
        std::string bytes;
        int size;      // destination size
        int consumed;  // where the stream is left
    };
    const Case cases[] = {
        {"short: the block's end is missing", good.substr(0, good.size() - 3), 1000, 4},
        {"damaged", damaged, 1000, 4 + c},
        {"negative length", negative, 1000, 4},
        {"destination too small", good, 999, 4 + c},
        {"length beyond any block of the size", incompressible, 8, 4},
        {"length cut short", good.substr(0, 2), 1000, 2},
    };
    // Every case returns -1. Where the length itself was bad or the block short, the stream stops
    // just after the length, at 4, or after the only 2 bytes there were. Where the block was read
    // but could not be decoded or did not fit in 999 bytes, the stream is past the whole block, at
    // 4 + c.
    for (Kind kind : kinds) {
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string(k.name) + " on " + kind_name(kind));
            KeshStream *r = over(kind, k.bytes);
            std::vector<char> out(1000);
            EXPECT_EQ(kesh_fread_lz4(out.data(), k.size, r), -1);
            if (kind == MEMORY)
                EXPECT_EQ(r->pos, k.consumed);
            else
                EXPECT_EQ(std::ftell(r->file), k.consumed);
        }
    }
}

TEST_F(Streams, LoadFileReadsEverythingIntoAGrowingBuffer)
{
    const std::string big = random_bytes(200000, 2);
    ASSERT_TRUE(write_file(tmp / "big.bin", big));
    KeshStream *s = kesh_load_file((tmp / "big.bin").c_str());
    ASSERT_NE(s, nullptr);
    opened.push_back(s);
    // All 200000 bytes arrive in one buffer, with pos left at the end rather than rewound.
    EXPECT_EQ(std::string((char *)s->data, (size_t)s->size), big);
    EXPECT_EQ(s->pos, s->size);
    EXPECT_GE(s->capacity, s->size);

    ASSERT_TRUE(write_file(tmp / "empty", ""));
    KeshStream *empty = kesh_load_file((tmp / "empty").c_str());
    ASSERT_NE(empty, nullptr);
    opened.push_back(empty);
    EXPECT_EQ(empty->size, 0);
    // An empty file still gets a 1024-byte buffer.
    EXPECT_EQ(empty->capacity, 1024);

    // A missing file gives null and no stream.
    EXPECT_EQ(kesh_load_file((tmp / "missing").c_str()), nullptr);
}

TEST_F(Streams, CopyFileReportsWhichSideFailed)
{
    const std::string bytes = random_bytes(70000, 3);
    ASSERT_TRUE(write_file(tmp / "a", bytes));
    struct Case {
        std::string source, target;
        int result;
    };
    // The result is 0 on success, 1 when the source cannot be opened and 2 when the target cannot;
    // a copy from a missing source leaves no target file.
    const Case cases[] = {
        {tmp / "a", tmp / "b", 0},
        {tmp / "missing", tmp / "c", 1},
        {tmp / "a", tmp / "no/such/folder", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source + " -> " + c.target);
        EXPECT_EQ(kesh_copy_file(c.source.c_str(), c.target.c_str()), c.result);
    }
    EXPECT_EQ(read_file(tmp / "b"), bytes);
    EXPECT_FALSE(kesh_file_exists((tmp / "c").c_str()));
}

TEST_F(Streams, FopenRefusesReservedNames)
{
    // A reserved base name is refused whatever its case and whatever extensions follow it;
    // "console.txt", whose name only begins with one, opens.
    for (const char *name : {"con", "Con.txt", "lpt9.vt.png"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(kesh_fopen((tmp / name).c_str(), "wb"), nullptr);
    }
    KeshStream *s = kesh_fopen((tmp / "console.txt").c_str(), "wb");
    EXPECT_NE(s, nullptr);
    kesh_fclose(s);
}

// ---- the virtual disk ----

class VirtualDisk : public Streams {};

TEST_F(VirtualDisk, ReadOpensFallBackToIt)
{
    // A virtual disk file keeps as its name only the part after the last '/'.
    KeshStream *v = kesh_fopen_vdisk("x/vd_fallback.txt", "w");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->vdisk, 1);
    EXPECT_STREQ(v->name, "vd_fallback.txt");
    kesh_fwrite("line\n", 1, 5, v);
    kesh_fclose(v);  // stays on the disk
    // The closed stream stays owned by the disk, so v is still valid below.
    EXPECT_EQ(vdisk_file_owned(v), 1);

    std::string missing = tmp / "other/folder/vd_fallback.txt";
    // A read-open of a missing file matches the virtual file by name, whatever the folder, and
    // returns the same stream from its start.
    KeshStream *r = kesh_fopen(missing.c_str(), "rb");
    EXPECT_EQ(r, v);
    EXPECT_EQ(r->pos, 0);
    char line[16];
    EXPECT_STREQ(kesh_fgets_sensitive(line, sizeof line, r), "line");
    kesh_fclose(r);
    EXPECT_EQ(kesh_fopen(missing.c_str(), "r")->pos, 0);  // rewound again
    EXPECT_TRUE(kesh_file_exists(missing.c_str()));

    // Only read-opens fall back; whole-file loads never do.
    EXPECT_EQ(kesh_fopen(missing.c_str(), "wb"), nullptr);
    EXPECT_EQ(kesh_load_file(missing.c_str()), nullptr);
    EXPECT_EQ(kesh_fopen((tmp / "VD_FALLBACK.txt").c_str(), "r"), nullptr);  // case matters
    // A name with more after it does not match either, and kesh_file_exists sees no file for a
    // shorter name.
    EXPECT_EQ(kesh_fopen((tmp / "vd_fallback.txt.bak").c_str(), "r"), nullptr);
    EXPECT_FALSE(kesh_file_exists((tmp / "vd_fallback").c_str()));
}

TEST_F(VirtualDisk, WriteOpensCreateOrTruncate)
{
    KeshStream *a = kesh_fopen_vdisk("x/vd_new.txt", "w");
    ASSERT_NE(a, nullptr);
    kesh_fwrite("0123456789", 1, 10, a);
    int capacity = a->capacity;
    // Opening the same name for writing from another folder returns the same stream, emptied.
    EXPECT_EQ(kesh_fopen_vdisk("y/vd_new.txt", "wb"), a);
    EXPECT_EQ(a->size, 0);
    EXPECT_EQ(a->pos, 0);
    EXPECT_EQ(a->capacity, capacity);  // the buffer stays
    // Appending, reading a name never written, and a path with no name after its '/' are all
    // refused.
    EXPECT_EQ(kesh_fopen_vdisk("vd_new.txt", "a"), nullptr);
    EXPECT_EQ(kesh_fopen_vdisk("vd_never_written.txt", "r"), nullptr);
    EXPECT_EQ(kesh_fopen_vdisk("folder/", "w"), nullptr);

    // A 64-character name is refused, while a 63-character one is accepted and stored whole.
    std::string long_key(64, 'k');
    EXPECT_EQ(kesh_fopen_vdisk(long_key.c_str(), "w"), nullptr);
    long_key.pop_back();
    KeshStream *longest = kesh_fopen_vdisk(long_key.c_str(), "w");
    ASSERT_NE(longest, nullptr);
    EXPECT_EQ(longest->name, long_key);

    // A zero-initialized stream and null are not owned by the disk.
    KeshStream plain{};
    EXPECT_EQ(vdisk_file_owned(&plain), 0);
    EXPECT_EQ(vdisk_file_owned(nullptr), 0);
}

// Creates files from the current count up to KESH_VDISK_FILES, then expects the count to be full,
// one further create to be refused, and an existing file to still open for reading; made > 0
// checks that at least one create succeeded.
TEST_F(VirtualDisk, HoldsAtMost512Files)
{
    // In a child process: a full disk would refuse the other tests' files.
    EXPECT_EXIT(
        {
            int made = 0;
            for (int i = vdisk_files; i < KESH_VDISK_FILES; i++)
                made += kesh_fopen_vdisk(("full" + std::to_string(i)).c_str(), "w") != nullptr;
            bool ok = vdisk_files == KESH_VDISK_FILES &&
                      kesh_fopen_vdisk("one_more", "w") == nullptr &&
                      kesh_fopen_vdisk("full511", "r") != nullptr;
            std::exit(ok && made > 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
