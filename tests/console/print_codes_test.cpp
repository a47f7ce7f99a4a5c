// Print control codes: every code and code-6 command, the missing
// parameters at the end of the given text, and code 7's sound effects
// against the mixer's channel stand-ins.
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "audio/control.h"
#include "console/registers.h"
#include "framework/disk.h"
#include "framework/kesh.h"
#include "tests/console/print_fixture.h"

namespace {

using PrintCodes = PrintTest;

// One print from a cursor at (10, 20) with every check made on it; the defaults mean an unchanged
// cursor, unchecked units, a blank target and no memory or glitch checks, so an entry names only
// what its code changes.
struct CodeCase {
    const char *name;
    std::string text;
    int x = 10, y = 20;     // the cursor afterwards; it starts at (10, 20)
    int units = -1;         // spend_cpu units; -1 not checked
    const char *picture = nullptr;  // at (px, py); null: nothing drawn
    int px = 10, py = 20;
    bool newline = false;   // 0x5F36 bit 2 clear: a newline follows the text
    bool paused = false;
    std::vector<std::pair<int, int>> pokes = {};   // before the print
    std::vector<std::pair<int, int>> memory = {};  // after it
    int glitches = 0;       // extended-palette glitches started
};

// Two glyphs 0x10 from (10, 20) with a right margin of 16: the second starts
// a new line at x 0. The picture's origin is (0, 20).
const char *const wrapped = R"(
    ..........7...
    ...........7..
    ............7.
    .............7
    ..........7...
    ...........7..
    7...
    .7..
    ..7.
    ...7
    7...
    .7..)";

