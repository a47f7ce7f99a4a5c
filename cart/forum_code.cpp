// Writers and readers of the forum text codes.
#include "cart/forum_code.h"

#include <cstring>
#include <vector>

#include "console/mem.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/platform/p_common.h"
#include "framework/string.h"
#include "record/cart.h"

namespace {

// Sound effect 0 starts at this address in the cart memory read by voleta_peek; each effect is
// SFX_BYTES long.
constexpr int SFX_BASE = 0x3200;
constexpr int SFX_BYTES = 68;
// Width and height are written as one byte each, so sides above 255 cannot be encoded.
constexpr int PICTURE_SIDE_MAX = 255;
const char HEX[] = "0123456789abcdef";

// Only the low 8 bits are written, as two lower-case digits: 200 gives "c8".
void put_byte(std::string *out, int value)
{
    out->push_back(HEX[(value >> 4) & 15]);
    out->push_back(HEX[value & 15]);
}

// Two hex digits at *p as a byte, moving past them; -1 when either is
// missing or not a digit (then *p is left).
int read_byte(const char **p)
{
    int hi = kesh_hex_digit((*p)[0]);
    if (hi < 0)
        return -1;
    int lo = kesh_hex_digit((*p)[1]);
    if (lo < 0)
        return -1;
    *p += 2;
    return hi * 16 + lo;
}

// Both callers pass the same value for number and written_number.
void append_sfx(std::string *out, VoletaCart *cart, int number, int written_number)
{
    put_byte(out, written_number);
    for (int i = 0; i < SFX_BYTES; i++)
        put_byte(out, voleta_peek(nullptr, cart, SFX_BASE + SFX_BYTES * number + i));
}

// A given buffer must hold the text and its terminator; without one the text goes to the
// clipboard, flag choosing the preemptive setter.
void deliver(const std::string &text, char *buffer, int flag)
{
    if (buffer)
        std::memcpy(buffer, text.c_str(), text.size() + 1);
    else if (flag)
        kesh_set_clipboard_text_preemptive(text.c_str());
    else
        kesh_set_clipboard_text(text.c_str());
}

int clamp_count(int count)
{
    return count < 0 ? 0 : count > 64 ? 64 : count;
}

} // namespace

void convert_sfxes_to_bbs_code(VoletaCart *cart, int count, char *buffer, int flag)
{
    count = clamp_count(count);
    std::string out = "[sfx]";
    put_byte(&out, count);
    put_byte(&out, 0);
    for (int n = 0; n < count; n++)
        append_sfx(&out, cart, n, n);
    out += "[/sfx]";
    deliver(out, buffer, flag);
}

void convert_patterns_to_bbs_code(VoletaCart *cart, int count, char *buffer, int flag)
{
    count = clamp_count(count);
    std::vector<int> listed;
    bool seen[64] = {};
    auto list = [&](int n) {
        if (!seen[n]) {
            seen[n] = true;
            listed.push_back(n);
        }
    };
    // Pass 0 lists the custom instruments (waveform & 7, so 0..7) used by the patterns' effects,
    // and pass 1 lists the effects themselves, so instruments come first and each number appears
    // once: an effect 10 using instrument 2 gives [2, 10].
    for (int pass = 0; pass < 2; pass++)
        for (int p = 0; p < count; p++)
            for (int c = 0; c < 4; c++) {
                int s = cart->music[p][c];
                // Channel values outside 0..63 list nothing.
                if (s < 0 || s > 63)
                    continue;
                if (pass == 1) {
                    list(s);
                    continue;
                }
                for (int k = 0; k < 32; k++)
                    if (cart->sfx[s].notes[k][NOTE_CUSTOM])
                        list(cart->sfx[s].notes[k][NOTE_WAVEFORM] & 7);
            }
    std::string out = "[sfx]";
    put_byte(&out, int(listed.size()));
    put_byte(&out, count);
    for (int n : listed)
        append_sfx(&out, cart, n, n);
    for (int p = 0; p < count; p++) {
        for (int c = 0; c < 4; c++)
            put_byte(&out, cart->music[p][c]);
        // Only the low 4 flag bits are kept, as one digit.
        out.push_back(HEX[cart->pattern_flags[p] & 15]);
    }
    out += "[/sfx]";
    deliver(out, buffer, flag);
}

void convert_bmp_to_bbs_code(KeshBitmap *bitmap, char *buffer, int flag)
{
    if (!bitmap || bitmap->width > PICTURE_SIDE_MAX || bitmap->height > PICTURE_SIDE_MAX) {
        if (buffer)
            buffer[0] = 0;
        return;
    }
    std::string out = "[gfx]";
    put_byte(&out, bitmap->width);
    put_byte(&out, bitmap->height);
    for (int y = 0; y < bitmap->height; y++)
        for (int x = 0; x < bitmap->width; x++)
            out.push_back(HEX[bitmap->rows[y][x] & 15]);
    out += "[/gfx]";
    deliver(out, buffer, flag);
}

