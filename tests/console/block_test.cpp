// Block operations: the direct paths against the byte path, worked copies
// and fills between the sheet, the map, the screen and the banks, reload and
// cstore.
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "audio/mixer.h"
#include "console/block.h"
#include "console/display.h"
#include "console/map.h"
#include "console/mem.h"
#include "console/registers.h"
#include "record/disk.h"
#include "tests/support/console_state.h"
#include "vm/math.h"

namespace {

// Every bitmap console memory reaches.
std::vector<KeshBitmap *> bitmaps()
{
    // The order here is fixed: the sheet, the map, then each display followed by its bank.
    // Snapshot::take and Snapshot::restore pair saved pixels and clips with bitmaps by position in
    // this list, so both calls must see the same order.
    std::vector<KeshBitmap *> all = {pstate.ram_cart->sprite_sheet, pstate.ram_cart->map};
    for (int i = 0; i < 4; i++) {
        all.push_back(pstate.displays[i]);
        all.push_back(pstate.vbank_bitmap[i]);
    }
    return all;
}

// The whole console: state, the audio registers that the audio library
// keeps for it, record, pixels, clips, generator, hooks.
struct Snapshot {
    VoletaState state;
    int32_t audio[4];
    VoletaCart cart;
    // One vector per bitmap, in bitmaps() order, each holding width*height bytes copied out of
    // that bitmap's pixel buffer.
    std::vector<std::vector<uint8_t>> pixels;
    // Whole KeshBitmap structs, so restore also puts back any field an operation changed, not only
    // the pixel bytes.
    std::vector<KeshBitmap> clips;
    uint32_t seeds[2];
    int glitches;

    void take()
    {
        memcpy(&state, &pstate, sizeof state);
        memcpy(audio, audio_regs, sizeof audio);
        memcpy(&cart, pstate.ram_cart, sizeof cart);
        pixels.clear();
        clips.clear();
        for (KeshBitmap *b : bitmaps()) {
            // The copy covers exactly width*height bytes, so a bitmap's pixels and its saved
            // vector compare byte for byte.
            pixels.emplace_back(b->pixels, b->pixels + b->width * b->height);
            clips.push_back(*b);
        }
        seeds[0] = vt_m_high;
        seeds[1] = vt_m_low;
        glitches = extpal_glitch_calls;
    }

