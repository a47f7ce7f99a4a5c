// Built-in sound effects for tests.
#include "tests/support/sfx_fixtures.h"

#include "record/cart.h"

#include <cstring>

namespace {

struct Note {
    int pitch, waveform, volume, effect;
};

// Fills the first count rows of sfx->notes; the remaining rows keep the zeros from the memset.
void set_notes(VoletaSfx *sfx, const Note *notes, int count)
{
    for (int i = 0; i < count; i++) {
        sfx->notes[i][NOTE_PITCH] = notes[i].pitch;
        sfx->notes[i][NOTE_WAVEFORM] = notes[i].waveform;
        sfx->notes[i][NOTE_VOLUME] = notes[i].volume;
        sfx->notes[i][NOTE_EFFECT] = notes[i].effect;
    }
}

}  // namespace

int sfx_fixture_count()
{
    // This must equal the number of branches in sfx_fixture.
    return 3;
}

void sfx_fixture(int k, VoletaSfx *sfx)
{
    // The sfx is cleared first, so any k outside 0-2 leaves it all zero.
    std::memset(sfx, 0, sizeof *sfx);
    if (k == 0) {
        // A scale over the tonal waveforms, plain.
        static const Note notes[] = {{24, 0, 5, 0}, {26, 1, 5, 0}, {28, 2, 4, 0},
                                     {29, 3, 3, 0}, {31, 4, 3, 0}, {33, 5, 5, 0},
                                     {35, 7, 6, 0}, {36, 0, 7, 0}};
        sfx->speed = 6;
        set_notes(sfx, notes, 8);
    } else if (k == 1) {
        // Every note effect, with detune 1, buzz and reverb 1.
        static const Note notes[] = {{30, 2, 5, 1}, {40, 0, 5, 2}, {36, 3, 4, 3},
                                     {33, 5, 6, 4}, {33, 5, 6, 5}, {20, 1, 5, 6},
                                     {27, 4, 5, 6}, {31, 7, 5, 7}, {24, 0, 5, 7},
                                     {45, 2, 4, 1}, {12, 3, 3, 0}, {50, 0, 5, 2}};
        sfx->speed = 5;
        // The value from bit 3 upward is detune + 3 * reverb (+ 9 * dampen in fixture 2), and 4
        // adds buzz; << binds tighter than |, so this is 4 | 32 = 36.
        sfx->filter_bits = 4 | (1 + 3 * 1) << 3;  // buzz, detune 1, reverb 1
        set_notes(sfx, notes, 12);
    } else if (k == 2) {
        // Long notes with detune 2, reverb 2 and dampen 1.
        static const Note notes[] = {{21, 3, 6, 0}, {28, 1, 6, 0}, {33, 0, 5, 5}};
        sfx->speed = 30;
        // (2 + 6 + 9) << 3 = 136.
        sfx->filter_bits = (2 + 3 * 2 + 9 * 1) << 3;
        set_notes(sfx, notes, 3);
    }
}
