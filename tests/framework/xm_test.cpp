// The tracker module loader and saver, and the player, on modules written
// by tests/support/xm_bytes.h and on the real modules of powermanga-data.
#include "framework/extras/xm_module.h"
#include "framework/extras/xm_player.h"

#include "framework/disk.h"
#include "framework/mem.h"
#include "framework/sound_item.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wav.h"
#include "tests/support/xm_bytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The deleter for Module runs kesh_destroy_xm on the module and then kesh_free on the module's own
// block, so a loaded module and everything it holds go back when the pointer leaves scope.
struct ModuleFree {
    void operator()(KeshXmModule *m) const
    {
        kesh_destroy_xm(m);
        kesh_free(m);
    }
};
using Module = std::unique_ptr<KeshXmModule, ModuleFree>;

// Loads from memory; *end receives where the loader's walk stopped.
Module load(const Bytes &b, int *end = nullptr)
{
    // The cast drops const only to match kesh_fopen_memory. The stream reads from b, which
    // outlives it because the stream is closed before returning.
    KeshStream *s = kesh_fopen_memory((void *)b.data(), (int)b.size());
    Module m(kesh_load_xm_from_file(s));
    // The position must be read before kesh_fclose. Tests compare it with the file size to show
    // that the loader walked every byte, including padded headers.
    if (end)
        *end = s->pos;
    kesh_fclose(s);
    return m;
}

// The buffer stream starts empty and grows as the saver writes. Its bytes are copied out before
// closing. A failed save is recorded by EXPECT_EQ but still returns whatever was written.
Bytes save(KeshXmModule *m)
{
    KeshStream *s = kesh_create_buffer(0);
    EXPECT_EQ(kesh_save_xm_to_file(m, s), 0);
    Bytes b(s->data, s->data + s->size);
    kesh_fclose(s);
    return b;
}

// One channel, one pattern of the given cells, one instrument of samples.
Bytes one_channel(const std::vector<std::vector<uint8_t>> &cells, const XmSample &sample,
                  int rows = 1, int tempo = 1, int bpm = 125)
{
    // The header takes the given tempo and BPM. The pattern has the given number of rows on one
    // channel, and the instrument has one sample.
    XmHead h;
    h.tempo = tempo;
    h.bpm = bpm;
    XmBytes x;
    xm_head(x, h);
    xm_pattern(x, rows, xm_cells(rows, 1, cells));
    xm_instrument(x, sample);
    return x.b;
}

// A looping sample holding one value.
XmSample constant_sample(int16_t value, int n = 64)
{
    XmSample s;
    // The values are stored as 16-bit deltas, so loop_length counts bytes: n samples are n * 2
    // bytes. Type 0x11 is a looping 16-bit sample; the run-out case below uses 0x10 to drop the
    // loop.
    s.data = xm_deltas16(std::vector<int16_t>((size_t)n, value));
    s.loop_length = (uint32_t)n * 2;
    s.type = 0x11;
    return s;
}

std::vector<int16_t> play(KeshXmModule *m, int count, int loop = 0,
                          KeshXmPlaystate *keep = nullptr)
{
    // Without keep, one static state is reused by every call. Passing keep lets a test read
    // channel fields afterwards or go on mixing with kesh_mix_xm_chunk.
    static KeshXmPlaystate ps;
    KeshXmPlaystate *p = keep ? keep : &ps;
    kesh_mix_xm_init(m, p, 22050);
    // Loop and active are set after kesh_mix_xm_init, as the fuzz target also does.
    p->loop = loop;
    p->active = 1;
    std::vector<int16_t> out((size_t)count);
    kesh_mix_xm_chunk(p, out.data(), count);
    return out;
}

// ---- loader ----