    void restore() const
    {
        // The whole state goes back first, including raw ram; the bitmaps' decoded pixels are put
        // back after it.
        memcpy(&pstate, &state, sizeof state);
        memcpy(audio_regs, audio, sizeof audio);
        memcpy(pstate.ram_cart, &cart, sizeof cart);
        std::vector<KeshBitmap *> all = bitmaps();
        for (size_t i = 0; i < all.size(); i++) {
            // Pixel bytes go back into the buffer the bitmap currently points at, sized by the
            // vector saved in take, before the struct itself is put back.
            memcpy(all[i]->pixels, pixels[i].data(), pixels[i].size());
            *all[i] = clips[i];
        }
        vt_m_high = seeds[0];
        vt_m_low = seeds[1];
        extpal_glitch_calls = glitches;
    }
};

// What a cart can tell apart: every decoded copy (the map as map_getpixel
// sees it) and ram where no decoded copy stands for it.
void expect_same_console(Snapshot &a, Snapshot &b)
{
    for (size_t i = 0; i < a.pixels.size(); i++)
        ASSERT_EQ(a.pixels[i], b.pixels[i]) << "bitmap " << i;
    // The 256 pages of 256 bytes cover 0x0000 to 0xFFFF; page 0x43, for example, is 0x4300 to
    // 0x43FF. Pages of any other format were already checked through the bitmaps above.
    for (int page = 0; page < 256; page++) {
        int format = a.state.mem_section[page];
        if (format == MEM_BYTE_PATH || format == MEM_RAM_LOW || format == MEM_RAM_HIGH) {
            ASSERT_EQ(memcmp(a.state.ram + 256 * page, b.state.ram + 256 * page, 256), 0)
                << "ram page " << page;
        }
    }
    // When the extended-palette glitch ends is a time: the glitch calls
    // stand for it.
    a.state.extpal_glitch_ms = b.state.extpal_glitch_ms = 0;
    // The comparison covers every byte from mem_section to the end of VoletaState; ram and the
    // fields before mem_section are left to the page check.
    size_t rest = offsetof(VoletaState, mem_section);
    ASSERT_EQ(memcmp((char *)&a.state + rest, (char *)&b.state + rest, sizeof(VoletaState) - rest), 0)
        << "state fields";
    ASSERT_EQ(memcmp(a.audio, b.audio, sizeof a.audio), 0) << "audio registers";
    ASSERT_EQ(memcmp(&a.cart, &b.cart, sizeof a.cart), 0) << "cart record";
    ASSERT_EQ(a.seeds[0], b.seeds[0]);
    ASSERT_EQ(a.seeds[1], b.seeds[1]);
    ASSERT_EQ(a.glitches, b.glitches);
}

// Random content everywhere; pixels now and then above 15.
void randomise_content(std::mt19937 &r)
{
    // The register range is skipped so these random bytes do not change the mapping;
    // randomise_mapping sets the registers through poke.
    for (int a = 0; a < 0x10000; a++)
        if (a < ADDR_REGISTERS || a >= REG_END)
            pstate.ram[a] = (uint8_t)r();
    for (KeshBitmap *b : bitmaps())
        for (int i = 0; i < b->width * b->height; i++)
            b->pixels[i] = (uint8_t)(r() % 64 == 0 ? r() : r() % 16);
    // 0x3000 to 0x42FF is written through voleta_poke instead of raw ram, so whatever the cart
    // record keeps for these addresses is updated too.
    for (int a = 0x3000; a < 0x4300; a++)
        voleta_poke(nullptr, pstate.ram_cart, a, (int)r());
    for (int32_t &word : pstate.cart_data)
        word = (int32_t)r();
    // The flag is cleared so a dirty flag seen later comes only from the operation under test.
    pstate.cart_data_dirty = 0;
}

template <class T> T one_of(std::mt19937 &r, std::initializer_list<T> values)
{
    // Each entry is equally likely, so a value listed twice, such as 0x00 in the sprite source
    // list, is drawn twice as often.
    return values.begin()[r() % values.size()];
}

// Sprite source, draw target, display, banks, map placement, reset glitch.
void randomise_mapping(std::mt19937 &r)
{
    reset_draw_registers();
    for (int k = 0; k < 4; k++)
        set_high_vidmem_mode(k, (int)(r() % 2));
    poke(REG_MAP_WIDTH, one_of(r, {0x80, 0x00, 0x40}));
    poke(REG_MAP_PAGE, one_of(r, {0x20, 0x10, 0x30, 0x80, 0xA0, 0xE0}));
    poke(REG_FEATURES, one_of(r, {0, FEATURE_OUT_OF_RANGE}));
    poke(REG_SPRITE_SOURCE, one_of(r, {0x00, 0x00, 0x60, 0x80, 0xA0, 0x42}));
    poke(REG_DRAW_TARGET, one_of(r, {0x00, 0x00, 0x60, 0x60, 0x80, 0xC0, 0x42}));
    set_draw_display((int)(r() % 4));
    pstate.reset_glitch = one_of(r, {0, 0, 1});
}

int random_address(std::mt19937 &r)
{
    if (r() % 2)
        return (int)(r() % 0x10000);
    // The result lands within 4 bytes on either side of a page start: page 0x12 gives 0x11FC to
    // 0x1204, and page 0 wraps to give 0xFFFC to 0x0004.
    return (int)((r() % 256) * 256 + r() % 9 + 0xFFFC) & 0xFFFF;  // about a page boundary
}

int random_length(std::mt19937 &r)
{
    // One round in ten gets 0, -1 or -2, three in ten get up to 0x27FF, and the rest get less than
    // 600.
    switch (r() % 10) {
    case 0: return -(int)(r() % 3);
    case 1:
    case 2:
    case 3: return (int)(r() % 0x2800);
    default: return (int)(r() % 600);
    }
}

using BlockCopy = ConsoleTest;

// voleta_memcpy and voleta_memset against their byte paths, on one console
// put back between the two.
TEST_F(BlockCopy, DirectPathsGiveTheBytePathsResult)
{
    // A fixed seed makes every round, and any failure, repeat exactly.
    std::mt19937 r(103);
    Snapshot start, direct, bytes;
    for (int round = 0; round < 480; round++) {
        // Content is redrawn only every eighth round; in the other rounds a round starts from the
        // byte path's result of the round before.
        if (round % 8 == 0)
            randomise_content(r);
        randomise_mapping(r);
        int dst = random_address(r), n = random_length(r), v = (int)(r() % 256);
        // One round in three takes a source within 512 bytes of the target, so overlapping ranges
        // come up often.
        int src = r() % 3 ? random_address(r) : (dst + (int)(r() % 1024) - 512) & 0xFFFF;
        bool fill = round % 3 == 0;
        SCOPED_TRACE(testing::Message() << (fill ? "memset " : "memcpy ") << std::hex << dst << " "
                                        << (fill ? v : src) << " " << n << " with 5F54 "
                                        << (int)pstate.ram[REG_SPRITE_SOURCE] << " 5F55 "
                                        << (int)pstate.ram[REG_DRAW_TARGET]
                                        << " 5F56 " << (int)pstate.ram[REG_MAP_PAGE] << " banks "
                                        << pstate.vbank_mode[0] << pstate.vbank_mode[1]
                                        << pstate.vbank_mode[2] << pstate.vbank_mode[3]
                                        << " glitch " << pstate.reset_glitch);
        // The map as map_getpixel would read it, after each way.
        auto run = [&](bool byte_path, Snapshot &result) {
            if (fill)
                (byte_path ? voleta_memset_simple : voleta_memset)(&pstate, pstate.ram_cart, dst, v, n);
            else
                (byte_path ? voleta_memcpy_simple : voleta_memcpy)(&pstate, pstate.ram_cart, dst, src, n);
            // The map is synced after both paths, so a map copy left stale by either path is
            // brought up to date before the snapshot.
            voleta_sync_stale_map();
            result.take();
        };
        // Both paths start from the same console: the direct path runs, start.restore() puts the
        // console back, then the byte path runs.
        start.take();
        run(false, direct);
        start.restore();
        run(true, bytes);
        expect_same_console(direct, bytes);
        // An ASSERT in expect_same_console returns only from that helper, so the loop stops here
        // at the first fatal failure.
        if (HasFatalFailure())
            return;
    }
}

TEST_F(BlockCopy, ScreenIntoSheetKeepsTheSharedMapRows)
{
    // At two pixels per byte, 0x2000 bytes are exactly the 128*128 pixels of display 0, which fill
    // the whole sheet.
    for (int i = 0; i < 128 * 128; i++)
        pstate.displays[0]->pixels[i] = (uint8_t)(i * 5 % 16);
    voleta_memcpy(&pstate, pstate.ram_cart, 0x0000, 0x6000, 0x2000);
    const KeshBitmap *sheet = pstate.ram_cart->sprite_sheet;
    EXPECT_EQ(memcmp(sheet->pixels, pstate.displays[0]->pixels, 128 * 128), 0);
    // The sheet's bytes from 0x1000 to 0x1FFF are also map rows, and the map bitmap must hold the
    // same byte at each of these indices.
    for (int a = 0x1000; a < 0x2000; a++)
        ASSERT_EQ(pstate.ram_cart->map->pixels[a], peek(a)) << std::hex << a;
}

TEST_F(BlockCopy, SheetIntoMapPacksPixelPairs)
{
    for (int i = 0; i < 256; i++)
        pstate.ram_cart->sprite_sheet->pixels[i] = (uint8_t)(i % 16);
    // 128 bytes hold the 256 sheet pixels written above, two per byte.
    voleta_memcpy(&pstate, pstate.ram_cart, 0x2000, 0x0000, 128);
    for (int x = 0; x < 128; x++)
        EXPECT_EQ(pstate.ram_cart->map->pixels[x], (2 * x % 16) | (2 * x + 1) % 16 << 4);
}

// Unmasked pixels copy as their low nibble, as the byte path would.
TEST_F(BlockCopy, PixelToPixelCopyMasks)
{
    pstate.ram_cart->sprite_sheet->pixels[0] = 0x3A;
    // One byte copies two pixels; only the first, which holds 0x3A, is checked.
    voleta_memcpy(&pstate, pstate.ram_cart, 0x6000, 0x0000, 1);
    EXPECT_EQ(pstate.displays[0]->pixels[0], 0x0A);
}

// With the sheet both source and target, 0x6000 and 0x0000 name one bitmap:
// copying 0x6000 up to 0x0080 rereads bytes already written, as byte by
// byte in ascending order.
TEST_F(BlockCopy, OneBitmapUnderTwoRangesCopiesAsTheBytePath)
{
    poke(REG_SPRITE_SOURCE, 0x00);
    poke(REG_DRAW_TARGET, 0x00);
    for (int a = 0; a < 0x180; a++)
        poke(a, a);
    // For example, 0x0105 is written from 0x6085, which is sheet byte 0x85; by then that byte
    // already holds what 0x6005 gave it, which is 5. So every target byte ends up as its address
    // modulo 0x80.
    voleta_memcpy(&pstate, pstate.ram_cart, 0x0080, 0x6000, 0x100);
    for (int a = 0x80; a < 0x180; a++)
        ASSERT_EQ(peek(a), a % 0x80) << std::hex << a;
}

TEST_F(BlockCopy, OverlappingScreenCopyUpward)
{
    for (int a = 0x6000; a < 0x6080; a++)
        poke(a, a * 3);
    std::vector<int> expected(0x80);
    for (int a = 0x6000; a < 0x6080; a++)
        expected[a - 0x6000] = peek(a);
    // Within one address range, each target byte gets the source byte as it was before the copy:
    // 0x6002 receives the old 0x6001, not a value carried forward. Byte 0x6000 itself is left
    // unchanged.
    voleta_memcpy(&pstate, pstate.ram_cart, 0x6001, 0x6000, 100);
    EXPECT_EQ(peek(0x6000), expected[0]);
    for (int k = 0; k < 100; k++)
        ASSERT_EQ(peek(0x6001 + k), expected[k]);
}

// Register writes take effect as each byte lands: the second byte is read
// from the target the first one selected.
TEST_F(BlockCopy, RegistersTakeEffectByteByByteInOrder)
{
    poke(REG_DRAW_TARGET, 0x60);
    poke(0x6000, 0x00);  // selects the sheet as target
    poke(0x6001, 0x20);
    poke(0x0001, 0x30);
    // The first byte, 0x00 from 0x6000, lands in the draw target register and selects the sheet.
    // The second byte is then read from 0x6001 under the new mapping, which is sheet byte 1, so
    // the register at 0x5F56 gets 0x30, not 0x20.
    voleta_memcpy(&pstate, pstate.ram_cart, REG_DRAW_TARGET, 0x6000, 2);
    EXPECT_EQ(pstate.draw_target, pstate.ram_cart->sprite_sheet);
    EXPECT_EQ(peek(REG_MAP_PAGE), 0x30);
}

TEST_F(BlockCopy, CopyWrapsPast0xFFFF)
{
    // The 32 bytes run from 0xFFF0 past 0xFFFF through 0x000F; the index is masked to stay inside
    // ram.
    for (int k = 0; k < 32; k++)
        pstate.ram[(0xFFF0 + k) & 0xFFFF] = 0;
    for (int k = 0; k < 32; k++)
        poke(0xFFF0 + k, k + 1);
    // Bytes 16 to 31 of the copy come from 0x0000 to 0x000F after the source address wraps.
    voleta_memcpy(&pstate, pstate.ram_cart, 0x4300, 0xFFF0, 32);
    for (int k = 0; k < 32; k++)
        EXPECT_EQ(pstate.ram[0x4300 + k], k + 1);
}

// A segment longer than a page goes direct only when every page it spans has
// one format and it does not wrap.
TEST_F(BlockCopy, LongSegmentsMatchTheBytePath)
{
    std::mt19937 r(7);
    randomise_content(r);
    set_high_vidmem_mode(1, 1);  // bank 1 between two raw banks
    struct {
        int dst, src, n;
    } cases[] = {{0x4300, 0x9F00, 0x2200}, {0x4300, 0xFF80, 0x100}, {0xFF80, 0x6000, 0x100}};
    Snapshot start, direct, bytes;
    for (auto k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.dst << " " << k.src << " " << k.n);
        start.take();
        // The segment routine is called directly, not through voleta_memcpy, so it handles the
        // whole length itself.
        voleta_memcpy_segment(&pstate, pstate.ram_cart, k.dst, k.src, k.n);
        direct.take();
        start.restore();
        voleta_memcpy_simple(&pstate, pstate.ram_cart, k.dst, k.src, k.n);
        bytes.take();
        expect_same_console(direct, bytes);
    }
}

