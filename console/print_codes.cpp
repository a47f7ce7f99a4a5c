// Print control codes: bytes 16-255 are glyphs, bytes 1-15 codes that move
// the cursor, change colours, fonts and attributes, repeat, pause, write
// console memory, draw inline glyphs and define and play a sound effect.
//
// No item reads or consumes a byte at or past the end of the given text: a
// parameter there is missing. Codes 1-6 then draw their own glyph, the
// commands that say so do nothing, and any other missing parameter reads as
// 0 without being consumed. The newline appended to the text is thus always
// an item of its own.
#include <algorithm>
#include <utility>

#include "audio/audio.h"
#include "audio/control.h"
#include "audio/mixer.h"
#include "console/map.h"
#include "console/mem.h"
#include "console/print.h"
#include "console/print_screen.h"
#include "console/run.h"
#include "framework/gfx.h"
#include "framework/kesh.h"

namespace {

// A parameter byte's value: '0'-'9' give 0-9, bytes above 0x60 give b - 87
// ('a' 10 ... 'z' 35 and on), any other byte 0.
int param_value(int b)
{
    if (b >= '0' && b <= '9')
        return b - '0';
    return b > 0x60 ? b - 87 : 0;
}

// Reads the bytes of the item at the context's position in order.
struct ItemReader {
    const VoletaPrintContext *p;
    int used = 1;  // the code itself

