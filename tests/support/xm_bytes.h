// A small writer of tracker module files, in the layouts different trackers
// write: any main, pattern, instrument and sample header size, 8- or 16-bit
// delta-coded samples.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// u16 writes the low byte and then the high byte, and u32 writes its low half and then its high
// half, so everything is little-endian: u32(0x01020304) appends 04 03 02 01.
struct XmBytes {
    std::vector<uint8_t> b;

    void u8(uint32_t v) { b.push_back((uint8_t)v); }
    void u16(uint32_t v) { u8(v); u8(v >> 8); }
    void u32(uint32_t v) { u16(v); u16(v >> 16); }
    // A negative count writes nothing, so a header size smaller than the standard one adds no
    // padding instead of failing.
    void zeros(int n) { b.insert(b.end(), (size_t)std::max(n, 0), 0); }
    // Always writes exactly n bytes: s is cut to n bytes or padded with zero bytes.
    void text(const std::string &s, int n)
    {
        for (int i = 0; i < n; i++)
            u8(i < (int)s.size() ? (uint8_t)s[i] : 0);
    }
    void raw(const std::vector<uint8_t> &v) { b.insert(b.end(), v.begin(), v.end()); }
};

struct XmHead {
    int version = 0x0104;
    // Before the order table come 4 bytes of this size and 8 u16 fields, 20 bytes in all, so 276
    // leaves 256 order bytes.
    uint32_t header_size = 276;  // from its own field: 20 + the order bytes
    int song_length = 1, restart = 0, channels = 1, patterns = 1, instruments = 1;
    int flags = 1, tempo = 6, bpm = 125;
    std::vector<uint8_t> order = {0};
};

inline void xm_head(XmBytes &x, const XmHead &h)
{
    // These four fields fill the first 60 bytes (17 + 20 + 1 + 20 + the version's 2).
    x.text("Extended Module: ", 17);
    x.text("fixture", 20);
    x.u8(0x1A);
    x.text("FastTracker v2.00", 20);
    x.u16(h.version);
    x.u32(h.header_size);
    for (int v : {h.song_length, h.restart, h.channels, h.patterns, h.instruments, h.flags,
                  h.tempo, h.bpm})
        x.u16(v);
    // Writes header_size - 20 order bytes, taken from h.order and then zeros: 276 gives 256. A
    // size of 20 or less writes none.
    for (uint32_t i = 0; i + 20 < h.header_size; i++)
        x.u8(i < h.order.size() ? h.order[i] : 0);
}

// A pattern of rows, its packed bytes as given.
inline void xm_pattern(XmBytes &x, int rows, const std::vector<uint8_t> &packed,
                       uint32_t header = 9)
{
    // The pattern header size counts from its own field. 9 is 4 + 1 packing byte + 2 rows + 2
    // packed size, and any larger size is padded with zeros.
    x.u32(header);
    x.u8(0);
    x.u16(rows);
    x.u16((uint32_t)packed.size());
    x.zeros((int)header - 9);
    x.raw(packed);
}

// An instrument with no samples: 29 is 4 size + 22 name + 1 type + 2 sample count.
inline void xm_empty_instrument(XmBytes &x, uint32_t header = 29, const std::string &name = "")
{
    x.u32(header);
    x.text(name, 22);
    x.u8(0);
    x.u16(0);
    x.zeros((int)header - 29);
}

struct XmSample {
    std::vector<uint8_t> data;  // stored bytes, already delta-coded
    uint32_t loop_start = 0, loop_length = 0;  // in bytes
    int volume = 64, finetune = 0, type = 0x10, panning = 128, relative_note = 0;
    // 263 is what xm_instrument writes before its header padding: 4 + 22 + 1 + 2 + 4 + 96 + 48 +
    // 48 + 14 + 2 + 22. 40 is the sample header: three u32, six bytes and a 22-byte name.
    uint32_t header = 263, sample_header = 40;
    // Only the field is written. xm_instrument always writes one sample header and one data block,
    // whatever this count says.
    int samples = 1;  // the count field
    std::vector<uint16_t> vol_env;  // x, y pairs
    uint8_t env[14] = {};
};

inline void xm_instrument(XmBytes &x, const XmSample &s)
{
    x.u32(s.header);
    x.text("instrument", 22);
    x.u8(0);
    x.u16(s.samples);
    x.u32(s.sample_header);
    x.zeros(96);
    for (int k = 0; k < 24; k++)
        x.u16(k < (int)s.vol_env.size() ? s.vol_env[k] : 0);
    x.zeros(48);
    for (uint8_t e : s.env)
        x.u8(e);
    x.u16(0);
    x.zeros(22);
    // A header larger than 263 is padded with zeros here, before the sample header.
    x.zeros((int)s.header - 263);
    x.u32((uint32_t)s.data.size());
    x.u32(s.loop_start);
    x.u32(s.loop_length);
    x.u8(s.volume);
    x.u8(s.finetune);
    x.u8(s.type);
    x.u8(s.panning);
    x.u8((uint8_t)s.relative_note);
    x.u8(0);
    x.text("sample", 22);
    x.zeros((int)s.sample_header - 40);
    // The data follows the sample header padding, so a reader that skips sample_header bytes lands
    // on the data.
    x.raw(s.data);
}

// 16-bit samples as the stored little-endian deltas.
inline std::vector<uint8_t> xm_deltas16(const std::vector<int16_t> &v)
{
    std::vector<uint8_t> out;
    int16_t last = 0;
    for (int16_t s : v) {
        // The difference is taken in int and cast, so it wraps modulo 65536. {100, 90} gives 100
        // and 0xFFF6, stored as 64 00 F6 FF. 32767 after -32768 gives 0xFFFF, which a reader
        // adding deltas modulo 65536 turns back into 32767.
        uint16_t d = (uint16_t)(s - last);
        out.push_back((uint8_t)d);
        out.push_back((uint8_t)(d >> 8));
        last = s;
    }
    return out;
}

// Unpacked cells of rows x channels, each 5 bytes, row by row.
inline std::vector<uint8_t> xm_cells(int rows, int channels,
                                     const std::vector<std::vector<uint8_t>> &cells)
{
    std::vector<uint8_t> out;
    for (int i = 0; i < rows * channels; i++) {
        std::vector<uint8_t> c = i < (int)cells.size() ? cells[i] : std::vector<uint8_t>{};
        c.resize(5);
        if (c[0] & 0x80)
            c[0] = 0;
        // 0x9F is the high bit plus five flag bits, so every cell is written as 6 bytes. Missing
        // cells are zero, short ones are padded and long ones cut to five bytes. A note byte with
        // its top bit set is written as 0.
        out.push_back(0x80 | 0x1F);
        out.insert(out.end(), c.begin(), c.end());
    }
    return out;
}
