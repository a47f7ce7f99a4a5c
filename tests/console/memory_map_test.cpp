// The address map: what a write stores in the decoded copies, what a read
// returns, in the state form and the cart-record form.
#include <functional>
#include <iterator>
#include <random>
#include <string>

#include "console/display.h"
#include "console/heap.h"
#include "console/mem.h"
#include "console/registers.h"
#include "record/cart.h"
#include "tests/support/console_state.h"
#include "tests/vm/interp/api_util.h"
#include "vm/lobject.h"

namespace {

using MemoryMap = ConsoleTest;

// Reads the stored value as it is, row-major with the bitmap's own width as stride, so unlike a
// peek it keeps any bits above the low four.
int pixel(const KeshBitmap *b, int x, int y)
{
    return b->pixels[y * b->width + x];
}

// Two pixels as the byte that holds them.
int pair(const KeshBitmap *b, int x, int y)
{
    // The left pixel is the low nibble and the right one the high nibble: pixels 1 and 2 give
    // 0x21, the order in which a poke of 0x21 stores them.
    return pixel(b, x, y) | pixel(b, x + 1, y) << 4;
}

// Writes and then reads through the same state and cart, so a case sees the byte as rebuilt from
// wherever the write put it; a null state selects the cart-record form.
int poke_peek(VoletaState *s, VoletaCart *c, int a, int v)
{
    voleta_poke(s, c, a, v);
    return voleta_peek(s, c, a);
}

// One write and one field it should reach; several entries share an address so that one byte is
// checked in each place it is decoded into.
struct MapCase {
    const char *name;
    int address, value;
    // Takes the cart under test; entries for console-only regions ignore it and read pstate, which
    // is how their record-form check can compare before and after.
    std::function<int(const VoletaCart *)> decoded;  // the field the write reached
    int expected;                                    // its value afterwards
    // False where the record form reads the address as 0 and leaves the field unchanged.
    bool cart_form;                                  // the record alone holds it
};

// Worked values: 0x9A at 0x0FFF puts 0xA in pixel 126 and 0x9 in pixel 127, read back here as
// 0xA9; 0x83 at 0x3100 splits into channel 3 and flag bit 1, and 0xC5 at 0x31FF into 0x45 and bit
// 8 for the fourth channel; cart data is little-endian, so 0x56 into byte 1 after 0x78 into byte 0
// gives 0x5678; the address 0x12000 lands on 0x2000 and the value 0x107E stores 0x7E.
const MapCase map_cases[] = {
    {"sheet rows 0-63", 0x0000, 0x21, [](auto c) { return pair(c->sprite_source, 0, 0); }, 0x21, true},
    {"sheet row 63 end", 0x0FFF, 0x9A, [](auto c) { return pixel(c->sprite_source, 126, 63) * 16 + pixel(c->sprite_source, 127, 63); }, 0xA9, true},
    {"shared half: sheet", 0x1000, 0x21, [](auto c) { return pair(c->sprite_source, 0, 64); }, 0x21, true},
    {"shared half: map", 0x1000, 0x21, [](auto c) { return pixel(c->map, 0, 32); }, 0x21, true},
    {"shared half end: map", 0x1FFF, 0x5C, [](auto c) { return pixel(c->map, 127, 63); }, 0x5C, true},
    {"shared half end: sheet", 0x1FFF, 0x5C, [](auto c) { return pair(c->sprite_source, 126, 127); }, 0x5C, true},
    {"map rows 0-31", 0x2000, 0x7E, [](auto c) { return pixel(c->map, 0, 0); }, 0x7E, true},
    {"map row 31 end", 0x2FFF, 0x81, [](auto c) { return pixel(c->map, 127, 31); }, 0x81, true},
    {"sprite flags", 0x3000, 0x83, [](auto c) { return c->sprite_flags[0]; }, 0x83, true},
    {"sprite flags end", 0x30FF, 0xFF, [](auto c) { return c->sprite_flags[255]; }, 0xFF, true},
    {"music channel", 0x3100, 0x83, [](auto c) { return c->music[0][0]; }, 3, true},
    {"music flag bit", 0x3100, 0x83, [](auto c) { return c->pattern_flags[0]; }, 1, true},
    {"music last channel", 0x31FF, 0xC5, [](auto c) { return c->music[63][3]; }, 0x45, true},
    {"music last flag bit", 0x31FF, 0xC5, [](auto c) { return c->pattern_flags[63]; }, 8, true},
    {"sfx 0 note 0 pitch", 0x3200, 0xC5, [](auto c) { return c->sfx[0].notes[0][NOTE_PITCH]; }, 5, true},
    {"sfx 0 note 0 waveform", 0x3200, 0xC5, [](auto c) { return c->sfx[0].notes[0][NOTE_WAVEFORM]; }, 3, true},
    {"sfx 0 speed", 0x3241, 0x99, [](auto c) { return c->sfx[0].speed; }, 0x99, true},
    {"sfx 63 loop end", 0x42FF, 0x1F, [](auto c) { return c->sfx[63].loop_end; }, 0x1F, true},
    {"general-purpose", 0x4300, 0x12, [](auto) { return (int)pstate.ram[0x4300]; }, 0x12, false},
    {"general-purpose end", 0x5DFF, 0xEE, [](auto) { return (int)pstate.ram[0x5DFF]; }, 0xEE, false},
    {"cart data word 0", 0x5E00, 0x78, [](auto) { return pstate.cart_data[0]; }, 0x78, false},
    {"cart data word 0 byte 1", 0x5E01, 0x56, [](auto) { return pstate.cart_data[0]; }, 0x5678, false},
    {"cart data word 63 top byte", 0x5EFF, 0x80, [](auto) { return pstate.cart_data[63]; }, (int)0x80000000, false},
    {"cart data dirty", 0x5E10, 0x01, [](auto) { return pstate.cart_data_dirty; }, 1, false},
    {"GPIO pin 0", ADDR_GPIO, 0x33, [](auto) { return gpio_read(0); }, 0x33, false},
    {"GPIO pin 127", ADDR_GPIO + 127, 0xFE, [](auto) { return gpio_read(127); }, 0xFE, false},
    {"screen", 0x6000, 0x21, [](auto) { return pair(pstate.displays[0], 0, 0); }, 0x21, false},
    {"screen end", 0x7FFF, 0x4D, [](auto) { return pair(pstate.displays[0], 126, 127); }, 0x4D, false},
    {"raw bank 0", 0x8000, 0x21, [](auto) { return (int)pstate.ram[0x8000]; }, 0x21, false},
    {"raw bank 0 leaves its bitmap", 0x8000, 0x21, [](auto) { return pair(pstate.vbank_bitmap[0], 0, 0); }, 0, false},
    {"raw bank 3 end", 0xFFFF, 0x9C, [](auto) { return (int)pstate.ram[0xFFFF]; }, 0x9C, false},
    {"address above 16 bits", 0x10000 + 0x2000, 0x107E, [](auto c) { return pixel(c->map, 0, 0); }, 0x7E, true},
};

TEST_F(MemoryMap, EveryRegionInTheStateForm)
{
    // Entries run in order on one state and some depend on that: word 0 byte 1 expects 0x5678 only
    // because the entry before it stored 0x78.
    for (const MapCase &k : map_cases) {
        SCOPED_TRACE(k.name);
        // The readback is the low byte only, so 0x107E comes back as 0x7E.
        EXPECT_EQ(poke_peek(&pstate, pstate.ram_cart, k.address, k.value), k.value & 0xFF);
        EXPECT_EQ(k.decoded(pstate.ram_cart), k.expected);
        // ram keeps the byte at the address taken to 16 bits, also for regions whose value lives
        // decoded in the cart, a display or a bank.
        EXPECT_EQ(pstate.ram[k.address & 0xFFFF], k.value & 0xFF);
    }
}

TEST_F(MemoryMap, CartRecordFormReachesOnlyTheRecord)
{
    // A fresh record, apart from pstate.ram_cart, so the state-form writes of the other test do
    // not show here; it is destroyed at the end.
    VoletaCart *cart = kesh_create_voleta_cart();
    for (const MapCase &k : map_cases) {
        SCOPED_TRACE(k.name);
        // Read first so that a region the record does not hold can be shown unchanged.
        int before = k.decoded(cart);
        int read = poke_peek(nullptr, cart, k.address, k.value);
        if (k.cart_form) {
            EXPECT_EQ(read, k.value & 0xFF);
            EXPECT_EQ(k.decoded(cart), k.expected);
        } else {
            EXPECT_EQ(read, 0);
            EXPECT_EQ(k.decoded(cart), before);
        }
    }
    // None of the record-form writes, including 0x7E at 0x2000, may reach the state's ram or its
    // map.
    EXPECT_EQ(pstate.ram[0x2000], 0) << "the cart-record form leaves console memory alone";
    EXPECT_EQ(pixel(pstate.ram_cart->map, 0, 0), 0);
    kesh_destroy_voleta_cart(cart);
}

TEST_F(MemoryMap, BankInBitmapModeReadsAndWritesItsPixels)
{
    pstate.ram[0x8000] = 0x21;
    // Switching bank 0 to bitmap mode carries the raw byte 0x21 into its pixels, as the first peek
    // shows.
    set_high_vidmem_mode(0, 1);
    EXPECT_EQ(voleta_peek(&pstate, pstate.ram_cart, 0x8000), 0x21);
    voleta_poke(&pstate, pstate.ram_cart, 0x8001, 0x43);
    EXPECT_EQ(pair(pstate.vbank_bitmap[0], 2, 0), 0x43);
    pstate.vbank_bitmap[0]->pixels[2] = 0x9;  // drawing changes the bitmap
    // Pixel 2, now 0x9, is the low nibble and pixel 3, still 0x4, the high one.
    EXPECT_EQ(voleta_peek(&pstate, pstate.ram_cart, 0x8001), 0x49);
    EXPECT_EQ(pstate.ram[0x8001], 0x43) << "ram follows only when the bank returns to raw";
}

TEST_F(MemoryMap, PixelsAbove15AreMaskedWhenRead)
{
    pstate.ram_cart->sprite_sheet->pixels[0] = 0x3A;
    pstate.ram_cart->sprite_sheet->pixels[1] = 0x17;
    pstate.displays[0]->pixels[0] = 0xF2;
    // 0x3A & 15 = 0xA in the low nibble and 0x17 & 15 = 7 in the high one give 0x7A; 0xF2 keeps
    // only 2, and its zero neighbour makes 0x02.
    EXPECT_EQ(voleta_peek(&pstate, pstate.ram_cart, 0x0000), 0x7A);
    EXPECT_EQ(voleta_peek(&pstate, pstate.ram_cart, 0x6000), 0x02);
}

TEST_F(MemoryMap, CartDataDirtyOnlyWhenAWordChanges)
{
    // Writing 0 over the word's 0 is no change, so the flag stays clear; 7 changes it, and 7 again
    // does not.
    voleta_poke(&pstate, pstate.ram_cart, 0x5E04, 0);
    EXPECT_EQ(pstate.cart_data_dirty, 0);
    voleta_poke(&pstate, pstate.ram_cart, 0x5E04, 7);
    EXPECT_EQ(pstate.cart_data_dirty, 1);
    pstate.cart_data_dirty = 0;
    voleta_poke(&pstate, pstate.ram_cart, 0x5E04, 7);
    EXPECT_EQ(pstate.cart_data_dirty, 0);
}

TEST_F(MemoryMap, ResetGlitchDropsWritesToGeneralMemoryAndCartData)
{
    struct {
        int address;
        bool dropped;
    } cases[] = {{0x42FF, false}, {0x4300, true}, {0x5DFF, true}, {0x5E00, true},
                 {0x5EFF, true}, {ADDR_REGISTERS, false}, {0x6000, false}};
    // Both non-zero glitch values drop the same range, 0x4300 to 0x5EFF, while the byte just below
    // it, the registers and the screen still take writes.
    for (int glitch : {1, 2}) {
        for (auto k : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << k.address << " glitch " << glitch);
            pstate.reset_glitch = glitch;
            int before = voleta_peek(&pstate, pstate.ram_cart, k.address);
            // before ^ 0x0F always differs from before, so a dropped write can be told apart from
            // a kept one.
            voleta_poke(&pstate, pstate.ram_cart, k.address, before ^ 0x0F);
            pstate.reset_glitch = 0;
            EXPECT_EQ(voleta_peek(&pstate, pstate.ram_cart, k.address), k.dropped ? before : before ^ 0x0F);
            EXPECT_EQ(pstate.ram[k.address], k.dropped ? before : before ^ 0x0F);
        }
    }
    // Every cart-data write was dropped, so nothing marked the data dirty.
    EXPECT_EQ(pstate.cart_data_dirty, 0);
}