TEST_F(BlockCopy, NothingForLengthZeroOrBelow)
{
    poke(0x4300, 9);
    // Each length, including -70000, must write nothing, so 0x4301 keeps the 0 the console starts
    // with.
    for (int n : {0, -1, -70000}) {
        voleta_memcpy(&pstate, pstate.ram_cart, 0x4301, 0x4300, n);
        voleta_memset(&pstate, pstate.ram_cart, 0x4301, 7, n);
        EXPECT_EQ(pstate.ram[0x4301], 0);
    }
}

TEST_F(BlockCopy, FillReachesSheetAndSharedMapRows)
{
    // With 0x21, each byte gives a left pixel of 1 and a right pixel of 2. Byte 0x1000 is the
    // start of sheet row 64, at 64 bytes per row.
    voleta_memset(&pstate, pstate.ram_cart, 0x1000, 0x21, 0x1000);
    const KeshBitmap *sheet = pstate.ram_cart->sprite_sheet;
    for (int i = 64 * 128; i < 128 * 128; i += 2) {
        ASSERT_EQ(sheet->pixels[i], 1);
        ASSERT_EQ(sheet->pixels[i + 1], 2);
    }
    for (int i = 32 * 128; i < 64 * 128; i++)
        ASSERT_EQ(pstate.ram_cart->map->pixels[i], 0x21);
    // The last pixel before byte 0x1000 must stay untouched.
    EXPECT_EQ(sheet->pixels[64 * 128 - 1], 0);
}

