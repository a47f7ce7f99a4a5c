// The legacy upgrade.
#include "cart/legacy.h"

#include <cstdio>
#include <cstring>

#include "console/console_print.h"
#include "console/messages.h"

namespace {

// The first API generation's carts call this on their title screen.
const char QUORLIN_CALL[] = "print(\"quorlin\",98,34,7)";

int pattern_channel_length(const VoletaCart *cart, int word)
{
    int speed = cart->sfx[word].speed;
    return (speed > 1 ? speed : 1) * 32;
}

bool channel_loops(const VoletaCart *cart, int word)
{
    return cart->sfx[word].loop_start < cart->sfx[word].loop_end;
}

// Old music played a pattern for as long as channel 0 ran: when channel 0
// is not the longest non-looping channel, the first channel that is takes
// its place.
void swap_music_channels(VoletaCart *cart)
{
    for (int p = 0; p < 64; p++) {
        const int32_t *w = cart->music[p];
        int longest = 0, first_plain = -1;
        for (int c = 0; c < 4; c++) {
            if (w[c] < 0 || w[c] > 63)
                continue;
            int length = pattern_channel_length(cart, w[c]);
            if (length > longest)
                longest = length;
            if (first_plain < 0 && !channel_loops(cart, w[c]))
                first_plain = c;
        }
        if (first_plain < 0 || pattern_channel_length(cart, w[first_plain]) == longest)
            continue;
        for (int k = 1; k < 4; k++) {
            if (w[k] < 0 || w[k] > 63 || channel_loops(cart, w[k]) ||
                pattern_channel_length(cart, w[k]) != longest)
                continue;
            char line[64];
            std::snprintf(line, sizeof line, "legacy: pat %d swap chan: %d %d", p, 0, k);
            voleta_print(line);
            int32_t first = cart->music[p][0];
            cart->music[p][0] = cart->music[p][k];
            cart->music[p][k] = first;
            break;
        }
    }
}

void limit_waveform_6_volume(VoletaCart *cart)
{
    for (VoletaSfx &sfx : cart->sfx)
        for (auto &note : sfx.notes)
            if (note[NOTE_WAVEFORM] == 6 && note[NOTE_VOLUME] > 5)
                note[NOTE_VOLUME] = 5;
}

// The block goes in front of the code, unless the two would not fit the
// code's 65536 characters: then the code stays whole and nothing is said.
void inject_legacy_api(VoletaCart *cart)
{
    int length = (int)strnlen(cart->code, CART_CODE_SIZE);
    if (legacy_api_block_length + length > CART_CODE_SIZE - 2)
        return;
    std::memmove(cart->code + legacy_api_block_length, cart->code, (size_t)length + 1);
    std::memcpy(cart->code, legacy_api_block, (size_t)legacy_api_block_length);
    voleta_print("legacy: 0.1.1 api injected");
}

// Without custom instruments or loop points past the notes, effect 1 on a
// silent note meant nothing; later it slides, so it is cleared.
void clear_silent_slides(VoletaCart *cart)
{
    int count = 0;
    for (const VoletaSfx &sfx : cart->sfx) {
        count += (sfx.loop_start > 63) + (sfx.loop_end > 63);
        for (const auto &note : sfx.notes)
            count += note[NOTE_CUSTOM] != 0;
    }
    if (count)
        return;
    for (VoletaSfx &sfx : cart->sfx)
        for (auto &note : sfx.notes)
            if (note[NOTE_EFFECT] == 1 && note[NOTE_VOLUME] == 0)
                note[NOTE_EFFECT] = 0;
}

} // namespace

void apply_legacy_changes(VoletaCart *cart)
{
    cart->legacy_applied = 1;
    int v = cart->version;
    if (v >= 19 && v <= 23) {
        if (std::strstr(cart->code, "@@"))
            show_message("warning: possible deprecated @@", 3000);
        return;
    }
    if (v <= 4) {
        swap_music_channels(cart);
        limit_waveform_6_volume(cart);
        if (std::strstr(cart->code, QUORLIN_CALL))
            inject_legacy_api(cart);
    }
    if (v <= 10)
        clear_silent_slides(cart);
}