    // k more bytes lie inside the given text.
    bool has(int k) const { return p->pos + used + k <= p->end; }
    // The next byte, -1 when missing.
    int peek() const { return has(1) ? p->text[p->pos + used] : -1; }
    // The next byte, consumed when present; -1 when missing.
    int byte()
    {
        int b = peek();
        used += b >= 0;
        return b;
    }
    // The next byte's parameter value; a missing one reads 0.
    int value() { return param_value(std::max(byte(), 0)); }
    // Four bytes as hex digits of their values; false when the text ends
    // inside them (the bytes up to the end consumed).
    bool hex4(int *out)
    {
        *out = 0;
        for (int i = 0; i < 4; i++) {
            if (!has(1))
                return false;
            *out = *out * 16 + value();
        }
        return true;
    }
};

// The outcome of one item.
struct Step {
    int used;   // bytes consumed
    int pause;  // non-zero: the print pauses after the item
    bool ends_print = false;
};

// A code whose parameter is missing draws its own glyph at the character
// width.
int code_glyph(VoletaPrintContext *p, int code)
{
    return draw_character(p, p->font + 8 * code, p->char_w, p->char_h, GLYPH_PAD);
}

// The font's sizes as its header gives them.
void load_font_sizes(VoletaPrintContext *p, const uint8_t *font)
{
    p->font = font;
    p->char_w = font[0];
    p->wide_w = font[1];
    p->char_h = font[2];
    p->offset_x = font[3];
    p->offset_y = font[4];
}

void poke(int address, int value)
{
    voleta_poke(&pstate, pstate.ram_cart, address, value);
    spend_cpu(1);
}

int hex_digit(int b)
{
    if (b >= '0' && b <= '9')
        return b - '0';
    if (b >= 'a' && b <= 'f')
        return b - 'a' + 10;
    if (b >= 'A' && b <= 'F')
        return b - 'A' + 10;
    return 0;
}

// Code 6: one command.
Step command(VoletaPrintContext *p)
{
    ItemReader in{p};
    bool off = in.peek() == '-';
    if (off)
        in.used++;
    int cmd = in.byte();
    if (cmd < 0)
        return {in.used, off ? 0 : code_glyph(p, 6)};
    bool on = !off;
    switch (cmd) {
    case 'c':
        if (in.has(1)) {
            kesh_rectfill(p->target, 0, 0, 127, 127, (uint32_t)in.value());
            voleta_note_drawn(p->target);
            pstate.cursor_x = pstate.cursor_y = 0;
        }
        break;
    case 'd':
        if (in.has(1))
            p->char_delay = in.value();
        break;
    case 'g':
        pstate.cursor_x = p->home_x;
        pstate.cursor_y = p->home_y;
        break;
    case 'h':
        p->home_x = pstate.cursor_x;
        p->home_y = pstate.cursor_y;
        break;
    case 'j':
        if (in.has(1)) {
            pstate.cursor_x = in.value() * 4;
            pstate.cursor_y = in.value() * 4;
        }
        break;
    case 'r':
        p->right_margin = in.value() * 4;
        p->wrap = 1;
        break;
    case 'x':
        if (in.has(1)) {
            int w = in.value();
            p->char_w = w;
            p->wide_w = w + p->font[1] - p->font[0];
        }
        break;
    case 'y':
        if (in.has(1))
            p->char_h = in.value();
        break;
    case 's': p->tab_w = in.value() * 4; break;
    case 'w': p->wide = on; break;
    case 't': p->tall = on; break;
    case '=': p->stripey = on; break;
    case 'p': p->dotted = on; break;
    case '#': p->solid = on; break;
    case 'i': p->invert = on; break;
    case 'b': p->pad = on; break;
    case '$': p->wrap = on; break;
    case '@': {
        int address, length;
        if (in.hex4(&address) && in.hex4(&length))
            for (int k = 0; k < length && in.has(1); k++)
                poke(address + k, in.byte());
        break;
    }
    case '!': {
        int address;
        if (in.hex4(&address))
            for (int k = 0; in.has(1); k++)
                poke(address + k, in.byte());
        return {p->end - p->pos, 0, true};
    }
    case '.':
        if (in.has(8)) {
            const uint8_t *rows = p->text + p->pos + in.used;
            in.used += 8;
            return {in.used, draw_character(p, rows, 8, 8, 0)};
        }
        break;
    case ':':
        if (in.has(16)) {
            uint8_t rows[8];
            for (uint8_t &row : rows) {
                int high = hex_digit(in.byte());
                row = (uint8_t)(high * 16 + hex_digit(in.byte()));
            }
            return {in.used, draw_character(p, rows, 8, 8, 0)};
        }
        break;
    default:
        if (cmd >= '1' && cmd <= '9') {
            p->delay_frames = (1 << (cmd - '1')) - 1;
            return {in.used, 1};
        }
        break;
    }
    return {in.used, 0};
}

// Code 7's sfx number when no digit gives it: the first of 63, 62, 61 and
// 60 that no console channel plays, else 63.
int free_sfx_number(VoletaCart *cart)
{
    for (int n = 63; n >= 60; n--) {
        bool playing = false;
        for (int channel = 0; channel < 4; channel++)
            playing |= kesh_get_voleta_channel_sfx(channel) == &cart->sfx[n];
        if (!playing)
            return n;
    }
    return 63;
}

// A space, a newline or the end of the given text ends code 7.
bool ends_sound(int b)
{
    return b < 0 || b == ' ' || b == '\n';
}

// Code 7's definition of the sfx: a header, then notes or the default blip.
void define_sound(ItemReader &in, VoletaSfx &sfx)
{
    sfx = VoletaSfx{};
    sfx.speed = 4;
    for (;;) {
        int b = in.peek();
        if (b == 's' && in.has(2)) {
            in.used++;
            sfx.speed = in.value();
        } else if (b == 'l' && in.has(3)) {
            in.used++;
            sfx.loop_start = in.value();
            sfx.loop_end = in.value();
        } else if (b == 'z' && in.has(2)) {
            in.used++;
            sfx.filter_bits = 2 * in.value() & 0xFE;  // bits 1-7 of the mode byte
        } else {
            break;  // a header command cut short is a note
        }
    }
    if (ends_sound(in.peek())) {
        sfx.speed = 16;
        sfx.notes[0][NOTE_PITCH] = 46;
        sfx.notes[0][NOTE_VOLUME] = 5;
        return;
    }
    static const int semitones[7] = {9, 11, 0, 2, 4, 5, 7};  // a-g
    int instrument = 5, volume = 5, octave = 3, effect = 0, count = 0;
    for (int b; !ends_sound(b = in.peek());) {
        in.used++;
        if (count == 32)
            continue;  // past the last note: consumed and ignored
        switch (b) {
        case 'i': instrument = in.value() & 15; break;
        case 'v': volume = in.value() & 7; break;
        case 'x': effect = in.value() & 7; break;
        case '<': volume = std::max(volume - 1, 0); break;
        case '>': volume = std::min(volume + 1, 7); break;
        case '[': octave = std::max(octave - 1, 0); break;
        case ']': octave = std::min(octave + 1, 5); break;
        case '.': count++; break;  // silent: left as cleared
        default: {
            int semitone = b >= 'a' && b <= 'g' ? semitones[b - 'a'] : 0;
            if (in.peek() == '#') {
                in.used++;
                semitone++;
            }
            if (in.peek() == '-') {
                in.used++;
                semitone--;
            }
            int digit = in.peek();
            if (digit >= '0' && digit <= '5')
                octave = in.byte() - '0';
            int32_t *note = sfx.notes[count++];
            note[NOTE_PITCH] = std::clamp(semitone + 12 * octave, 0, 63);
            note[NOTE_WAVEFORM] = instrument & 7;
            note[NOTE_VOLUME] = volume;
            note[NOTE_EFFECT] = effect;
            break;
        }
        }
    }
}

// Code 7: picks, defines and plays an sfx of the record behind console
// memory.
Step sound(VoletaPrintContext *p)
{
    ItemReader in{p};
    VoletaCart *cart = pstate.ram_cart;
    int first = in.peek(), n;
    bool numbered = first >= '0' && first <= '9';
    if (numbered) {
        n = in.byte() - '0';
        int second = in.peek();
        if (second >= '0' && second <= '9')
            n = std::min(10 * n + in.byte() - '0', 63);
    } else {
        n = free_sfx_number(cart);
    }
    VoletaSfx &sfx = cart->sfx[n];
    if (!numbered || !ends_sound(in.peek()))
        define_sound(in, sfx);
    if (!voleta_cart_runs() && kesh_state.audio_hold) {
        cmusic_stop(nullptr, 0);
        kesh_stop_all_sounds();
        shared_store(kesh_state.audio_hold, 0);
    }
    kesh_play_sfx_ex(&sfx, 0, 0, cart, -1);
    if (in.peek() == ' ')
        in.used++;
    return {in.used, 0};
}

// Code 9: the next tab stop, from the print home x with FONT_TAB_HOME.
void tab(VoletaPrintContext *p)
{
    int home = p->font[5] & FONT_TAB_HOME ? pstate.print_home_x : 0;
    int x = pstate.cursor_x - home, t = get_active_print_tab_w(p);
    pstate.cursor_x = x + t - (x + t) % t + home;
}

// Code 10.
void new_line(VoletaPrintContext *p)
{
    int height = p->line_height ? p->line_height : p->char_h;
    pstate.cursor_x = p->home_x;
    if (p->scroll) {
        pstate.print_line_height = height;
        cursor_cr();
        pstate.print_line_height = 6;
    } else {
        pstate.cursor_y += height;
    }
    p->line_height = 0;
}

// Codes 1-5 (code 1 without its parameter).
Step cursor_code(VoletaPrintContext *p, int code)
{
    ItemReader in{p};
    if (!in.has(code == 5 ? 2 : 1))
        return {1, code_glyph(p, code)};
    int n = in.value();
    switch (code) {
    case 2:
        p->background = n & 15;
        p->solid = 1;
        break;
    case 3: pstate.cursor_x += n - 16; break;
    case 4: pstate.cursor_y += n - 16; break;
    case 5:
        pstate.cursor_x += n - 16;
        pstate.cursor_y += in.value() - 16;
        break;
    }
    return {in.used, 0};
}

Step interpret(VoletaPrintContext *p, int c)
{
    ItemReader in{p};
    switch (c) {
    case 2:
    case 3:
    case 4:
    case 5: return cursor_code(p, c);
    case 6: return command(p);
    case 7: return sound(p);
    case 8: pstate.cursor_x -= p->last_advance; break;
    case 9: tab(p); break;
    case 10: new_line(p); break;
    case 11: {
        int n = in.value();
        std::swap(pstate.cursor_x, p->saved_x);
        std::swap(pstate.cursor_y, p->saved_y);
        p->decoration = 1;
        pstate.cursor_x += (n & 3) - 2;
        pstate.cursor_y += (n >> 2) - 8;
        break;
    }
    case 12:
        p->foreground = in.value();
        pstate.pen = p->foreground;
        break;
    case 13: pstate.cursor_x = p->home_x; break;
    case 14: load_font_sizes(p, pstate.ram + ADDR_CUSTOM_FONT); break;
    case 15: load_font_sizes(p, bitwise_font_dat); break;
    default: return {1, print_glyph(p, c)};
    }
    return {in.used, 0};
}

}  // namespace

int voleta_print_char(VoletaPrintContext *p)
{
    const int c = p->text[p->pos];
    if (c == 0)
        return 0;  // the end: the position stays on it
    Step step;
    bool repeats = true;
    if (c == 1 && p->pos + 1 < p->end) {
        // Code 1 is not repeated itself: it sets how often the next item runs.
        ItemReader in{p};
        int n = in.value();
        if (n == 0)
            in.byte();  // skips the next byte instead
        p->repeat = std::max(n - 1, 0);
        step = {in.used, 0};
        repeats = false;
    } else {
        step = c == 1 ? Step{1, code_glyph(p, 1)} : interpret(p, c);
    }
    if (step.ends_print) {
        p->pos = p->end;
        p->text[p->end] = 0;  // no newline follows
        return 0;
    }
    print_max_x = std::max(print_max_x, pstate.cursor_x);
    print_max_y = std::max(print_max_y, pstate.cursor_y);
    if (repeats && p->repeat > 0)
        p->repeat--;
    else
        p->pos += step.used;
    return step.pause;
}