TEST_F(BlockCopy, CartDataFillSetsDirtyUnlessTheResetGlitchRuns)
{
    // With the reset glitch running, the fill, the ram fill and the screen copy all leave their
    // targets as they were.
    pstate.reset_glitch = 1;
    voleta_memset(&pstate, pstate.ram_cart, 0x5E00, 0x5A, 0x100);
    voleta_memset(&pstate, pstate.ram_cart, 0x4300, 0x5A, 0x100);
    voleta_memcpy(&pstate, pstate.ram_cart, 0x4400, 0x6000, 0x100);
    EXPECT_EQ(pstate.cart_data_dirty, 0);
    EXPECT_EQ(pstate.cart_data[0], 0);
    EXPECT_EQ(pstate.ram[0x4300], 0);
    EXPECT_EQ(pstate.ram[0x4400], 0);
    pstate.reset_glitch = 0;
    poke(0x6000, 0x33);
    voleta_memset(&pstate, pstate.ram_cart, 0x5E00, 0x5A, 0x100);
    voleta_memcpy(&pstate, pstate.ram_cart, 0x4400, 0x6000, 0x100);
    EXPECT_EQ(pstate.cart_data_dirty, 1);
    // Word 63 is made of the last four bytes, 0x5EFC to 0x5EFF, of the 0x100-byte fill.
    EXPECT_EQ(pstate.cart_data[63], 0x5A5A5A5A);
    EXPECT_EQ(pstate.ram[0x4400], 0x33);
}