TEST(XmLoader, ReadsTheLayoutsOtherTrackersWrite)
{
    XmHead h;
    // Header size 21 leaves room for a single order byte instead of the usual table.
    h.header_size = 21;  // one order byte
    h.channels = 2;
    h.instruments = 3;
    h.order = {0};
    XmBytes x;
    xm_head(x, h);
    // Cells 0x83 carry only a note and an instrument; the cell starting with 60 (below 0x80) is
    // five raw bytes. Three of the four cells are present.
    xm_pattern(x, 2, {0x80 | 1 | 2, 49, 1, 0x83, 50, 3, 60, 2, 0x40, 12, 0x20});
    XmSample eight;  // 8-bit deltas, a longer sample header
    eight.data = {10, 246, 0};
    eight.type = 0x01;
    eight.loop_start = 1;
    // The sample has 3 bytes. A loop from byte 1 can only hold 2 bytes, so the loader cuts the
    // length of 9 to 2.
    eight.loop_length = 9;  // past the end: cut
    // A sample header of 44 and an instrument header of 270 are longer than usual. The loader must
    // skip the extra bytes, which the end check below confirms.
    eight.sample_header = 44;
    eight.finetune = 0;
    eight.relative_note = -12;
    xm_instrument(x, eight);
    xm_empty_instrument(x, 33, "empty");
    XmSample odd;  // a 16-bit sample of 7 bytes
    // Three 16-bit values plus one stray byte: the odd byte is dropped, leaving 3 samples. The
    // byte loop of 2 and 4 becomes samples 1 and 2.
    odd.data = xm_deltas16({100, -100, 300});
    odd.data.push_back(0x55);
    odd.loop_start = 2;
    odd.loop_length = 4;
    odd.type = 0x12;
    odd.header = 270;
    xm_instrument(x, odd);

    int end = 0;
    Module m = load(x.b, &end);
    ASSERT_TRUE(m);
    // The walk ends exactly at the file's end, so every extended header was skipped by its size.
    EXPECT_EQ(end, (int)x.b.size());
    EXPECT_STREQ(m->name, "fixture");
    EXPECT_EQ(m->num_channels, 2);
    EXPECT_EQ(m->song_length, 1);
    EXPECT_EQ(m->tempo, 6);
    EXPECT_EQ(m->bpm, 125);
    EXPECT_EQ(m->patterns[0].rows, 2);
    // Cells are laid out channel by channel, 64 rows of 5 bytes each. Channel 1, row 0 is at 320
    // and channel 0, row 1 is at 5.
    const uint8_t *c = m->patterns[0].cells;
    EXPECT_EQ(Bytes(c, c + 5), (Bytes{49, 1, 0, 0, 0}));
    EXPECT_EQ(Bytes(c + 320, c + 325), (Bytes{50, 3, 0, 0, 0}));
    EXPECT_EQ(Bytes(c + 5, c + 10), (Bytes{60, 2, 0x40, 12, 0x20}));

    // File instruments start at index 1; index 0 is the silent instrument. The 8-bit deltas 10,
    // -10, 0 give 10, 0, 0, scaled by 256 to 2560, 0, 0. One entry past the length is also
    // readable.
    const KeshXmInstrument &a = m->instruments[1];
    EXPECT_EQ(a.length, 3);
    EXPECT_EQ(std::vector<int16_t>(a.data, a.data + 4), (std::vector<int16_t>{2560, 0, 0, 2560}));
    EXPECT_EQ(a.bits, 16);
    EXPECT_EQ(a.sample_type, 0x11);
    EXPECT_EQ(a.loop_start, 1);
    EXPECT_EQ(a.loop_length, 2);
    // A stored finetune of 0 reads back as -256.
    EXPECT_EQ(a.finetune, -256);
    EXPECT_EQ(a.relative_note, -12);
    EXPECT_EQ(m->instruments[2].num_samples, 0);
    EXPECT_EQ(m->instruments[2].data, nullptr);
    EXPECT_STREQ(m->instruments[2].name, "empty");
    const KeshXmInstrument &b = m->instruments[3];
    EXPECT_EQ(b.length, 3);
    EXPECT_EQ(std::vector<int16_t>(b.data, b.data + 4), (std::vector<int16_t>{100, -100, 300, 100}));
    EXPECT_EQ(b.loop_start, 1);
    EXPECT_EQ(b.loop_length, 2);
    // The silent instrument.
    EXPECT_EQ(m->instruments[0].length, 1024);
    // The silent instrument is 1024 zero samples, and the entry at its length is readable too.
    EXPECT_EQ(m->instruments[0].data[1024], 0);
}

// A small good module; each refusal row changes one thing.
struct Shape {
    XmHead head;
    int rows = 4;
    // 9 is the smallest pattern header the loader takes; the refusal row for 8 shows this.
    uint32_t pattern_header = 9;
    XmSample sample = constant_sample(1000, 8);
    // Added to the stated packed size without adding bytes, so the pattern claims data past the
    // end.
    int packed_extra = 0;
};

Bytes build(const Shape &s)
{
    XmBytes x;
    xm_head(x, s.head);
    // For more than 64 rows, cells are built for only one row. The pattern header still states
    // s.rows.
    Bytes packed = xm_cells(s.rows > 64 ? 1 : s.rows, 1, {{49, 1, 0, 0, 0}});
    XmBytes p;
    // The pattern header is written by hand: length, packing type 0, row count, packed size.
    p.u32(s.pattern_header);
    p.u8(0);
    p.u16(s.rows);
    p.u16((uint32_t)packed.size() + s.packed_extra);
    x.raw(p.b);
    // A header longer than 9 is padded with zeros so the packed data starts where its length says.
    // For 8, nothing is added.
    x.zeros(std::max(0, (int)s.pattern_header - 9));
    x.raw(packed);
    xm_instrument(x, s.sample);
    return x.b;
}

