// Text carts for the audio tests: their sound sections, read into a record.
#include "tests/audio/cart_fixture.h"

#include "audio/offline.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

namespace {

// n hex digits of the line from at; 0 where the line is short.
int hex(const std::string &line, size_t at, size_t n)
{
    return at + n <= line.size() ? std::stoi(line.substr(at, n), nullptr, 16) : 0;
}

// An __sfx__ line: mode, speed and loop bytes, then 32 notes of pitch,
// waveform (8 and up: custom), volume and effect.
void read_sfx(const std::string &line, VoletaSfx &sfx)
{
    int mode = hex(line, 0, 2);
    sfx.editor_mode = mode & 1;
    sfx.filter_bits = mode & 0xFE;
    sfx.speed = hex(line, 2, 2);
    sfx.loop_start = hex(line, 4, 2);
    sfx.loop_end = hex(line, 6, 2);
    for (int n = 0; n < 32; n++) {
        size_t at = 8 + 5 * (size_t)n;
        int waveform = hex(line, at + 2, 1);
        int32_t *note = sfx.notes[n];
        note[NOTE_PITCH] = hex(line, at, 2) & 63;
        note[NOTE_WAVEFORM] = waveform & 7;
        note[NOTE_VOLUME] = hex(line, at + 3, 1) & 7;
        note[NOTE_EFFECT] = hex(line, at + 4, 1) & 7;
        note[NOTE_CUSTOM] = waveform & 8 ? 0x80 : 0;
    }
}

// A __music__ line: the pattern's flags, then its four channel bytes.
void read_pattern(const std::string &line, VoletaCart *cart, int p)
{
    cart->pattern_flags[p] = hex(line, 0, 2);
    for (int c = 0; c < 4; c++)
        cart->music[p][c] = hex(line, 3 + 2 * (size_t)c, 2);
}

} // namespace

void CartDeleter::operator()(VoletaCart *cart) const
{
    kesh_free_voleta_cart(cart);
}

CartPtr load_test_cart(const std::string &name)
{
    return load_test_cart_file(std::string(AUDIO_CARTS) + "/" + name);
}

CartPtr load_test_cart_file(const std::string &path)
{
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    CartPtr cart(kesh_create_voleta_cart());
    std::string line, section;
    int sfx = 0, pattern = 0;
    while (std::getline(in, line)) {
        if (line.rfind("__", 0) == 0)
            section = line;
        else if (line.empty())
            continue;
        else if (section == "__sfx__" && sfx < 64)
            read_sfx(line, cart->sfx[sfx++]);
        else if (section == "__music__" && pattern < 64)
            read_pattern(line, cart.get(), pattern++);
    }
    return cart;
}

CartPtr empty_cart()
{
    return CartPtr(kesh_create_voleta_cart());
}

void fresh_mixer()
{
    kesh_offline_reset(1);
    render_ticks(1);
}

void render_ticks(int ticks)
{
    std::vector<int16_t> out((size_t)KESH_TICK_SAMPLES);
    for (int t = 0; t < ticks; t++)
        kesh_offline_render(out.data(), 1, KESH_TICK_SAMPLES);
}
