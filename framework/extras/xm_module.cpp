// The tracker module loader and saver. Every size field of the file is
// honoured, so modules whose headers are shorter or longer than the usual
// ones (empty instruments, extra sample header bytes) read right; anything
// the record cannot hold, or a file cut short, is refused.
#include "framework/extras/xm_module.h"

#include "framework/disk.h"
#include "framework/kesh.h"
#include "framework/mem.h"

#include <algorithm>
#include <cstring>

namespace {

// A reader that knows how many bytes the stream has left; a read or skip
// past them marks it short and reads nothing.
struct XmReader {
    KeshStream *s;
    // Bytes the stream still held when the reader was made; each successful take subtracts from
    // it, so no read can pass the end.
    int64_t left;
    // Once set it stays set: every later take fails and reads give 0, so callers check it once
    // after a group of reads.
    bool short_read;
};

// For a memory stream this is size minus position, floored at 0. For a file it seeks to the end to
// measure and then returns to the old position. Any other kind, a missing file, or a failing tell
// or seek gives 0, which makes the first read short.
int64_t bytes_left(KeshStream *s)
{
    if (s->kind == KESH_STREAM_MEMORY)
        return std::max(0, s->size - s->pos);
    if (s->kind != KESH_STREAM_FILE || !s->file)
        return 0;
    long here = ftell(s->file);
    if (here < 0 || fseek(s->file, 0, SEEK_END) != 0)
        return 0;
    long end = ftell(s->file);
    fseek(s->file, here, SEEK_SET);
    return end > here ? end - here : 0;
}

// Bytes are reserved before anything is read. After one failure even a request of 0 or 1 bytes
// fails, so a cut file never yields partial fields.
bool take(XmReader &r, int64_t n)
{
    if (r.short_read || n > r.left) {
        r.short_read = true;
        return false;
    }
    r.left -= n;
    return true;
}

void read_bytes(XmReader &r, void *to, int n)
{
    if (take(r, n))
        kesh_fread(to, 1, n, r.s);
}

void skip(XmReader &r, int64_t n)
{
    // A count of 0 or less does nothing and does not mark the reader short, so header sizes equal
    // to the expected size skip nothing.
    if (n <= 0 || !take(r, n))
        return;
    // The seek takes an int offset, so long skips go in steps of at most 2^30 bytes; 3 GiB takes
    // three seeks.
    for (; n > 0; n -= 1 << 30)
        kesh_fseek(r.s, (int)std::min<int64_t>(n, 1 << 30), 1);
}

uint32_t read_u8(XmReader &r)
{
    return take(r, 1) ? kesh_fread_uint8(r.s) : 0;
}

uint32_t read_u16(XmReader &r)
{
    return take(r, 2) ? kesh_fread_uint16(r.s) : 0;
}

uint32_t read_u32(XmReader &r)
{
    return take(r, 4) ? kesh_fread_uint32(r.s) : 0;
}

// The cause is logged once; the caller returns null.
KeshXmModule *refuse(KeshXmModule *m, const char *cause)
{
    kesh_debugf("** kesh_load_xm: %s\n", cause);
    // kesh_destroy_xm frees only the arrays, so the record itself is freed here as well.
    kesh_destroy_xm(m);
    kesh_free(m);
    return nullptr;
}

// Unpacks at most size bytes of pattern data into the cells.
void unpack_pattern(KeshXmPattern *p, const uint8_t *data, int size, int channels)
{
    // Every byte taken is checked against size, so a truncated block stops early and cells not
    // reached keep their contents.
    int at = 0;
    for (int row = 0; row < p->rows; row++)
        for (int c = 0; c < channels; c++) {
            if (at >= size)
                return;
            // Cells are grouped by channel, 320 bytes each (64 rows of 5 bytes); channel 2, row 3
            // starts at 2*320 + 15 = 655.
            uint8_t *cell = p->cells + c * 320 + row * 5;
            uint8_t b = data[at++];
            // A byte with the top bit set is a flag byte whose bits 0-4 say which of the five
            // bytes follow; 0x83 brings bytes 0 and 1, and the others are left untouched.
            if (b & 0x80) {
                for (int k = 0; k < 5; k++)
                    if (b & (1 << k))
                        cell[k] = at < size ? data[at++] : 0;
            } else {
                // Otherwise the byte is the note itself and all four remaining bytes follow; any
                // past size become 0.
                cell[0] = b;
                for (int k = 1; k < 5; k++)
                    cell[k] = at < size ? data[at++] : 0;
            }
        }
}

bool read_patterns(XmReader &r, KeshXmModule *m, const char **cause)
{
    // The packed size is a 16-bit field, so 65536 bytes hold any pattern's data.
    uint8_t *packed = (uint8_t *)kesh_malloc(65536);
    if (!packed) {
        *cause = "out of memory";
        return false;
    }
    for (int i = 0; i < m->num_patterns && !r.short_read; i++) {
        KeshXmPattern *p = &m->patterns[i];
        uint32_t header = read_u32(r);
        read_u8(r);  // packing type
        int rows = (int)read_u16(r);
        int size = (int)read_u16(r);
        // Breaking out still returns true; the loader sees short_read and refuses with "file cut
        // short".
        if (r.short_read)
            break;
        if (header < 9) {
            *cause = "pattern header too short";
            kesh_free(packed);
            return false;
        }
        // A longer pattern header is accepted: a warning is logged and the extra bytes are
        // skipped.
        if (header != 9)
            kesh_debug("** kesh_load_xm warning: pattern reader failure!\n");
        skip(r, (int64_t)header - 9);
        // Each channel's cells hold 64 rows, so more rows are refused, as is a pattern with none.
        if (rows < 1 || rows > 64) {
            *cause = "pattern rows outside 1..64";
            kesh_free(packed);
            return false;
        }
        p->rows = rows;
        read_bytes(r, packed, size);
        if (!r.short_read)
            unpack_pattern(p, packed, size, m->num_channels);
    }
    kesh_free(packed);
    return true;
}

// Decodes the delta-coded sample data into 16-bit samples and a guard.
bool read_sample_data(XmReader &r, KeshXmInstrument *in, uint32_t byte_length)
{
    // The whole byte length is reserved first, so a cut file fails before any memory is taken.
    if (!take(r, byte_length))
        return false;
    // At least one byte is allocated, so a zero length still gets a buffer to read into and free.
    uint8_t *raw = (uint8_t *)kesh_malloc_(std::max<uint32_t>(byte_length, 1));
    if (!raw)
        return false;
    kesh_fread(raw, 1, (int)byte_length, r.s);
    bool wide = (in->sample_type & 16) != 0;
    // For 16-bit data the byte count is halved; an odd last byte is read but dropped.
    int32_t n = wide ? (int32_t)(byte_length / 2) : (int32_t)byte_length;
    if (n > 0) {
        // One extra slot holds a guard sample, a copy of the first (set below).
        in->data = (int16_t *)kesh_malloc_(((size_t)n + 1) * 2);
        if (!in->data) {
            kesh_free(raw);
            return false;
        }
        if (wide) {
            // Each stored value is a delta from the previous sample, summed with 16-bit
            // wraparound: deltas 10 and 0xFFFD give samples 10 and 7.
            uint16_t acc = 0;
            for (int32_t i = 0; i < n; i++) {
                acc = (uint16_t)(acc + (raw[2 * i] | raw[2 * i + 1] << 8));
                in->data[i] = (int16_t)acc;
            }
        } else {
            uint8_t acc = 0;
            for (int32_t i = 0; i < n; i++) {
                acc = (uint8_t)(acc + raw[i]);
                // 8-bit samples are widened by 256: a running sum of 0x80 is -128, stored as
                // -32768.
                in->data[i] = (int16_t)((int8_t)acc * 256);
            }
        }
        in->data[n] = in->data[0];
    }
    kesh_free(raw);
    // With n of 0 no sample memory is allocated and the length is 0.
    in->length = n;
    // Every decoded sample is now 16-bit, so the type bit and bits say so whatever the file held.
    in->sample_type |= 16;
    in->bits = 16;
    return true;
}

bool read_instrument(XmReader &r, KeshXmInstrument *in, const char **cause)
{
    // The header size counts its own four bytes: 4 + 22 + 1 + 2 = 29 for the fields read up to the
    // sample count.
    uint32_t header = read_u32(r);
    read_bytes(r, in->name, 22);
    read_u8(r);  // type
    uint32_t samples = read_u16(r);
    // A cut file is reported by the loader, which checks short_read, so this is not an error here.
    if (r.short_read)
        return true;
    if (samples > 1) {
        *cause = "instrument with more than one sample";
        return false;
    }
    // 263 is 29 plus the sample header size (4), the map (96), two envelopes (96), the env bytes
    // (14), fadeout (2) and 22 skipped bytes.
    if (header < 29 || (samples == 1 && header < 263)) {
        *cause = "instrument header too short";
        return false;
    }
    in->num_samples = (int32_t)samples;
    if (samples == 0) {
        skip(r, (int64_t)header - 29);
        return true;
    }
    uint32_t sample_header = read_u32(r);
    skip(r, 96);  // note-to-sample map
    // Each envelope has 12 points of two 16-bit values; a point's first value goes to k and its
    // second to 12 + k.
    for (int k = 0; k < 12; k++) {
        in->vol_env[k] = (int32_t)read_u16(r);
        in->vol_env[12 + k] = (int32_t)read_u16(r);
    }
    for (int k = 0; k < 12; k++) {
        in->pan_env[k] = (int32_t)read_u16(r);
        in->pan_env[12 + k] = (int32_t)read_u16(r);
    }
    read_bytes(r, in->env, 14);
    // Point counts come from the first two env bytes and are capped at the 12 points the tables
    // hold.
    in->num_vol_points = std::min<int32_t>(in->env[0], 12);
    in->num_pan_points = std::min<int32_t>(in->env[1], 12);
    in->fadeout = (int32_t)read_u16(r);
    skip(r, 22);
    skip(r, (int64_t)header - 263);
    if (r.short_read)
        return true;
    // 40 covers the three lengths (12), six single bytes and the 22-byte name.
    if (sample_header < 40) {
        *cause = "sample header too short";
        return false;
    }
    uint32_t length = read_u32(r);
    uint32_t loop_start = read_u32(r);
    uint32_t loop_length = read_u32(r);
    in->volume = (int32_t)read_u8(r);
    in->finetune = (int32_t)read_u8(r) - 256;
    in->sample_type = (int32_t)read_u8(r);
    in->panning = (int32_t)read_u8(r);
    in->relative_note = (int8_t)read_u8(r);
    read_u8(r);
    read_bytes(r, in->sample_name, 22);
    skip(r, (int64_t)sample_header - 40);
    if (r.short_read)
        return true;
    // Lengths above 2^30 bytes are refused, which keeps the count passed as an int to kesh_fread
    // in range.
    if (length > (1u << 30)) {
        *cause = "sample above 1 GiB";
        return false;
    }
    // In a 16-bit sample the file gives loop points in bytes; halving makes them sample counts,
    // 1000 becoming 500.
    if (in->sample_type & 16) {
        loop_start /= 2;
        loop_length /= 2;
    }
    // A failed decode on a cut file returns true so the loader reports the cut; otherwise the
    // cause is memory.
    if (!read_sample_data(r, in, length)) {
        if (!r.short_read)
            *cause = "out of memory";
        return r.short_read;
    }
    // Loops are kept inside the sample.
    if (loop_start >= (uint32_t)in->length) {
        // A loop that starts at or past the last sample is dropped.
        in->loop_start = 0;
        in->loop_length = 0;
    } else {
        in->loop_start = (int32_t)loop_start;
        // The loop length is trimmed to the sample's end: start 90, length 50 in a 100-sample
        // sound keeps 10.
        in->loop_length = (int32_t)std::min<uint32_t>(loop_length, (uint32_t)in->length - loop_start);
    }
    return true;
}

}  // namespace