TEST(XmLoader, RefusesWhatTheRecordCannotHold)
{
    Shape good;
    // The untouched shape must load, so each refusal below comes from its one change.
    ASSERT_TRUE(load(build(good)));
    struct Row {
        const char *what;
        std::function<void(Shape &)> change;
    };
    const Row rows[] = {
        {"version 1.03", [](Shape &s) { s.head.version = 0x0103; }},
        {"main header 19", [](Shape &s) { s.head.header_size = 19; }},
        {"song length 257", [](Shape &s) { s.head.song_length = 257; }},
        {"257 patterns", [](Shape &s) { s.head.patterns = 257; }},
        {"129 instruments", [](Shape &s) { s.head.instruments = 129; }},
        {"tempo 0", [](Shape &s) { s.head.tempo = 0; }},
        {"BPM 0", [](Shape &s) { s.head.bpm = 0; }},
        {"BPM 3: a tick of 18375", [](Shape &s) { s.head.bpm = 3; }},
        {"BPM 60000: a tick of 0", [](Shape &s) { s.head.bpm = 60000; }},
        {"rows 0", [](Shape &s) { s.rows = 0; }},
        {"rows 65", [](Shape &s) { s.rows = 65; }},
        {"pattern header 8", [](Shape &s) { s.pattern_header = 8; }},
        {"packed size past the end", [](Shape &s) { s.packed_extra = 60000; }},
        {"two samples", [](Shape &s) { s.sample.samples = 2; }},
        {"instrument header 28", [](Shape &s) { s.sample.header = 28; }},
        {"sampled instrument header 262", [](Shape &s) { s.sample.header = 262; }},
        {"sample header 39", [](Shape &s) { s.sample.sample_header = 39; }},
        {"more instruments than bytes", [](Shape &s) { s.head.instruments = 100; }},
        {"more patterns than bytes", [](Shape &s) { s.head.patterns = 200; }},
    };
    for (const Row &r : rows) {
        Shape s;
        // Each row starts from a fresh default Shape, so exactly one field differs from the good
        // module.
        r.change(s);
        EXPECT_FALSE(load(build(s))) << r.what;
    }
    // A sample above 1 GiB, and one longer than the file.
    Bytes big = build(good);
    // The sample data is 8 values of 2 bytes (16 bytes), preceded by its 40-byte header. The
    // header's first field is the length.
    size_t at = big.size() - 16 - 40;  // the sample header's length field
    // (1 << 30) + 2 is just over 1 GiB. 17 is one byte more than the 16 data bytes present.
    for (uint32_t length : {(1u << 30) + 2, 17u}) {
        Bytes b = big;
        std::memcpy(&b[at], &length, 4);
        EXPECT_FALSE(load(b)) << length;
    }
    // Every truncation.
    for (size_t n = 0; n < big.size(); n++)
        EXPECT_FALSE(load(Bytes(big.begin(), big.begin() + (long)n))) << n;
    // More than 8 channels: null.
    Shape nine;
    nine.head.channels = 9;
    EXPECT_FALSE(load(build(nine)));
}

TEST(XmLoader, OpensFilesAndSavesThroughATemporaryFile)
{
    TempFolder t;
    Shape good;
    // A missing file gives null.
    EXPECT_EQ(kesh_load_xm((t / "none.xm").c_str()), nullptr);
    Module m = load(build(good));
    ASSERT_TRUE(m);
    // kesh_save_xm returns 0 on success and 1 when the path cannot be written, as in the missing
    // folder below.
    EXPECT_EQ(kesh_save_xm(m.get(), (t / "a.xm").c_str()), 0);
    Module again(kesh_load_xm((t / "a.xm").c_str()));
    ASSERT_TRUE(again);
    // Saving the reloaded module must give the same bytes as saving the first one.
    EXPECT_EQ(save(again.get()), save(m.get()));
    EXPECT_EQ(kesh_save_xm(m.get(), (t / "no/such/folder.xm").c_str()), 1);
    // A borrowed block too small for the module: the write fails.
    uint8_t small[100];
    KeshStream *s = kesh_fopen_memory(small, sizeof small);
    // The borrowed 100-byte block cannot grow, and the header alone is 336 bytes, so the save
    // reports 1.
    EXPECT_EQ(kesh_save_xm_to_file(m.get(), s), 1);
    kesh_fclose(s);
}

// ---- saver ----