// Every byte written is read back at once, wherever it goes and whatever
// the registers it passes select.
TEST_F(MemoryMap, EveryAddressReadsBackWhatWasWritten)
{
    // A fixed seed, so a failing address and value repeat from run to run.
    std::mt19937 random(10);
    for (int a = 0; a < 0x10000; a++) {
        int v = random() & 0xFF;
        ASSERT_EQ(poke_peek(&pstate, pstate.ram_cart, a, v), v) << std::hex << a;
    }
    VoletaCart *cart = kesh_create_voleta_cart();
    // The record form stops at 0x4300, the end of the regions it holds; above that it reads 0.
    for (int a = 0; a < 0x4300; a++) {
        int v = random() & 0xFF;
        ASSERT_EQ(poke_peek(nullptr, cart, a, v), v) << std::hex << a;
    }
    kesh_destroy_voleta_cart(cart);
}

// Byte 2n of an effect: pitch in bits 0-5, waveform bits 0-1 in 6-7; byte
// 2n + 1: waveform bit 2, volume, effect, custom flag.
TEST_F(MemoryMap, SoundEffectBytesPackTheirNoteFields)
{
    VoletaCart *cart = pstate.ram_cart;
    // Each effect takes 68 bytes, 32 notes of two bytes and then four of header, so effect 5
    // starts at 0x3200 + 340; byte 64 holds the editor mode and filter, byte 65 the speed.
    const int sfx = 0x3200 + 68 * 5, note = 7;
    // Read after every step; the steps are cumulative, each poke changing only the fields of its
    // own byte.
    const int32_t *fields = cart->sfx[5].notes[note];
    struct {
        int offset, value;
        int pitch, waveform, volume, effect, custom;
    } steps[] = {
        {2 * note, 0xC5, 5, 3, 0, 0, 0},
        {2 * note + 1, 0x01, 5, 7, 0, 0, 0},       // waveform bit 2 joins bits 0-1
        {2 * note, 0x3F, 63, 4, 0, 0, 0},          // bits 0-1 cleared, bit 2 kept
        {2 * note + 1, 0xFE, 63, 0, 7, 7, 0x80},   // bit 2 cleared
        {2 * note + 1, 0x5A, 63, 0, 5, 5, 0},
    };
    // Traces: 0xC5 gives pitch 0xC5 & 63 = 5 and waveform 0xC5 >> 6 = 3; 0x01 in the second byte
    // then adds bit 2 for 7; 0xFE gives volume (0xFE >> 1) & 7 = 7, effect (0xFE >> 4) & 7 = 7 and
    // custom 0x80, bit 7 kept in place; 0x5A gives volume 5 and effect 5.
    for (auto k : steps) {
        SCOPED_TRACE(testing::Message() << std::hex << k.value);
        EXPECT_EQ(poke_peek(&pstate, cart, sfx + k.offset, k.value), k.value);
        EXPECT_EQ(fields[NOTE_PITCH], k.pitch);
        EXPECT_EQ(fields[NOTE_WAVEFORM], k.waveform);
        EXPECT_EQ(fields[NOTE_VOLUME], k.volume);
        EXPECT_EQ(fields[NOTE_EFFECT], k.effect);
        EXPECT_EQ(fields[NOTE_CUSTOM], k.custom);
    }
    // 0x03 in byte 64 decodes to editor_mode 1 and filter_bits 2.
    EXPECT_EQ(poke_peek(&pstate, cart, sfx + 64, 0x03), 0x03);
    EXPECT_EQ(cart->sfx[5].editor_mode, 1);
    EXPECT_EQ(cart->sfx[5].filter_bits, 2);
    // Every value in every byte of the effect must survive being decoded and encoded again.
    for (int i = 0; i < 68; i++)
        for (int v = 0; v < 256; v++)
            ASSERT_EQ(poke_peek(&pstate, cart, sfx + i, v), v) << "byte " << i;
}