// Parameters are single characters, 0-9 and then a-z for 10-35: \x03 a moves x by 10 - 16 from 10
// to 4, \x04 z moves y by 35 - 16 to 39, 6j3a sets the cursor to 3 * 4 and 10 * 4, and 12 with z
// stores 35 in REG_PEN. For 6h, \x03z puts x at 29, 6h saves it, \x04z takes y to 39, and the
// newline returns to x 29 one line down, at 45.
const CodeCase code_cases[] = {
    {.name = "1: the next item runs v(n) times", .text = "\x01" "4\x10", .x = 26, .units = 2 + 4 + 48,
     .picture = R"(
        7...7...7...7...
        .7...7...7...7..
        ..7...7...7...7.
        ...7...7...7...7
        7...7...7...7...
        .7...7...7...7..)"},
    {.name = "1 with 0 skips the next byte", .text = "\x01" "0\x10\x11", .x = 14, .units = 3 + 13,
     .picture = diagonal[1]},
    {.name = "1 repeats a code with its parameters", .text = "\x01" "3\x03j", .x = 19,
     .units = 2 + 1 + 1 + 2},
    {.name = "2: background colour, solid on", .text = "\x02" "3\x10", .x = 14, .units = 2 + 13,
     .picture = R"(
        33333
        37333
        33733
        33373
        33337
        37333
        33733)", .px = 9, .py = 19},
    {.name = "3: x += v - 16", .text = "\x03" "a", .x = 4, .units = 2},
    {.name = "4: y += v - 16", .text = "\x04" "z", .y = 39, .units = 2},
    {.name = "5: both", .text = "\x05" "0g", .x = -6, .units = 3},
    {.name = "8 steps back over the last advance", .text = "\x06w\x10\x08", .units = 2 + 25 + 1,
     .picture = R"(
        77......
        ..77....
        ....77..
        ......77
        77......
        ..77....)"},
    {.name = "9: the next tab stop", .text = "\x09", .x = 16, .units = 1},
    {.name = "10: home x, down by the tallest glyph", .text = "\x06t\x10\x0a", .x = 0, .y = 32,
     .units = 2 + 25 + 1, .picture = R"(
        7...
        7...
        .7..
        .7..
        ..7.
        ..7.
        ...7
        ...7
        7...
        7...
        .7..
        .7..)"},
    {.name = "10 on an empty line: the character height", .text = "\x0a", .x = 0, .y = 26, .units = 1},
    {.name = "11 draws the next glyph off the cursor, which returns", .text = "\x10\x0b" "5\x11",
     .x = 14, .units = 13 + 2 + 13, .picture = R"(
        .7...
        ..7..
        ...7.
        7....
        .7...
        ..7..
        .....
        .7...
        ..7..
        ...7.
        ....7
        .7...
        ..7..)", .px = 9, .py = 13},
    {.name = "12 sets ink and pen unmasked", .text = "\x0cz\x10", .x = 14, .units = 2 + 13,
     .picture = R"(
        3...
        .3..
        ..3.
        ...3
        3...
        .3..)", .memory = {{REG_PEN, 35}}},
    {.name = "13: home x", .text = "\x10\x0d", .x = 0, .units = 14, .picture = diagonal[0]},
    {.name = "14: the custom font's header as it is", .text = "\x0e\x10", .x = 12, .units = 1 + 1 + 4,
     .picture = "77", .px = 11, .py = 22,
     .pokes = {{0x5600, 2}, {0x5601, 3}, {0x5602, 4}, {0x5603, 1}, {0x5604, 2}, {0x5680, 3}}},
    {.name = "15: the default font again", .text = "\x0e\x0f\x10", .x = 14, .units = 15,
     .picture = diagonal[0], .pokes = {{0x5600, 2}, {0x5601, 3}, {0x5602, 4}}},

    {.name = "6 1: a pause", .text = "\x06" "1\x10", .units = 2, .paused = true},
    {.name = "6c fills the clip with the plain value and homes the cursor", .text = "\x06" "c5",
     .x = 0, .y = 0, .units = 3, .picture = R"(
        .....
        .....
        ..555
        ..555)", .px = 0, .py = 0,
     .pokes = {{REG_CLIP, 2}, {REG_CLIP + 1, 2}, {REG_CLIP + 2, 5}, {REG_CLIP + 3, 4}, {REG_BITPLANES, 0xF0}, {REG_DRAW_PAL + 5, 9}}},
    {.name = "6c at the end", .text = "\x06" "c", .units = 2},
    {.name = "6h: home position := cursor", .text = "\x03z\x06h\x04z\x0a", .x = 29, .y = 45},
    {.name = "6g: cursor := home position", .text = "\x03z\x04z\x06g", .x = 0, .y = 20},
    {.name = "6j: cursor in steps of 4", .text = "\x06j3a", .x = 12, .y = 40, .units = 4},
    {.name = "6j at the end", .text = "\x06j", .units = 2},
    {.name = "6j without y", .text = "\x06j3", .x = 12, .y = 0, .units = 3},
    {.name = "6r: right margin, wrapping on", .text = "\x06r4\x10\x10", .x = 4, .y = 26,
     .units = 3 + 13 + 13, .picture = wrapped, .px = 0},
    {.name = "6x: width 2, wide width 2 + 8 - 4", .text = "\x06x2\x10\x80", .x = 18,
     .units = 3 + 7 + 19, .picture = R"(
        7.7.....
        .7.7....
        ....7...
        .....7..
        7.7.....
        .7.7....)"},
    {.name = "6x at the end", .text = "\x06x", .units = 2},
    {.name = "6y: height", .text = "\x06y3\x10\x0a", .x = 0, .y = 23, .units = 3 + 7 + 1,
     .picture = "7...\n.7..\n..7."},
    {.name = "6y at the end", .text = "\x06y", .x = 0, .y = 26, .units = 3, .newline = true},
    {.name = "6s: tab width", .text = "\x06s3\x09", .x = 12, .units = 4},
    {.name = "6w on, 6-w off", .text = "\x06w\x06-w\x10", .x = 14, .picture = diagonal[0]},
    {.name = "6= stripey", .text = "\x06w\x06=\x10", .x = 18, .picture = R"(
        7.......
        ..7.....
        ....7...
        ......7.
        7.......
        ..7.....)"},
    {.name = "6p dotted", .text = "\x06p\x10", .x = 18, .picture = R"(
        7.......
        ........
        ..7.....
        ........
        ....7...
        ........
        ......7.
        ........
        7.......
        ........
        ..7.....)"},
    {.name = "6# solid", .text = "\x06#\x10", .x = 14, .picture = padded_on_5, .px = 9, .py = 19},
    {.name = "6-b no pad", .text = "\x06-b\x06#\x10", .x = 14, .picture = R"(
        7555
        5755
        5575
        5557
        7555
        5755)"},
    {.name = "6i invert", .text = "\x06i\x10", .x = 14, .picture = inverted_padded, .px = 9, .py = 19},
    {.name = "6$ wrapping at the clip", .text = "\x06$\x10\x10", .x = 4, .y = 26, .picture = wrapped,
     .px = 0, .pokes = {{REG_CLIP + 2, 16}}},

    {.name = "6@ writes with side effects, a unit per byte", .text = "\x06@5f100002\x81\x05",
     .units = 12 + 2, .memory = {{REG_SCREEN_PAL, 0x81}, {REG_SCREEN_PAL + 1, 5}}, .glitches = 1},
    {.name = "6@ cut inside its digits", .text = "\x06@5f1", .units = 5, .memory = {{REG_SCREEN_PAL, 0}}},
    {.name = "6@ of length 0", .text = "\x06@5f100000\x10", .x = 14, .units = 10 + 13,
     .picture = diagonal[0], .memory = {{REG_SCREEN_PAL, 0}}},
    {.name = "6@ with fewer bytes than its length", .text = "\x06@43000005\x07\x08", .units = 12 + 2,
     .memory = {{0x4300, 7}, {0x4301, 8}, {0x4302, 0}}},
    {.name = "6! writes the rest and ends the print", .text = "\x06!4300\x03\x04\x05", .units = 9 + 3,
     .newline = true, .memory = {{0x4300, 3}, {0x4301, 4}, {0x4302, 5}}},
    {.name = "6! cut inside its digits ends the print", .text = "\x06!43", .units = 4, .newline = true,
     .memory = {{0x4300, 0}}},
    {.name = "6. draws 8 bytes as a glyph without pad", .text = "\x06#\x06.\xff\x81\x81\x81\x81\x81\x81\xff",
     .x = 18, .units = 2 + 10 + 32, .picture = R"(
        77777777
        75555557
        75555557
        75555557
        75555557
        75555557
        75555557
        77777777)"},
    {.name = "6. cut short prints its bytes", .text = "\x06.\x10\x11", .x = 18, .units = 2 + 13 + 13,
     .picture = R"(
        7....7..
        .7....7.
        ..7....7
        ...77...
        7....7..
        .7....7.)"},
    {.name = "6: reads 16 hex digits", .text = "\x06:0FF0g10000000080", .x = 18, .units = 2 + 16 + 32,
     .picture = R"(
        7777....
        ....7777
        7.......
        ........
        ........
        ........
        ........
        .......7)"},
    {.name = "6: cut short prints its bytes", .text = "\x06:0F", .x = 18, .units = 2 + 13 + 13,
     .picture = R"(
        7.....7.
        .7.....7
        ..7.7...
        ...7.7..
        7.....7.
        .7.....7)"},
    {.name = "6 with another command", .text = "\x06q", .units = 2},
    {.name = "6- at the end", .text = "\x06-", .units = 2},

    // A parameter at the end of the given text is missing: codes 1-6 draw
    // their own glyph, the newline stays an item of its own.
    {.name = "1 at the end", .text = "\x01", .x = 14, .units = 13, .picture = diagonal[1]},
    {.name = "1 at the end, newline", .text = "\x01", .x = 0, .y = 26, .units = 14, .picture = diagonal[1], .newline = true},
    {.name = "2 at the end, newline", .text = "\x02", .x = 0, .y = 26, .picture = diagonal[2], .newline = true},
    {.name = "3 at the end", .text = "\x03", .x = 14, .picture = diagonal[3]},
    {.name = "4 at the end, newline", .text = "\x04", .x = 0, .y = 26, .picture = diagonal[0], .newline = true},
    {.name = "5 with one parameter", .text = "\x05" "3", .x = 18, .picture = R"(
        .7.....7
        ..7.7...
        ...7.7..
        7.....7.
        .7.....7
        ..7.7...)"},
    {.name = "6 at the end, newline", .text = "\x06", .x = 0, .y = 26, .picture = diagonal[2], .newline = true},
    {.name = "11 at the end reads 0", .text = "\x0b", .x = 0, .y = -2, .units = 2, .newline = true},
    {.name = "12 at the end reads 0", .text = "\x0c", .x = 0, .y = 26, .newline = true,
     .memory = {{REG_PEN, 0}}},
};