TEST(XmSaver, WritesCellsAndInstrumentsAsGiven)
{
    Module m(kesh_create_xm());
    m->song_length = 1;
    m->num_channels = 2;
    m->tempo = 6;
    m->bpm = 125;
    m->num_patterns = 1;
    // The calloc leaves every cell zero, so the cells not copied below are saved as empty.
    m->patterns = (KeshXmPattern *)kesh_calloc(sizeof(KeshXmPattern));
    m->patterns[0].rows = 2;
    uint8_t *c = m->patterns[0].cells;
    // Row 1, channel 0: a key-off of 0x85 with four bytes stays packed, so
    // that the note survives; channel 1 is empty.
    const uint8_t a[5] = {0, 3, 0, 12, 0}, b[5] = {49, 1, 0x40, 12, 0x20}, k[5] = {0x85, 1, 2, 3, 4};
    std::memcpy(c, a, 5);
    std::memcpy(c + 320, b, 5);
    std::memcpy(c + 5, k, 5);
    m->num_instruments = 1;
    // Two zeroed entries: index 0 is the silent slot, and index 1 is the file's instrument, with
    // no samples.
    m->instruments = (KeshXmInstrument *)kesh_calloc(2 * sizeof(KeshXmInstrument));
    Bytes f = save(m.get());
    // The parts are a 336-byte header, a 9-byte pattern header, 15 packed bytes, and a 29-byte
    // instrument header with no sample.
    ASSERT_EQ(f.size(), 336u + 9 + 15 + 29);
    // The pattern header reads as header length 9, packing 0, 2 rows, packed size 15.
    EXPECT_EQ(Bytes(f.begin() + 336, f.begin() + 345), (Bytes{9, 0, 0, 0, 0, 2, 0, 15, 0}));
    // Cell a packs as 0x8A (instrument and effect present, parameter 0 omitted). Cell b has all
    // five fields, so it is written raw. Cell k begins with 0x85, so it is written as 0x9F plus
    // all five bytes and cannot be read as a pack byte. The empty cell becomes 0x80.
    EXPECT_EQ(Bytes(f.begin() + 345, f.begin() + 360),
              (Bytes{0x8A, 3, 12, 49, 1, 0x40, 12, 0x20, 0x9F, 0x85, 1, 2, 3, 4, 0x80}));
    EXPECT_EQ(Bytes(f.begin() + 360, f.begin() + 364), (Bytes{29, 0, 0, 0}));
    Module back = load(f);
    ASSERT_TRUE(back);
    EXPECT_EQ(Bytes(back->patterns[0].cells + 5, back->patterns[0].cells + 10), Bytes(k, k + 5));
    EXPECT_EQ(back->instruments[1].num_samples, 0);
    // Bytes 58 and 59 are the format version 1.04, low byte first; the loader refuses 1.03.
    EXPECT_EQ(f[58], 4);
    EXPECT_EQ(f[59], 1);
}

// Walks a saved module by its size fields; each must reach the next part.
TEST(XmSaver, SizeFieldsReachTheNextPart)
{
    XmHead h;
    h.instruments = 3;
    XmBytes x;
    xm_head(x, h);
    xm_pattern(x, 1, xm_cells(1, 1, {{49, 1, 0, 0, 0}}));
    XmSample eight;
    // 8-bit deltas 10, -10, 0, 5 give values 10, 0, 0, 5.
    eight.data = {10, 246, 0, 5};
    eight.type = 0;
    eight.finetune = 0;
    xm_instrument(x, eight);
    xm_empty_instrument(x, 33);
    xm_instrument(x, constant_sample(-7, 5));
    Module m = load(x.b);
    ASSERT_TRUE(m);
    Bytes f = save(m.get());
    auto u32 = [&](size_t at) { return (uint32_t)(f[at] | f[at + 1] << 8 | f[at + 2] << 16 | f[at + 3] << 24); };
    // The header size field at 60 counts from 60, so this lands on the first pattern.
    size_t at = 60 + u32(60);
    // The pattern header's own length plus its packed size, which is stored at offset 7 of that
    // header.
    at += u32(at) + (f[at + 7] | f[at + 8] << 8);  // the pattern and its data
    size_t first_sample_header = 0;
    for (int i = 0; i < 3; i++) {
        size_t start = at;
        at = start + u32(start);  // the instrument header's size
        // Byte 27 of an instrument header is the low byte of its sample count.
        if (f[start + 27]) {      // with a sample: its header, then its data
            if (!first_sample_header)
                first_sample_header = at;
            // The sample header's size (at 29 in the instrument header) plus the sample length
            // (the first field of that sample header). This covers one sample per instrument,
            // which is all the loader accepts.
            at += u32(start + 29) + u32(at);
        }
        ASSERT_LE(at, f.size()) << i;
    }
    // Offset 13 of a sample header is the finetune byte.
    EXPECT_EQ(f[first_sample_header + 13], 0);  // finetune -256 written back as 0
    // The last instrument must end exactly at the file's end.
    EXPECT_EQ(at, f.size());
    Module again = load(f);
    ASSERT_TRUE(again);
    EXPECT_EQ(save(again.get()), f);
    // The saver writes 16-bit data, so the 8-bit instrument comes back as 16-bit. The values 10,
    // 0, 0, 5 times 256 give 2560, 0, 0, 1280.
    EXPECT_EQ(again->instruments[1].bits, 16);
    EXPECT_EQ(again->instruments[1].sample_type & 16, 16);
    EXPECT_EQ(std::vector<int16_t>(again->instruments[1].data, again->instruments[1].data + 4),
              (std::vector<int16_t>{2560, 0, 0, 1280}));
    EXPECT_EQ(again->instruments[1].finetune, -256);
}

// ---- real modules ----