TEST_F(MemoryMap, NewRecordReadsAsChannelsOffAndItsSpeeds)
{
    // The fresh record's music bytes read 0x41 and 0x44, not 0, and offset 65 gives sfx 0 speed 1
    // and sfx 1 speed 16.
    EXPECT_EQ(voleta_peek(&pstate, pstate.ram_cart, 0x3100), 0x41);
    EXPECT_EQ(voleta_peek(&pstate, pstate.ram_cart, 0x31FF), 0x44);
    EXPECT_EQ(voleta_peek(&pstate, pstate.ram_cart, 0x3200 + 65), 1);
    EXPECT_EQ(voleta_peek(&pstate, pstate.ram_cart, 0x3200 + 68 + 65), 16);
}

// The bytes the memory operators' cases read: both ends of memory, general
// memory, the screen (held as pixels) and a raw bank.
void poke_operator_bytes()
{
    poke(0xFFFF, 0xAB);
    poke(0x0000, 0x00);
    poke(0x0001, 0x80);
    poke(0x4300, 0x00);
    poke(0x4301, 0x80);
    poke(0x4302, 0x01);
    poke(0x4303, 0x00);
    poke(0x4310, 0xFF);
    poke(0x4311, 0xFF);
    // The screen holds pixels, so 0x3C is stored as pixel 0 = 0xC and pixel 1 = 3 and must read
    // back whole.
    poke(0x6000, 0x3C);
    poke(0x8000, 0x5A);
}