TEST_F(PrintCodes, EveryCode)
{
    // Each case starts from the same draw registers, cleared general memory and custom font, a
    // blank target, zeroed counters and the cursor at (10, 20); the case's pokes come after the
    // register reset so that it does not undo them.
    for (const CodeCase &c : code_cases) {
        SCOPED_TRACE(c.name);
        reset_draw_registers();
        std::memset(pstate.ram + 0x4300, 0, 0x5E00 - 0x4300);  // general memory, the custom font
        fill_picture(target, 0);
        for (auto [address, value] : c.pokes)
            poke(address, value);
        // With the bit clear the print ends with a newline, which is why several at-the-end cases
        // finish at (0, 26).
        no_newline(!c.newline);
        extpal_glitch_calls = 0;
        pstate.api_cycles = 0;
        cursor(10, 20);
        init_print_context();
        // print returns non-zero only for a pause, which only the 6 1 case expects.
        EXPECT_EQ(print(c.text) != 0, c.paused);
        EXPECT_EQ(pstate.cursor_x, c.x);
        EXPECT_EQ(pstate.cursor_y, c.y);
        // -1 leaves the spend_cpu units unchecked, for cases where only the cursor or the drawing
        // matters.
        if (c.units >= 0) {
            EXPECT_EQ(units(), c.units);
        }
        // A null picture is checked as an empty one, so the whole target must still be blank.
        EXPECT_TRUE(picture_is(target, 0, c.px, c.py, c.picture ? c.picture : ""));
        for (auto [address, value] : c.memory)
            EXPECT_EQ(peek(address), value) << std::hex << address;
        // Every case expects none except the 6@ write of 0x81 into the screen palette.
        EXPECT_EQ(extpal_glitch_calls, c.glitches);
    }
}