TEST(XmLoader, PowermangaModules)
{
    const char *dir = "/usr/share/games/powermanga/sounds";
    if (!std::filesystem::exists(dir))
        GTEST_SKIP() << "powermanga-data is not installed";
    TempFolder t;
    int loaded = 0, refused = 0;
    for (const char *name : {"music_congratulations.zik", "music_game.zik", "music_menu.zik"}) {
        std::string path = std::string(dir) + "/" + name;
        KeshStream *file = kesh_load_file(path.c_str());
        ASSERT_NE(file, nullptr) << name;
        Bytes b(file->data, file->data + file->size);
        kesh_fclose(file);
        // Bytes 68 and 69 of the header hold the channel count. Modules with more than 8 channels
        // must be refused.
        int channels = b[68] | b[69] << 8;
        int end = 0;
        Module m = load(b, &end);
        if (channels > 8) {
            EXPECT_FALSE(m) << name;
            refused++;
            continue;
        }
        ASSERT_TRUE(m) << name;
        loaded++;
        auto u16 = [&](int at) { return b[at] | b[at + 1] << 8; };
        // The fields are song length at 64, patterns at 70, instruments at 72, tempo at 76 and BPM
        // at 78.
        EXPECT_EQ(m->song_length, u16(64));
        EXPECT_EQ(m->num_patterns, u16(70));
        EXPECT_EQ(m->num_instruments, u16(72));
        EXPECT_EQ(m->tempo, u16(76));
        EXPECT_EQ(m->bpm, u16(78));
        EXPECT_EQ(end, (int)b.size());

        int n = kesh_calculate_xm_length(m.get());
        ASSERT_GT(n, 0);
        KeshSound *first = kesh_create_sound(n, 16), *second = kesh_create_sound(n, 16);
        kesh_mix_xm(m.get(), first);
        // Mixing the same module twice must give identical buffers, so no playing state carries
        // over between calls.
        kesh_mix_xm(m.get(), second);
        const int16_t *s = (const int16_t *)first->samples;
        int peak = 0;
        for (int i = 0; i < n; i++)
            peak = std::max(peak, std::abs((int)s[i]));
        // A peak above 1000 shows the music is not silent.
        EXPECT_GT(peak, 1000) << name;
        EXPECT_EQ(std::memcmp(first->samples, second->samples, (size_t)n * 2), 0);
        EXPECT_TRUE(save_wav(t / (std::string(name) + ".wav"), s, n));
        kesh_destroy_sound(first);
        kesh_destroy_sound(second);
    }
    // These counts hold for the installed data: one module with at most 8 channels and two with
    // more.
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(refused, 2);
}

// ---- player, exact ----

TEST(XmPlayer, TimingAndPitchFromTheFormulas)
{
    Module m = load(one_channel({{49, 1, 0, 0, 0}}, constant_sample(100), 1, 6, 125));
    ASSERT_TRUE(m);
    KeshXmPlaystate *ps = (KeshXmPlaystate *)kesh_calloc(sizeof(KeshXmPlaystate));
    kesh_mix_xm_init(m.get(), ps, 22050);
    // The tick is rate * 5 / (BPM * 2): 22050 * 5 / 250 = 441.
    EXPECT_EQ(ps->tick_samples, 441);  // 22050 * 5 / 250
    EXPECT_EQ(ps->tick_pos, 441);
    EXPECT_EQ(ps->speed, 6);  // a row: 6 * 441 = 2646 samples
    m->song_length = 10;
    EXPECT_EQ(kesh_calculate_xm_length(m.get()), 1693440);  // 441 * 6 * 64 * 10
    m->song_length = 256;
    m->tempo = 65535;
    // The tick is 22050 * 5 / 8 = 13781, and the product passes the int range. The length
    // saturates at 2147483647 instead of wrapping.
    m->bpm = 4;  // 13781 * 65535 * 64 * 256 saturates
    EXPECT_EQ(kesh_calculate_xm_length(m.get()), 2147483647);
    // Fine steps borrow across notes: -1 on note 49 gives the same delta as 255 on note 48.
    EXPECT_EQ(get_delta(49, -1), get_delta(48, 255));
    // Below the table's range the delta is floored at 1, never 0.
    EXPECT_EQ(get_delta(-1, 255), 1);
    EXPECT_EQ(get_delta(0, -1), 1);
    // Note 48, fine 0: p = ptab[0] * 16 = 14512; x = 14512 * 64 / 2^4 = 58048;
    // 916317184 / 58048 / 44742 * 2^24 + 0.5 = 5919201.29. An octave up x
    // halves: 11838402.08.
    EXPECT_EQ(get_delta(48, 0), 5919201);
    EXPECT_EQ(get_delta(60, 0), 11838402);
    EXPECT_EQ(get_delta(1000000, 0) >= 1, true);
    EXPECT_EQ(get_delta(2147483647, 2147483647) >= 1, true);
    kesh_free(ps);
}

TEST(XmPlayer, FirstTickRampsFromTheSilentShadow)
{
    // A looping constant 8192 at volume 64, envelope 64: a = 4096 and each
    // sample is (4096 * 8192) >> 12 = 8192. Tick 0 crossfades from the
    // zeroed shadow: (0 * (128 - i) + 8192 * i) >> 7 = 64 i, then / 3.
    // Later ticks crossfade 8192 into 8192: 8192 / 3 = 2730.
    Module m = load(one_channel({{49, 1, 0, 0, 0}}, constant_sample(8192), 1, 6));
    ASSERT_TRUE(m);
    // Three ticks of 441 samples, all within row 0, since tempo 6 gives six ticks per row.
    std::vector<int16_t> out = play(m.get(), 441 * 3);
    for (int i = 0; i < 128; i++)
        ASSERT_EQ(out[i], 64 * i / 3) << i;
    for (int i = 128; i < 441 * 3; i++)
        ASSERT_EQ(out[i], 2730) << i;
}