VoletaCart *convert_bbs_code_to_song(const char *text)
{
    // Text before "[sfx]" is ignored, and so is a null text.
    const char *p = text ? std::strstr(text, "[sfx]") : nullptr;
    if (!p)
        return nullptr;
    p += 5;
    int n = read_byte(&p);
    int patterns = n < 0 ? -1 : read_byte(&p);
    if (patterns < 0)
        return nullptr;
    VoletaCart *cart = kesh_create_voleta_cart();
    if (!cart)
        return nullptr;
    bool ok = true;
    for (int s = 0; s < n && ok; s++) {
        int number = read_byte(&p);
        ok = number >= 0;
        for (int i = 0; i < SFX_BYTES && ok; i++) {
            int v = read_byte(&p);
            ok = v >= 0;
            if (ok)
                voleta_poke(nullptr, cart, SFX_BASE + SFX_BYTES * (number & 63) + i, v);
        }
    }
    for (int k = 0; k < patterns && ok; k++) {
        int words[4];
        for (int c = 0; c < 4 && ok; c++) {
            words[c] = read_byte(&p);
            ok = words[c] >= 0;
        }
        // The flags are a single hex digit after the four channel bytes; a missing digit discards
        // the whole cart.
        int flags = ok ? kesh_hex_digit(*p) : -1;
        ok = ok && flags >= 0;
        if (!ok)
            break;
        p++;
        // The record holds 64 patterns; further groups are read and dropped.
        if (k < 64) {
            for (int c = 0; c < 4; c++)
                cart->music[k][c] = words[c];
            cart->pattern_flags[k] = flags;
        }
    }
    if (!ok) {
        kesh_destroy_voleta_cart(cart);
        return nullptr;
    }
    // With any patterns the effect count is 64, otherwise the header's count clamped to 0..64;
    // both are kept in sprite_flags.
    cart->sprite_flags[CLIP_SFX_COUNT] = patterns ? 64 : clamp_count(n);
    cart->sprite_flags[CLIP_PATTERN_COUNT] = clamp_count(patterns);
    return cart;
}

KeshBitmap *convert_bbs_code_to_bmp(const char *text)
{
    const char *p = text ? std::strstr(text, "[gfx]") : nullptr;
    if (!p)
        return nullptr;
    p += 5;
    int w = read_byte(&p);
    int h = w < 0 ? -1 : read_byte(&p);
    // A zero or unreadable width or height yields null.
    if (w <= 0 || h <= 0)
        return nullptr;
    KeshBitmap *bitmap = kesh_create_bitmap(w, h, 8);
    if (!bitmap)
        return nullptr;
    // Reading stops at '[', at the end or after w * h digits; pixels not reached keep their
    // created value and non-digits become 0.
    for (int i = 0; *p && *p != '[' && i < w * h; p++, i++) {
        int v = kesh_hex_digit(*p);
        bitmap->rows[i / w][i % w] = uint8_t(v < 0 ? 0 : v);
    }
    return bitmap;
}

int convert_binary_file_to_hex(const char *source, const char *target)
{
    KeshStream *in = kesh_fopen(source, "rb");
    if (!in)
        return 1;
    std::vector<uint8_t> bytes(FORUM_FILE_MAX);
    // Files longer than FORUM_FILE_MAX are cut; returns 1 when the source will not open and 2 when
    // the target cannot be written.
    int n = kesh_fread(bytes.data(), 1, FORUM_FILE_MAX, in);
    kesh_fclose(in);
    std::string text = "[cart]";
    text.reserve(2 * size_t(n) + 16);
    for (int i = 0; i < n; i++)
        put_byte(&text, bytes[i]);
    text += "[/cart]";
    KeshStream *out = kesh_fopen_atomic(target);
    if (!out)
        return 2;
    kesh_fwrite(text.data(), 1, int(text.size()), out);
    return kesh_fclose_atomic(out) ? 2 : 0;
}

std::string forum_hex_to_bytes(const char *text)
{
    std::string bytes;
    const char *p = text;
    // The first six characters, the length of "[cart]", are skipped without being checked.
    for (int i = 0; i < 6 && *p; i++)
        p++;
    // Pairs are read until '[' or the end; an odd last character is dropped and non-digits count
    // as 0, so "4g" gives 0x40.
    for (; p[0] && p[0] != '[' && p[1]; p += 2) {
        int hi = kesh_hex_digit(p[0]), lo = kesh_hex_digit(p[1]);
        bytes.push_back(char((hi < 0 ? 0 : hi) * 16 + (lo < 0 ? 0 : lo)));
    }
    return bytes;
}

int convert_hex_to_binary_file(const char *text, const char *target)
{
    // A null text writes an empty file.
    std::string bytes = forum_hex_to_bytes(text ? text : "");
    KeshStream *out = kesh_fopen_atomic(target);
    if (!out)
        return 1;
    kesh_fwrite(bytes.data(), 1, int(bytes.size()), out);
    return kesh_fclose_atomic(out);
}