KeshXmModule *kesh_create_xm()
{
    // Zeroed, so counts start at 0 and both arrays start null, which destroy relies on.
    return (KeshXmModule *)kesh_calloc(sizeof(KeshXmModule));
}

void kesh_destroy_xm(KeshXmModule *module)
{
    if (!module)
        return;
    if (module->instruments) {
        // The bound is inclusive because slot 0 holds the silent instrument, giving
        // num_instruments + 1 entries.
        for (int i = 0; i <= module->num_instruments; i++)
            kesh_free(module->instruments[i].data);
        kesh_free(module->instruments);
    }
    kesh_free(module->patterns);
    module->instruments = nullptr;
    // Both pointers are nulled so a second destroy frees nothing; the record itself stays for the
    // caller to free.
    module->patterns = nullptr;
}

KeshXmModule *kesh_load_xm_from_file(KeshStream *stream)
{
    if (!stream)
        return nullptr;
    // The byte budget is measured once, from the stream's position at the start of the load.
    XmReader r = {stream, bytes_left(stream), false};
    KeshXmModule *m = kesh_create_xm();
    if (!m)
        return nullptr;
    skip(r, 17);  // id text
    read_bytes(r, m->name, 20);
    skip(r, 21);  // separator, tracker name
    uint32_t version = read_u16(r);
    uint32_t header = read_u32(r);
    m->song_length = (int32_t)read_u16(r);
    m->restart = (int32_t)read_u16(r);
    m->num_channels = (int32_t)read_u16(r);
    m->num_patterns = (int32_t)read_u16(r);
    m->num_instruments = (int32_t)read_u16(r);
    m->flags = (int32_t)read_u16(r);
    m->tempo = (int32_t)read_u16(r);
    m->bpm = (int32_t)read_u16(r);
    if (r.short_read)
        return refuse(m, "file cut short");
    // Modules with more than 8 channels are refused without a logged cause.
    if (m->num_channels > 8) {
        kesh_destroy_xm(m);
        kesh_free(m);
        return nullptr;
    }
    if (version < 0x0104)
        return refuse(m, "version below 1.04");
    if (header < 20)
        return refuse(m, "main header too short");
    if (m->song_length > 256 || m->num_patterns > 256 || m->num_instruments > 128)
        return refuse(m, "more positions, patterns or instruments than a module holds");
    // The tick length is 110250 / (2 * bpm): bpm 125 gives 441. A bpm of 0 gives 0, so only bpm 4
    // to 55125 passes (bpm 3 gives 18375).
    int64_t tick = m->bpm > 0 ? 110250 / ((int64_t)m->bpm * 2) : 0;
    if (m->tempo == 0 || tick < 1 || tick > 16384)
        return refuse(m, "tempo or BPM out of range");
    // The header size counts itself and the eight 16-bit fields (20 bytes); up to 256 of the
    // remaining bytes are the order table and the rest are skipped.
    int orders = (int)std::min<uint32_t>(256, header - 20);
    read_bytes(r, m->order, orders);
    skip(r, (int64_t)header - 20 - orders);
    if (r.short_read)
        return refuse(m, "file cut short");

    // At least one pattern is allocated, so a module with none still has a non-null array.
    m->patterns = (KeshXmPattern *)kesh_calloc(sizeof(KeshXmPattern) * std::max(m->num_patterns, 1));
    m->instruments =
        (KeshXmInstrument *)kesh_calloc(sizeof(KeshXmInstrument) * (m->num_instruments + 1));
    if (!m->patterns || !m->instruments)
        return refuse(m, "out of memory");
    // Slot 0 is a silent instrument of 1024 zero samples plus a guard; loaded instruments fill
    // slots 1 to num_instruments.
    KeshXmInstrument *silent = &m->instruments[0];
    silent->length = 1024;
    silent->bits = 16;
    silent->data = (int16_t *)kesh_calloc(1025 * 2);
    if (!silent->data)
        return refuse(m, "out of memory");

    // This is the cause used when a reader stops on a short read without naming one.
    const char *cause = "file cut short";
    if (!read_patterns(r, m, &cause))
        return refuse(m, cause);
    // Reading stops at the first short read; the check below turns it into a refusal.
    for (int i = 1; i <= m->num_instruments && !r.short_read; i++)
        if (!read_instrument(r, &m->instruments[i], &cause))
            return refuse(m, cause);
    if (r.short_read)
        return refuse(m, "file cut short");
    return m;
}