TEST(XmPlayer, KeyOffFadesOutOver128Samples)
{
    // Tempo 1: row 1 (the key-off) starts at 441. Its shadow still plays
    // 8192: (8192 * (128 - i)) >> 7 = 64 (128 - i), / 3; then silence.
    Module m = load(one_channel({{49, 1, 0, 0, 0}, {97, 0, 0, 0, 0}}, constant_sample(8192), 2, 1));
    ASSERT_TRUE(m);
    std::vector<int16_t> out = play(m.get(), 441 * 2 + 10);
    // The last sample of row 0 is already the steady 2730.
    EXPECT_EQ(out[440], 2730);
    for (int i = 0; i < 128; i++)
        ASSERT_EQ(out[441 + i], 64 * (128 - i) / 3) << i;
    for (int i = 441 + 128; i < 882; i++)
        ASSERT_EQ(out[i], 0) << i;
}

TEST(XmPlayer, VolumeSlideLowersEachTickAfterTheFirst)
{
    // Effect 10, parameter 5, tempo 20: 64 on tick 0, then 64 - 5k, never
    // below 0; parameter 0 on a volume of 64 gives 63 (the clamp's top).
    Module m = load(one_channel({{49, 1, 0, 10, 5}}, constant_sample(100), 1, 20));
    ASSERT_TRUE(m);
    KeshXmPlaystate *ps = (KeshXmPlaystate *)kesh_calloc(sizeof(KeshXmPlaystate));
    play(m.get(), 441, 0, ps);
    EXPECT_EQ(ps->channels[0].volume, 64);
    std::vector<int16_t> tick(441);
    for (int k = 1; k < 16; k++) {
        kesh_mix_xm_chunk(ps, tick.data(), 441);
        ASSERT_EQ(ps->channels[0].volume, std::max(64 - 5 * k, 0)) << k;
    }
    Module zero = load(one_channel({{49, 1, 0, 10, 0}}, constant_sample(100), 1, 20));
    // play re-initialises the kept state for the second module, and two ticks reach the slide.
    play(zero.get(), 441 * 2, 0, ps);
    EXPECT_EQ(ps->channels[0].volume, 63);
    kesh_free(ps);
}

// ---- player, properties ----

// Rising zero crossings of the output after skip samples: the mean period.
double mean_period(const std::vector<int16_t> &out, int skip)
{
    // The first rising crossing starts the span, and each later one adds a period. With fewer than
    // two crossings the result is 0.
    int first = -1, last = -1, n = 0;
    for (size_t i = skip + 1; i < out.size(); i++)
        if (out[i - 1] < 0 && out[i] >= 0) {
            if (first < 0)
                first = (int)i;
            else
                n++;
            last = (int)i;
        }
    return n ? (double)(last - first) / n : 0;
}

TEST(XmPlayer, PeriodFollowsDelta)
{
    // A square wave of 32 samples per cycle. loop_length 64 is those 32 samples in bytes.
    std::vector<int16_t> cycle(32);
    for (int i = 0; i < 32; i++)
        cycle[i] = i < 16 ? 8000 : -8000;
    XmSample s;
    s.data = xm_deltas16(cycle);
    s.loop_length = 64;
    s.type = 0x11;
    s.finetune = 0x80;  // -128: applied as +64
    for (int note : {25, 49, 61}) {
        // 64 rows at tempo 6 last far past the 20000 samples mixed, so one note plays throughout.
        Module m = load(one_channel({{(uint8_t)note, 1, 0, 0, 0}}, s, 64, 6));
        ASSERT_TRUE(m);
        KeshXmPlaystate *ps = (KeshXmPlaystate *)kesh_calloc(sizeof(KeshXmPlaystate));
        std::vector<int16_t> out = play(m.get(), 20000, 0, ps);
        // The delta is the step through the sample in units of 2^-24 samples, so one 32-sample
        // cycle lasts 32 * 2^24 / delta output samples.
        double expected = 32.0 * 16777216.0 / get_delta(note, 64);
        EXPECT_EQ(ps->channels[0].delta, get_delta(note, 64));
        // Skipping 500 samples leaves out the attack ramp.
        EXPECT_NEAR(mean_period(out, 500), expected, 0.05) << note;
        kesh_free(ps);
    }
}