// print_max_x and print_max_y follow the cursor after every item.
TEST_F(PrintCodes, LargestCursor)
{
    no_newline();
    cursor(10, 20);
    // The two glyphs take x from 10 to 18, \x04z takes y to 39, \x03 0 pulls x back to 2, and the
    // newline moves y to 45: the maxima keep 18 and 45 though x ends lower.
    print("\x10\x10\x04z\x03" "0\x0a");
    EXPECT_EQ(print_max_x, 18);
    EXPECT_EQ(print_max_y, 45);
}

using Note = std::array<int, 4>;  // pitch, waveform, volume, effect

// One code-7 print and the effect it should leave on channel 0: its header, its first notes and
// the cursor afterwards.
struct SoundCase {
    const char *name;
    std::string text;
    int sfx;    // the sfx that plays on channel 0
    int speed;  // its record afterwards
    int loop_start = 0, loop_end = 0, filter = 0;
    std::vector<Note> notes = {};  // the first notes; the rest are silent
    int x = 10, y = 20;
    bool newline = false;
};

// The note that a bare space plays: pitch 46, waveform 0, volume 5, no effect.
const Note blip = {46, 0, 5, 0};

// A note letter alone gives pitch 36 for c in waveform 5 at volume 5, so c# is 37 and e- at octave
// 5 is 63; 99 exceeds 63 and falls back to 63 as if no number were given; instrument f, 15, plays
// waveform 7.
const SoundCase sound_cases[] = {
    {.name = "a space: the default blip on the first free of 63-60", .text = "\x07 ", .sfx = 63,
     .speed = 16, .notes = {blip}},
    {.name = "sharp, flat and octave", .text = "\x07" "c#e-5 ", .sfx = 63, .speed = 4,
     .notes = {{37, 5, 5, 0}, {63, 5, 5, 0}}},
    {.name = "digits and a space play the sfx unchanged", .text = "\x07" "12 ", .sfx = 12, .speed = 9,
     .notes = {{7, 0, 0, 0}}},
    {.name = "two digits above 63", .text = "\x07" "99c", .sfx = 63, .speed = 4, .notes = {{36, 5, 5, 0}}},
    {.name = "one digit", .text = "\x07" "7d", .sfx = 7, .speed = 4, .notes = {{38, 5, 5, 0}}},
    {.name = "header commands", .text = "\x07s3l12zzc", .sfx = 63, .speed = 3, .loop_start = 1,
     .loop_end = 2, .filter = 70, .notes = {{36, 5, 5, 0}}},
    {.name = "an empty note list after a header: the blip", .text = "\x07" "5s9l12 ", .sfx = 5, .speed = 16,
     .loop_start = 1, .loop_end = 2, .notes = {blip}},
    {.name = "a header command cut short is a note", .text = "\x07s", .sfx = 63, .speed = 4,
     .notes = {{36, 5, 5, 0}}},
    {.name = "instrument, volume, effect, octaves and clamps", .text = "\x07i9v2x3>c[[[[c]]]]]]]]b<<<<<<<<.d",
     .sfx = 63, .speed = 4, .notes = {{36, 1, 3, 3}, {0, 1, 3, 3}, {63, 1, 3, 3}, {0, 0, 0, 0}, {62, 1, 0, 3}}},
    {.name = "instruments 8-15 play waveforms 0-7", .text = "\x07ifc", .sfx = 63, .speed = 4,
     .notes = {{36, 7, 5, 0}}},
    {.name = "a newline ends the notes and is interpreted", .text = "\x07" "c\n", .sfx = 63, .speed = 4,
     .notes = {{36, 5, 5, 0}}, .x = 0, .y = 26},
    {.name = "the end of the text ends them; the newline follows", .text = "\x07" "c", .sfx = 63,
     .speed = 4, .notes = {{36, 5, 5, 0}}, .x = 0, .y = 26, .newline = true},
};