// The language's @, % and $, through the VM's arithmetic.
TEST_F(MemoryMap, PeekOperatorsReadConsoleMemory)
{
    poke_operator_bytes();
    struct {
        int op;
        // Fix16 is 16.16: an address of -0x10000 is -1 and a result of 0xAB0000 is 171.
        Fix16 address, result;
    } cases[] = {
        {LUA_OPPEEK, -0x10000, 0xAB0000},         // -1 is 0xFFFF
        {LUA_OPPEEK, 0x43108000, 0xFF0000},       // the fraction is dropped
        {LUA_OPPEEK, -0x8000, 0xAB0000},          // -0.5 rounds down to -1
        {LUA_OPPEEK2, 0x00000000, (Fix16)0x80000000},  // 0x00 0x80: -32768
        {LUA_OPPEEK2, 0x43100000, -0x10000},      // 0xFF 0xFF: -1
        {LUA_OPPEEK2, -0x10000, 0x00AB0000},      // 0xFFFF then 0x0000
        {LUA_OPPEEK4, 0x43000000, 0x18000},       // 0x00 0x80 0x01 0x00: 1.5
        {LUA_OPPEEK4, -0x10000, 0x008000AB},         // 0xFFFF, then 0x0000-0x0002
    };
    // PEEK2 reads two bytes little-endian as a signed 16-bit integer, so 0x00 0x80 is -32768;
    // PEEK4 takes four bytes as the raw 16.16 value, so 0x00 0x80 0x01 0x00 is 0x00018000, 1.5.
    for (auto k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.address);
        // luaO_arith computes the peek outside any chunk, straight from the Fix16 address.
        EXPECT_EQ(luaO_arith(k.op, k.address, 0), k.result);
    }
}