TEST(XmPlayer, EffectsMoveThePitchTheRightWay)
{
    struct Case {
        std::vector<std::vector<uint8_t>> cells;
        int sign;  // of the delta's change after the first row
    };
    const Case cases[] = {
        {{{49, 1, 0, 1, 0x20}}, +1},                    // portamento up
        {{{49, 1, 0, 2, 0x20}}, -1},                    // portamento down
        {{{49, 1, 0, 0, 0}, {61, 0, 0, 3, 0x40}}, +1},  // tone portamento to 61
        {{{49, 1, 0, 0, 0}, {37, 0, 0, 3, 0x40}}, -1},  // and to 37
    };
    for (const Case &c : cases) {
        Module m = load(one_channel(c.cells, constant_sample(100), 2, 6));
        ASSERT_TRUE(m);
        KeshXmPlaystate *ps = (KeshXmPlaystate *)kesh_calloc(sizeof(KeshXmPlaystate));
        // One tick on row 0 sets the starting delta. The next ten ticks reach row 1, where the
        // tone portamento cases start sliding.
        play(m.get(), 441, 0, ps);
        int before = ps->channels[0].delta;
        std::vector<int16_t> buf(441 * 10);
        kesh_mix_xm_chunk(ps, buf.data(), (int)buf.size());
        int after = ps->channels[0].delta;
        // Only the direction of the change is compared, not its size.
        EXPECT_EQ(after > before ? 1 : after < before ? -1 : 0, c.sign) << c.cells[0][3];
        if (c.cells.size() > 1) {  // the target is reached and held
            kesh_mix_xm_chunk(ps, buf.data(), (int)buf.size());
            EXPECT_EQ(ps->channels[0].note, c.cells[1][0]);
            EXPECT_EQ(ps->channels[0].fine, 0);
        }
        kesh_free(ps);
    }
    // Vibrato swings the delta both ways around the note's.
    Module m = load(one_channel({{49, 1, 0, 4, 0x8F}}, constant_sample(100), 1, 64));
    KeshXmPlaystate *ps = (KeshXmPlaystate *)kesh_calloc(sizeof(KeshXmPlaystate));
    play(m.get(), 441, 0, ps);
    int centre = get_delta(49, 128), low = centre, high = centre;
    for (int t = 0; t < 30; t++) {
        std::vector<int16_t> buf(441);
        kesh_mix_xm_chunk(ps, buf.data(), 441);
        low = std::min(low, ps->channels[0].delta);
        high = std::max(high, ps->channels[0].delta);
    }
    // Vibrato must swing the delta both below and above the centre.
    EXPECT_LT(low, centre);
    EXPECT_GT(high, centre);
    kesh_free(ps);
}

TEST(XmPlayer, SongEndsJumpsAndSamplesRunningOut)
{
    // A jump on the last row of the last position restarts there.
    XmHead h;
    h.song_length = 2;
    h.patterns = 2;
    h.order = {0, 1};
    h.tempo = 1;
    XmBytes x;
    xm_head(x, h);
    xm_pattern(x, 1, xm_cells(1, 1, {{49, 1, 0, 0, 0}}));
    // Effect 11 with parameter 1 on position 1 jumps to that same position, so the song never
    // reaches its end.
    xm_pattern(x, 1, xm_cells(1, 1, {{0, 0, 0, 11, 1}}));
    xm_instrument(x, constant_sample(8192));
    Module m = load(x.b);
    ASSERT_TRUE(m);
    KeshXmPlaystate *ps = (KeshXmPlaystate *)kesh_calloc(sizeof(KeshXmPlaystate));
    std::vector<int16_t> out = play(m.get(), 441 * 20, 0, ps);
    // Even without loop, the self-jump keeps the state active, and the note from pattern 0 still
    // sounds.
    EXPECT_EQ(ps->active, 1);
    EXPECT_EQ(out.back(), 2730);

    // Without loop the song's end leaves zeros and active 0.
    Module one = load(one_channel({{49, 1, 0, 0, 0}}, constant_sample(8192), 1, 1));
    // The buffer is prefilled with 77 so the zeros after the song's end are shown to be written by
    // the chunk.
    std::vector<int16_t> end(2000, 77);
    kesh_mix_xm_init(one.get(), ps, 22050);
    ps->active = 1;
    kesh_mix_xm_chunk(ps, end.data(), 2000);
    EXPECT_EQ(ps->active, 0);
    EXPECT_EQ(end[440], 2730);
    for (int i = 441; i < 2000; i++)
        ASSERT_EQ(end[i], 0) << i;

    // A sample without a loop runs out: silence for the rest and after. Its
    // 200 samples at a step of about 0.385 last into the second tick.
    XmSample s = constant_sample(8192, 200);
    // Type 0x10 keeps the 16-bit flag without a loop. 200 samples at a step of about 0.385 last
    // about 519 output samples, past the first tick of 441.
    s.type = 0x10;
    Module run = load(one_channel({{49, 1, 0, 0, 0}}, s, 1, 4));
    std::vector<int16_t> r = play(run.get(), 441 * 3, 0, ps);
    EXPECT_EQ(ps->channels[0].volume, 0);
    int last = 0;
    for (int i = 0; i < (int)r.size(); i++)
        if (r[i])
            last = i;
    EXPECT_GT(last, 441);
    // After the sample runs out the output falls silent within 128 samples of the second tick's
    // start.
    EXPECT_LT(last, 441 + 128);
    kesh_free(ps);
}