KeshXmModule *kesh_load_xm(const char *path)
{
    KeshStream *s = kesh_fopen(path, "rb");
    if (!s) {
        kesh_debug("could not open\n");
        return nullptr;
    }
    KeshXmModule *m = kesh_load_xm_from_file(s);
    // The stream is closed whether or not the load succeeded.
    kesh_fclose(s);
    return m;
}

namespace {

// A writer that remembers whether any write fell short.
struct XmWriter {
    KeshStream *s;
    // Set by any short write and never cleared; writing goes on and the result is checked once at
    // the end.
    bool failed;
};

void put(XmWriter &w, const void *bytes, int n)
{
    if (n > 0 && kesh_fwrite(bytes, 1, n, w.s) != n)
        w.failed = true;
}

void put_u8(XmWriter &w, uint32_t v)
{
    uint8_t b = (uint8_t)v;
    put(w, &b, 1);
}

void put_u16(XmWriter &w, uint32_t v)
{
    // Values are written low byte first.
    uint8_t b[2] = {(uint8_t)v, (uint8_t)(v >> 8)};
    put(w, b, 2);
}

void put_u32(XmWriter &w, uint32_t v)
{
    uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    put(w, b, 4);
}

void put_zeros(XmWriter &w, int n)
{
    // 96 is the longest run written, the note-to-sample map.
    static const uint8_t zeros[96] = {};
    put(w, zeros, n);
}

// Packs a pattern's cells row by row, channel by channel; the byte count.
// A cell of five non-zero bytes is written whole, else as a flag byte and
// its non-zero bytes.
int pack_pattern(const KeshXmPattern *p, int channels, uint8_t *out)
{
    int n = 0;
    // Rows are clamped to 0..64, and at most 6 bytes per cell are written, so 8 channels fit the
    // caller's 64 x 8 x 6 buffer.
    int rows = std::clamp(p->rows, 0, 64);
    for (int row = 0; row < rows; row++)
        for (int c = 0; c < channels; c++) {
            const uint8_t *cell = p->cells + c * 320 + row * 5;
            // The unpacked form cannot carry a note byte of 128 and up (key
            // offs among them): such cells are packed.
            if (cell[0] && cell[0] < 0x80 && cell[1] && cell[2] && cell[3] && cell[4]) {
                out[n++] = cell[0] & 0x7F;
                for (int k = 1; k < 5; k++)
                    out[n++] = cell[k];
                continue;
            }
            // The flag byte's place is reserved first and filled once its bytes are known; note 49
            // with instrument 1 packs as 0x83, 49, 1.
            int flag_at = n++;
            uint8_t flags = 0x80;
            for (int k = 0; k < 5; k++)
                if (cell[k]) {
                    flags |= (uint8_t)(1 << k);
                    out[n++] = cell[k];
                }
            out[flag_at] = flags;
        }
    return n;
}

void save_instrument(XmWriter &w, const KeshXmInstrument *in)
{
    bool sampled = in->num_samples == 1;
    // These sizes are the smallest the reader accepts for an instrument with and without a sample.
    put_u32(w, sampled ? 263 : 29);
    put(w, in->name, 22);
    put_u8(w, 0);
    put_u16(w, (uint32_t)in->num_samples);
    if (!sampled)
        return;
    put_u32(w, 40);
    // The note-to-sample map is written as zeros.
    put_zeros(w, 96);
    for (int k = 0; k < 12; k++) {
        put_u16(w, (uint32_t)in->vol_env[k]);
        put_u16(w, (uint32_t)in->vol_env[12 + k]);
    }
    for (int k = 0; k < 12; k++) {
        put_u16(w, (uint32_t)in->pan_env[k]);
        put_u16(w, (uint32_t)in->pan_env[12 + k]);
    }
    put(w, in->env, 14);
    put_u16(w, (uint32_t)in->fadeout);
    put_zeros(w, 22);
    // An instrument without data is saved with a zero length and no sample bytes.
    int32_t length = in->data ? std::max(in->length, 0) : 0;
    // Loaded data is always 16-bit, so lengths and loop points are doubled back to bytes.
    put_u32(w, (uint32_t)length * 2);
    put_u32(w, (uint32_t)in->loop_start * 2);
    put_u32(w, (uint32_t)in->loop_length * 2);
    put_u8(w, (uint32_t)in->volume);
    put_u8(w, (uint32_t)in->finetune);
    put_u8(w, (uint32_t)in->sample_type);
    put_u8(w, (uint32_t)in->panning);
    put_u8(w, (uint32_t)in->relative_note);
    put_u8(w, 0);
    put(w, in->sample_name, 22);
    if (length == 0)
        return;
    uint8_t *deltas = (uint8_t *)kesh_malloc_((size_t)length * 2);
    if (!deltas) {
        // A failed allocation fails the whole save.
        w.failed = true;
        return;
    }
    int16_t last = 0;
    for (int32_t i = 0; i < length; i++) {
        // Each sample is written as its 16-bit wrapped difference from the previous one, the
        // inverse of the reader's wide path: 10, 7 gives 10, 0xFFFD.
        uint16_t d = (uint16_t)(in->data[i] - last);
        deltas[2 * i] = (uint8_t)d;
        deltas[2 * i + 1] = (uint8_t)(d >> 8);
        last = in->data[i];
    }
    put(w, deltas, length * 2);
    kesh_free(deltas);
}

}  // namespace