// The operators in a chunk compiled before the bytes are poked: every read
// happens when the code runs, on a number or on a string operand.
TEST_F(MemoryMap, PeekOperatorsInARunningChunk)
{
    struct {
        const char *expression;
        Fix16 result;
    } cases[] = {
        {"@0x4301", 0x800000},
        {"@-1", 0xAB0000},               // -1 is 0xFFFF
        {"@0xffff", 0xAB0000},           // and so is the numeral 0xffff
        {"@-0.5", 0xAB0000},             // rounds down to -1
        {"@17168.5", 0xFF0000},          // 0x4310.8: the fraction is dropped
        {"@-32768", 0x5A0000},           // 0x8000: the first bank
        {"@0x6000", 0x3C0000},           // the screen's first two pixels
        {"@(@0x4302)", 0x800000},        // @1
        {"@a", 0x800000},                // a local
        {"@'0x4302'", 0x10000},          // a string address
        {"%0", (Fix16)0x80000000},       // 0x00 0x80: -32768
        {"%0x4310", -0x10000},           // 0xFF 0xFF: -1
        {"%-1", 0x00AB0000},             // 0xFFFF, then 0x0000
        {"$17152.75", 0x18000},          // 0x00 0x80 0x01 0x00: 1.5
        {"$-2", (Fix16)0x8000AB00},      // 0xFFFE-0xFFFF, then 0x0000-0x0001
    };
    // All the expressions go into one return, so a single call leaves one result per case in
    // order; the local a feeds the @a case.
    std::string chunk = "local a = 0x4301\nreturn ";
    for (size_t i = 0; i < std::size(cases); i++)
        chunk += (i ? ", " : "") + std::string(cases[i].expression);
    LuaState *L = lua_newstate(voleta_lua_alloc, nullptr);
    ASSERT_NE(L, nullptr);
    // Compiled before the bytes are poked: a value read at compile time would be the old one and
    // fail the checks.
    ASSERT_EQ(load_text(L, chunk.c_str()), LUA_OK);
    poke_operator_bytes();
    ASSERT_EQ(lua_pcall(L, 0, LUA_MULTRET, 0), LUA_OK) << text_at(L, -1);
    ASSERT_EQ(lua_gettop(L), (int)std::size(cases));
    for (int i = 0; i < (int)std::size(cases); i++) {
        SCOPED_TRACE(cases[i].expression);
        EXPECT_EQ(lua_type(L, i + 1), LUA_TNUMBER);
        // Numbers are Fix16 here, so the comparison is exact.
        EXPECT_EQ(lua_tonumber(L, i + 1), cases[i].result);
    }
    lua_close(L);
}

}  // namespace