TEST(XmPlayer, DecisionsOnDamagedSongs)
{
    KeshXmPlaystate *ps = (KeshXmPlaystate *)kesh_calloc(sizeof(KeshXmPlaystate));
    // An instrument without samples, with a volume column: silence.
    {
        XmHead h;
        h.tempo = 1;
        XmBytes x;
        xm_head(x, h);
        // The volume column 0x50 is set, but the instrument has no sample, so nothing sounds even
        // with loop on.
        xm_pattern(x, 1, xm_cells(1, 1, {{49, 1, 0x50, 0, 0}}));
        xm_empty_instrument(x);
        Module m = load(x.b);
        ASSERT_TRUE(m);
        for (int16_t v : play(m.get(), 1000, 1, ps))
            ASSERT_EQ(v, 0);
    }
    // A position naming a missing pattern: 64 empty rows, then the end.
    {
        Module m = load(one_channel({{49, 1, 0, 0, 0}}, constant_sample(8192), 1, 1));
        // Order 7 names no pattern. At tempo 1 the 64 empty rows take 64 ticks, and 441 * 65
        // covers them and the end.
        m->order[0] = 7;
        std::vector<int16_t> out = play(m.get(), 441 * 65, 0, ps);
        EXPECT_EQ(ps->active, 0);
        EXPECT_EQ(ps->order_pos, 1);
        for (int16_t v : out)
            ASSERT_EQ(v, 0);
    }
    // A rate whose tick passes 16384 samples: nothing plays.
    {
        Module m = load(one_channel({{49, 1, 0, 0, 0}}, constant_sample(8192), 1, 1));
        // At 2205000 Hz a tick is 2205000 * 5 / 250 = 44100 samples, past the 16384 limit, so
        // tick_samples is 0.
        kesh_mix_xm_init(m.get(), ps, 22050 * 100);
        EXPECT_EQ(ps->tick_samples, 0);
        ps->active = 1;
        std::vector<int16_t> out(100, 5);
        kesh_mix_xm_chunk(ps, out.data(), 100);
        EXPECT_EQ(ps->active, 0);
        // The buffer was filled with 5, so the chunk itself writes the zeros.
        EXPECT_EQ(out, std::vector<int16_t>(100, 0));
        KeshSound *sound = kesh_create_sound(1000, 16);
        sound->frequency = 22050 * 100;
        kesh_mix_xm(m.get(), sound);
        EXPECT_EQ(((int16_t *)sound->samples)[0], 0);
        kesh_destroy_sound(sound);
        // An 8-bit sound gets nothing.
        KeshSound *eight = kesh_create_sound(1000, 8);
        kesh_mix_xm(m.get(), eight);
        EXPECT_EQ(eight->samples[500], 0);
        kesh_destroy_sound(eight);
    }
    // Envelope points: 200 clamps to 12, the byte stays; equal x values take
    // y[p]. Points (0, 64), (0, 32), (0, 16): tick 0 advances to point 1,
    // whose next point has the same x: 32.
    {
        XmSample s = constant_sample(8192);
        s.vol_env = {0, 64, 0, 32, 0, 16};
        // 200 is stored in the point-count byte. The loader caps the count at 12 but keeps the raw
        // byte, and saving writes it back.
        s.env[0] = 200;
        s.env[8] = 1;
        Bytes b = one_channel({{49, 1, 0, 0, 0}}, s, 1, 1);
        Module m = load(b);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->instruments[1].num_vol_points, 12);
        EXPECT_EQ(m->instruments[1].env[0], 200);
        Module again = load(save(m.get()));
        EXPECT_EQ(again->instruments[1].env[0], 200);
        kesh_mix_xm_init(m.get(), ps, 22050);
        ps->active = 1;
        std::vector<int16_t> out(441);
        kesh_mix_xm_chunk(ps, out.data(), 441);
        EXPECT_EQ(ps->channels[0].env_volume, 32);
        // Volume 64 times envelope 32 gives a = 2048. (2048 * 8192) >> 12 = 4096, and / 3 = 1365.
        // Sample 300 is past the 128-sample ramp.
        EXPECT_EQ(out[300], (64 * 32 * 8192 >> 12) / 3);
    }
    // A huge relative note and volumes above 64 play without overflow.
    {
        Module m = load(one_channel({{96, 1, 0xFF, 0, 0}}, constant_sample(32767), 1, 1));
        // relative_note is set after loading, so the player alone must keep the delta at least 1.
        m->instruments[1].relative_note = 2147483647;
        std::vector<int16_t> out = play(m.get(), 441, 0, ps);
        EXPECT_GE(ps->channels[0].delta, 1);
        // The volume column 0xFF is stored as 0xFF - 16 = 239, above 64, and the mix must not
        // overflow.
        EXPECT_EQ(ps->channels[0].volume, 0xFF - 16);
    }
    kesh_free(ps);
}

}  // namespace