class PrintSound : public PrintTest {
protected:
    // Stops every sound and clears the hold so that no earlier test's channels or hold decide
    // which effect is free.
    void SetUp() override
    {
        PrintTest::SetUp();
        kesh_stop_all_sounds();
        kesh_state.audio_hold = 0;
        // The player's channel mode: sfx go to console channels 0-3.
        channel_mode = cconfig.console_channel_mode;
        cconfig.console_channel_mode = 1;
    }
    void TearDown() override
    {
        // Stops what the test started and puts back the saved channel mode, so other tests see the
        // configuration as before.
        kesh_stop_all_sounds();
        cconfig.console_channel_mode = channel_mode;
        PrintTest::TearDown();
    }
    int32_t channel_mode = 0;
    VoletaSfx *sfx(int n) { return &pstate.ram_cart->sfx[n]; }
};

TEST_F(PrintSound, ChoosesDefinesAndPlays)
{
    for (const SoundCase &c : sound_cases) {
        SCOPED_TRACE(c.name);
        kesh_stop_all_sounds();
        // Every effect is preset to speed 9, note 0 pitch 7 and filter 2, so an effect played
        // unchanged shows those values and a rewritten one shows its new header.
        for (VoletaSfx &s : pstate.ram_cart->sfx) {
            s = VoletaSfx{};
            s.speed = 9;
            s.notes[0][NOTE_PITCH] = 7;
            s.filter_bits = 2;
        }
        no_newline(!c.newline);
        cursor(10, 20);
        print(c.text);
        EXPECT_EQ(kesh_get_voleta_channel_sfx(0), sfx(c.sfx));
        const VoletaSfx &s = *sfx(c.sfx);
        EXPECT_EQ(s.speed, c.speed);
        EXPECT_EQ(s.loop_start, c.loop_start);
        EXPECT_EQ(s.loop_end, c.loop_end);
        // The filter is checked only for rewritten effects; one played unchanged keeps the preset
        // 2, which the cases do not list.
        if (c.speed != 9) {
            EXPECT_EQ(s.filter_bits, c.filter);
        }
        // All 32 notes are compared, so a rewrite must clear every note after the ones given, and
        // the custom flag must be 0 in each.
        for (int i = 0; i < 32; i++) {
            Note want = i < (int)c.notes.size() ? c.notes[i] : Note{};
            Note got = {s.notes[i][NOTE_PITCH], s.notes[i][NOTE_WAVEFORM], s.notes[i][NOTE_VOLUME],
                        s.notes[i][NOTE_EFFECT]};
            EXPECT_EQ(got, want) << "note " << i;
            EXPECT_EQ(s.notes[i][NOTE_CUSTOM], 0);
        }
        EXPECT_EQ(pstate.cursor_x, c.x);
        EXPECT_EQ(pstate.cursor_y, c.y);
    }
}