int kesh_save_xm_to_file(KeshXmModule *module, KeshStream *stream)
{
    if (!module || !stream)
        return 1;
    XmWriter w = {stream, false};
    put(w, "Extended Module: ", 17);
    put(w, module->name, 20);
    put_u8(w, 0x1A);
    put(w, "MilkyTracker        ", 20);
    put_u16(w, 0x0104);
    // 276 is the 20 bytes of size and fields plus the full 256-byte order table written below.
    put_u32(w, 276);
    const int32_t fields[8] = {module->song_length,  module->restart, module->num_channels,
                               module->num_patterns, module->num_instruments,
                               module->flags,        module->tempo,   module->bpm};
    for (int32_t v : fields)
        put_u16(w, (uint32_t)v);
    put(w, module->order, 256);
    // Channels are clamped to 0..8 to match the packed buffer's size.
    int channels = std::clamp(module->num_channels, 0, 8);
    uint8_t packed[64 * 8 * 6];
    for (int i = 0; i < module->num_patterns && module->patterns; i++) {
        const KeshXmPattern *p = &module->patterns[i];
        int n = pack_pattern(p, channels, packed);
        // Each pattern header is 9 bytes: size, packing type 0, rows and packed size.
        put_u32(w, 9);
        put_u8(w, 0);
        put_u16(w, (uint32_t)p->rows);
        put_u16(w, (uint32_t)n);
        put(w, packed, n);
    }
    // Slot 0, the silent instrument, is not saved.
    for (int i = 1; i <= module->num_instruments && module->instruments; i++)
        save_instrument(w, &module->instruments[i]);
    return w.failed ? 1 : 0;
}

int kesh_save_xm(KeshXmModule *module, const char *path)
{
    KeshStream *s = kesh_fopen_atomic(path);
    if (!s)
        return 1;
    // On a failed write the stream is closed with kesh_fclose; only a full write goes through
    // kesh_fclose_atomic, whose result is returned.
    if (kesh_save_xm_to_file(module, s) != 0) {
        kesh_fclose(s);
        return 1;
    }
    return kesh_fclose_atomic(s);
}