using ReloadStore = ConsoleTest;

TEST_F(ReloadStore, ReloadCopiesFromTheLoadedCart)
{
    // This is the loaded cart's record, which reload reads from, as opposed to pstate.ram_cart,
    // which it writes to.
    VoletaCart *loaded = pitem[0].cart;
    for (int a = 0; a < 0x4300; a++)
        voleta_poke(nullptr, loaded, a, a * 13 + 1);
    voleta_reload(&pstate, pstate.ram_cart, 0, 0, 0x4300);
    for (int a = 0; a < 0x4300; a++)
        ASSERT_EQ(peek(a), voleta_peek(nullptr, loaded, a)) << std::hex << a;
    // Map pixel 40*128 corresponds to byte 0x1400 of the record.
    EXPECT_EQ(pstate.ram_cart->map->pixels[40 * 128], voleta_peek(nullptr, loaded, 0x1400));
    for (int k = 0; k < 16; k++)
        poke(0x4300 + k, 0xFF);
    voleta_reload(&pstate, pstate.ram_cart, 0x4300, 0x4300, 16);
    for (int k = 0; k < 16; k++)
        EXPECT_EQ(pstate.ram[0x4300 + k], 0) << "the record has nothing from 0x4300";
    // Had this reload run, 0x4300 would have received the loaded byte at 0, which is 0*13+1 = 1.
    voleta_reload(&pstate, pstate.ram_cart, 0x4300, 0, 0x8000);
    EXPECT_EQ(pstate.ram[0x4300], 0) << "nothing above 0x7FFF bytes";
}

TEST_F(ReloadStore, ReloadRestartsTheSwapIndicatorAfterAnotherCartFile)
{
    struct {
        const char *recorded;
        int heat, frames_after, heat_after;
    } cases[] = {{"other.vt", 150, 2, 150}, {"other.vt", 0, 30, 150},
                 {"other.vt", 10, 20, 150}, {"", 10, 5, 10}};
    for (auto k : cases) {
        strcpy(pstate.last_reload_file, k.recorded);
        pstate.reload_heat = k.heat;
        pstate.load_pause_frames = 5;
        voleta_reload(&pstate, pstate.ram_cart, 0, 0, 4);
        EXPECT_EQ(pstate.last_reload_file[0], 0);
        EXPECT_EQ(pstate.load_pause_frames, k.frames_after);
        EXPECT_EQ(pstate.reload_heat, k.heat_after);
    }
}

}  // namespace