// 32 notes at most: the rest up to the terminator is consumed unheard.
TEST_F(PrintSound, ThirtyThirdNoteIsIgnored)
{
    no_newline();
    cursor(10, 20);
    // 33 c's, a space that ends the notes, then glyph 0x10, which moves x from 10 to 14.
    print("\x07" + std::string(33, 'c') + " \x10");
    const VoletaSfx &s = *sfx(63);
    EXPECT_EQ(s.notes[31][NOTE_PITCH], 36);
    EXPECT_EQ(pstate.cursor_x, 14);
    // One unit for the code, one per note letter including the ignored 33rd, one for the space and
    // 13 for the glyph.
    EXPECT_EQ(units(), 1 + 33 + 1 + 13);
}

// Without a number, code 7 takes the first of 63, 62, 61 and 60 that no
// console channel plays, and 63 when all four play.
TEST_F(PrintSound, NumberSkipsPlayingEffects)
{
    no_newline();
    // Effect 63 plays on channel 0 and 61 on channel 2, leaving channels 1 and 3 free.
    kesh_play_sfx_ex(sfx(63), 0, 0, pstate.ram_cart, 0);
    kesh_play_sfx_ex(sfx(61), 0, 0, pstate.ram_cart, 2);
    // 63 is busy, so 62 is chosen and lands on the free channel 1.
    print("\x07 ");
    EXPECT_EQ(kesh_get_voleta_channel_sfx(1), sfx(62));
    // Now 63, 62 and 61 play, so 60 goes to channel 3.
    print("\x07 ");
    EXPECT_EQ(kesh_get_voleta_channel_sfx(3), sfx(60));
    // With all four playing, 63 is rewritten as the blip: speed 16 replaces the 1 set here.
    sfx(63)->speed = 1;
    print("\x07 ");
    EXPECT_EQ(sfx(63)->speed, 16);
}

// With no cart running, a held mixer is released first: music and sounds
// stop and the hold is cleared. A running cart's hold stays.
TEST_F(PrintSound, ReleasesTheHoldWhenNoCartRuns)
{
    struct Case {
        bool cart_runs, hold;
        bool stopped, hold_after;
    } cases[] = {
        {false, true, true, false},
        {false, false, false, false},
        {true, true, false, true},
    };
    no_newline();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cart_runs);
        kesh_stop_all_sounds();
        pstate.machine_mode = c.cart_runs;
        pstate.cart_running = c.cart_runs;
        kesh_state.audio_hold = c.hold;
        // sfx 5 on channel 2 shows whether the release stopped sounds that were already playing.
        kesh_play_sfx_ex(sfx(5), 0, 0, pstate.ram_cart, 2);
        print("\x07" "10 ");
        EXPECT_EQ(kesh_get_voleta_channel_sfx(0), sfx(10));
        // Channel 2 is empty only where a held mixer was released with no cart running; a running
        // cart keeps both the hold and the sound.
        EXPECT_EQ(kesh_get_voleta_channel_sfx(2), c.stopped ? nullptr : sfx(5));
        EXPECT_EQ(kesh_state.audio_hold, c.hold_after);
    }
}

}  // namespace
