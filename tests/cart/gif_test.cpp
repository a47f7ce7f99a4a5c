// The GIF recorder: the ring of frames, and GIF files read back with giflib
// and as raw bytes, against a reference written by giflib's own EGifSpew.
#include "tests/cart/capture_fixture.h"

#include <gif_lib.h>

#include <cstring>

#include "cart/state.h"
#include "framework/mem.h"

// The leak checker of the sanitizer build, when it is linked in.
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

namespace {

// Records frames whose every pixel is the colour the function gives for
// frame i.
template <typename F>
void record(int count, F colour_of)
{
    for (int i = 0; i < count; i++) {
        KeshBitmap *frame = solid_frame(colour_of(i));
        record_video_frame(frame, 30);
        kesh_destroy_bitmap(frame);
    }
}

// The colour of the frame in each kept slot, oldest first.
std::vector<int> kept_colours()
{
    std::vector<int> colours;
    for (int k = 0; k < video_clip_index; k++)
        colours.push_back(video_clip[k]->rows[64][64]);
    return colours;
}

TEST_F(CaptureTest, TheRingKeepsTheNewestFrames)
{
    const struct {
        int gif_len, frames, kept, seconds;
    } cases[] = {
        {16, 600, 479, 16}, {16, 45, 45, 2}, {16, 14, 14, 0}, {16, 15, 15, 1}, {0, 50, 0, 0},
        {-3, 50, 0, 0}, {1, 100, 29, 1}, {200, 4000, 3599, 120},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.gif_len) + " s, " + std::to_string(c.frames) + " frames");
        reset_video();
        pcart.gif_len = c.gif_len;
        record(c.frames, [](int i) { return i % 251; });
        EXPECT_EQ(video_clip_index, c.kept);
        EXPECT_EQ(get_current_gif_len(), c.seconds);
        std::vector<int> expected;
        for (int i = c.frames - c.kept; i < c.frames; i++)
            expected.push_back(i % 251);
        EXPECT_EQ(kept_colours(), expected);
    }
}

TEST_F(CaptureTest, LoweringTheLengthDropsTheOldestFrames)
{
    record(479, [](int i) { return i % 200; });
    ASSERT_EQ(video_clip_index, 479);
    pcart.gif_len = 1;  // as the config command does
    record(3, [](int i) { return 201 + i; });
    EXPECT_EQ(video_clip_index, 29);
    std::vector<int> expected;
    for (int i = 479 - 26; i < 479; i++)
        expected.push_back(i % 200);
    for (int c : {201, 202, 203})
        expected.push_back(c);
    EXPECT_EQ(kept_colours(), expected);
    // Every slot the ring reaches holds a bitmap of its own.
    for (int i = 0; i < 30; i++)
        for (int j = 0; j < i; j++)
            ASSERT_NE(video_clip[i], video_clip[j]);
}

TEST_F(CaptureTest, SlotsAreMadeAsTheRingFirstReachesThem)
{
    // A ring that has never been filled: no slot holds a bitmap yet.
    for (KeshBitmap *&slot : video_clip) {
        kesh_destroy_bitmap(slot);
        slot = nullptr;
    }
    record(3, [](int i) { return i; });
    EXPECT_EQ(kept_colours(), (std::vector<int>{0, 1, 2}));
    int made = 0;
    for (KeshBitmap *slot : video_clip)
        made += slot != nullptr;
    EXPECT_EQ(made, 3);
    // Once full, the ring turns over the same bitmaps: 479 kept frames and
    // the spare for the next.
    record(600, [](int i) { return i % 200; });
    made = 0;
    for (KeshBitmap *slot : video_clip)
        made += slot != nullptr;
    EXPECT_EQ(made, 480);
}

TEST_F(CaptureTest, ResetKeepsTheBitmapsAndEndsFramePerFlip)
{
    record(3, [](int i) { return i; });
    KeshBitmap *first = video_clip[0];
    set_video_frames_at_flip(1);
    EXPECT_EQ(video_frames_at_flip(), 1);
    reset_video();
    EXPECT_EQ(video_clip_index, 0);
    EXPECT_EQ(video_frames_at_flip(), 0);
    EXPECT_EQ(video_clip[0], first);
    EXPECT_EQ(save_gif(0, 0), 9);
    EXPECT_TRUE(all_files().empty());
}

TEST_F(CaptureTest, RecordedFramesCarryTheExtendedPaletteGlitch)
{
    video_frame_glitch = [](KeshBitmap *b) { b->rows[0][0] = 99; };
    record(1, [](int) { return 5; });
    pstate.extpal_glitch_ms = kesh_get_time() + 100;
    record(1, [](int) { return 5; });
    video_frame_glitch = nullptr;
    EXPECT_EQ(video_clip[0]->rows[0][0], 5);
    EXPECT_EQ(video_clip[1]->rows[0][0], 99);
}

// ---- GIF files ----

struct Gif {
    std::string bytes;
    int width = 0, height = 0, colours = 0;  // colours: the global table's size
    std::vector<std::vector<uint8_t>> rasters;
    std::vector<int> local_table_sizes;  // 0 without one
    std::vector<std::vector<std::pair<int, std::string>>> extensions;
};

Gif read_gif(const std::string &path)
{
    Gif g;
    g.bytes = read_file(path);
    int error = 0;
    GifFileType *f = DGifOpenFileName(path.c_str(), &error);
    if (!f)
        return g;
    if (DGifSlurp(f) == GIF_OK) {
        g.width = f->SWidth;
        g.height = f->SHeight;
        g.colours = f->SColorMap ? f->SColorMap->ColorCount : 0;
        for (int i = 0; i < f->ImageCount; i++) {
            const SavedImage &s = f->SavedImages[i];
            g.rasters.emplace_back(s.RasterBits, s.RasterBits + s.ImageDesc.Width * s.ImageDesc.Height);
            g.local_table_sizes.push_back(s.ImageDesc.ColorMap ? s.ImageDesc.ColorMap->ColorCount : 0);
            std::vector<std::pair<int, std::string>> ext;
            for (int j = 0; j < s.ExtensionBlockCount; j++)
                ext.emplace_back(s.ExtensionBlocks[j].Function,
                                 std::string((const char *)s.ExtensionBlocks[j].Bytes,
                                             s.ExtensionBlocks[j].ByteCount));
            g.extensions.push_back(ext);
        }
    }
    DGifCloseFile(f, &error);
    return g;
}

// The same frames written in one go by giflib's EGifSpew over saved images
// (screen and first-frame colour tables, the loop block, a control block a
// frame, pixels unchanged since the last frame as colour 17): the file the
// streamed recorder must equal byte for byte.
std::string reference_gif(const std::string &path, int scale)
{
    int side = 128 * scale, colours = 18;
    for (int k = 0; k < video_clip_index; k++)
        for (int i = 0; i < 128 * 128; i++)
            if (video_clip[k]->pixels[i] >= 16)
                colours = 256;
    GifColorType entries[256] = {};
    for (int i = 0; i < colours; i++)
        entries[i] = {kesh_palette->rgb[i][0], kesh_palette->rgb[i][1], kesh_palette->rgb[i][2]};
    int error = 0;
    GifFileType *f = EGifOpenFileName(path.c_str(), false, &error);
    if (!f)
        return "";
    f->SWidth = f->SHeight = side;
    f->SColorResolution = colours;
    f->SBackGroundColor = 0;
    f->SColorMap = GifMakeMapObject(1 << GifBitSize(colours), entries);
    std::vector<int> delays = gif_frame_delays(video_clip_fps, video_clip_index);
    for (int k = 0; k < video_clip_index; k++) {
        SavedImage *s = GifMakeSavedImage(f, nullptr);
        s->ImageDesc = {0, 0, side, side, false,
                        k == 0 ? GifMakeMapObject(1 << GifBitSize(colours), entries) : nullptr};
        s->RasterBits = (GifByteType *)std::malloc((size_t)side * side);
        for (int y = 0; y < side; y++)
            for (int x = 0; x < side; x++) {
                int v = video_clip[k]->rows[y / scale][x / scale];
                bool same = k > 0 && v == video_clip[k - 1]->rows[y / scale][x / scale];
                s->RasterBits[y * side + x] = (GifByteType)(same ? 17 : v % colours);
            }
        static const GifByteType loop[3] = {1, 0, 0};
        const GifByteType control[4] = {1, (GifByteType)delays[k], (GifByteType)(delays[k] >> 8),
                                        17};
        if (k == 0) {
            GifAddExtensionBlock(&s->ExtensionBlockCount, &s->ExtensionBlocks,
                                 APPLICATION_EXT_FUNC_CODE, 11, (GifByteType *)"NETSCAPE2.0");
            GifAddExtensionBlock(&s->ExtensionBlockCount, &s->ExtensionBlocks,
                                 CONTINUE_EXT_FUNC_CODE, 3, (GifByteType *)loop);
        }
        GifAddExtensionBlock(&s->ExtensionBlockCount, &s->ExtensionBlocks, GRAPHICS_EXT_FUNC_CODE,
                             4, (GifByteType *)control);
    }
    // Closing the file does not free the saved images. Giflib's own writer
    // also loses the screen table given here and its copy of a local table:
    // those leaks are giflib's, not ours.
    SavedImage *images = f->SavedImages;
    ColorMapObject *screen_table = f->SColorMap;
    int count = f->ImageCount;
    if (__lsan_disable)
        __lsan_disable();
    int spewed = EGifSpew(f);
    if (__lsan_enable)
        __lsan_enable();
    GifFreeMapObject(screen_table);
    for (int k = 0; k < count; k++) {
        GifFreeExtensions(&images[k].ExtensionBlockCount, &images[k].ExtensionBlocks);
        GifFreeMapObject(images[k].ImageDesc.ColorMap);
        std::free(images[k].RasterBits);
    }
    std::free(images);
    return spewed == GIF_OK ? read_file(path) : "";
}

// A frame of 16 colours in bands, with a moving square of colour c.
KeshBitmap *moving_frame(int i, int c)
{
    KeshBitmap *b = kesh_create_bitmap(128, 128, 8);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++)
            b->rows[y][x] = (uint8_t)((x / 8 + y / 16) % 16);
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++)
            b->rows[(y + i * 3) % 128][(x + i * 5) % 128] = (uint8_t)c;
    return b;
}

void record_moving(int count, int colour_of_square)
{
    for (int i = 0; i < count; i++) {
        KeshBitmap *b = moving_frame(i, colour_of_square);
        record_video_frame(b, 30);
        kesh_destroy_bitmap(b);
    }
}

TEST_F(CaptureTest, GifFilesReadBack)
{
    const struct {
        const char *name;
        int frames, square, scale, gif_scale;
        int side, packed, table;
    } cases[] = {
        {"16 colours at the default scale", 5, 7, 0, 3, 384, 0x94, 32},
        {"colour 130 needs 256", 4, 130, 1, 3, 128, 0xF7, 256},
        {"scale 9 is 8", 2, 7, 9, 3, 1024, 0x94, 32},
        {"gif_scale 0 is 1", 2, 7, 0, 0, 128, 0x94, 32},
        {"gif_scale 12 is 8", 2, 7, -2, 12, 1024, 0x94, 32},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        pcart.gif_scale = c.gif_scale;
        record_moving(c.frames, c.square);
        ASSERT_EQ(save_gif(c.scale, 0), 0);
        ASSERT_EQ(files_in(desktop), std::vector<std::string>{"Game_0.gif"});
        Gif g = read_gif(desktop + "/Game_0.gif");
        ASSERT_EQ(g.bytes.substr(0, 6), "GIF89a");
        EXPECT_EQ((uint8_t)g.bytes[6] | (uint8_t)g.bytes[7] << 8, c.side);
        EXPECT_EQ((uint8_t)g.bytes[10], c.packed);
        EXPECT_EQ(g.width, c.side);
        EXPECT_EQ(g.height, c.side);
        EXPECT_EQ(g.colours, c.table);
        // Entries past the colour count are black.
        int E = c.table == 32 ? 18 : 256;
        for (int i = 0; i < c.table; i++) {
            const uint8_t *rgb = (const uint8_t *)g.bytes.data() + 13 + i * 3;
            for (int ch = 0; ch < 3; ch++)
                ASSERT_EQ(rgb[ch], i < E ? kesh_palette->rgb[i][ch] : 0) << i;
        }
        // Frame 0's extensions, exactly as bytes, right after the table.
        std::string first = std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19) +
                            std::string("\x21\xF9\x04\x01\x03\x00\x11\x00", 8);
        EXPECT_EQ(g.bytes.substr(13 + 3 * c.table, first.size()), first);
        EXPECT_EQ(g.bytes.back(), '\x3B');
        ASSERT_EQ((int)g.rasters.size(), c.frames);
        // Frames rebuilt over their predecessors are the recorded ones.
        std::vector<uint8_t> shown(g.rasters[0]);
        int S = c.side / 128;
        for (int k = 0; k < c.frames; k++) {
            SCOPED_TRACE(k);
            EXPECT_EQ(g.local_table_sizes[k], k == 0 ? c.table : 0);
            // 30 frames a second: frame k starts at 10k/3 hundredths, rounded.
            char delay = (char)((20 * (k + 1) + 3) / 6 - (20 * k + 3) / 6);
            std::vector<std::pair<int, std::string>> control = {
                {0xF9, std::string("\x01") + delay + std::string("\x00\x11", 2)}};
            if (k > 0) {
                EXPECT_EQ(g.extensions[k], control);
                for (size_t i = 0; i < shown.size(); i++)
                    if (g.rasters[k][i] != 17)
                        shown[i] = g.rasters[k][i];
            }
            for (int y = 0; y < c.side; y += 7)
                for (int x = 0; x < c.side; x += 3)
                    ASSERT_EQ(shown[y * c.side + x], video_clip[k]->rows[y / S][x / S] % E)
                        << x << "," << y;
        }
    }
}

// Frames taken at each flip of a cart running at fps frames a second.
void record_at_flip(int fps, int count, int first)
{
    pcart.video_frames_at_flip = 1;
    for (int i = 0; i < count; i++) {
        KeshBitmap *b = moving_frame(first + i, 7);
        record_video_frame(b, fps);
        kesh_destroy_bitmap(b);
    }
    pcart.video_frames_at_flip = 0;
}

// Every frame taken gets a delay: it shows from its recorded time, rounded
// to hundredths, to the next frame's, so that the delays add up to the
// recorded time; but 2 hundredths at least (viewers stretch a shorter
// delay to 10), so that frames taken faster than 50 a second play a little
// slow instead of being left out.
TEST_F(CaptureTest, EveryFrameGetsItsDelay)
{
    // Runs of frames, each at a rate (30 a second: the frame update's);
    // the last case mixes two rates in one recording.
    const struct {
        std::vector<std::pair<int, int>> runs;  // {frames, fps}
        std::vector<int> first;                 // the first delays, hundredths
        int total;                              // all the delays
        int seconds;                            // the "saved N second gif" figure
    } cases[] = {
        {{{479, 30}}, {3, 4, 3, 3, 4, 3}, 1597, 16},
        {{{45, 30}}, {3, 4, 3}, 150, 2},
        {{{34, 30}}, {3, 4, 3}, 113, 1},
        {{{3599, 30}}, {3, 4, 3}, 11997, 120},
        {{{479, 60}}, {2, 2, 2, 2, 2, 2}, 958, 10},
        {{{120, 60}}, {2, 2, 2}, 240, 2},
        {{{100, 15}}, {7, 6, 7, 7, 6, 7}, 667, 7},
        {{{90, 45}}, {2, 2, 3, 2, 2, 2, 3, 2, 2}, 200, 2},
        {{{70, 7}}, {14, 15, 14, 14, 14, 15, 14}, 1000, 10},
        {{{61, 25}}, {4, 4, 4}, 244, 2},
        {{{30, 30}, {60, 60}}, {3, 4, 3}, 100 + 120, 2},
    };
    pcart.gif_len = 120;
    for (const auto &c : cases) {
        std::string name;
        reset_video();
        for (auto [frames, fps] : c.runs) {
            if (fps == 30)
                record_moving(frames, 7);
            else
                record_at_flip(fps, frames, 0);
            name += std::to_string(frames) + " frames at " + std::to_string(fps) + " ";
        }
        SCOPED_TRACE(name);
        std::vector<int> delays = gif_frame_delays(video_clip_fps, video_clip_index);
        ASSERT_EQ((int)delays.size(), video_clip_index);
        EXPECT_EQ(std::vector<int>(delays.begin(), delays.begin() + (long)c.first.size()), c.first);
        int total = 0;
        for (int d : delays) {
            total += d;
            ASSERT_GE(d, 2);
        }
        EXPECT_EQ(total, c.total);
        EXPECT_EQ(get_current_gif_len(), c.seconds);
    }
}

TEST_F(CaptureTest, AWrittenGifHoldsEveryFrameWithItsDelay)
{
    // 100 frames at each flip of a 60 fps cart (1.67 s): all written, 2
    // hundredths each.
    record_at_flip(60, 100, 0);
    ASSERT_EQ(save_gif(1, 0), 0);
    std::string path = desktop + "/Game_0.gif";
    int error = 0;
    GifFileType *f = DGifOpenFileName(path.c_str(), &error);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(DGifSlurp(f), GIF_OK);
    ASSERT_EQ(f->ImageCount, 100);
    std::vector<uint8_t> shown(f->SavedImages[0].RasterBits,
                               f->SavedImages[0].RasterBits + 128 * 128);
    for (int i = 0; i < f->ImageCount; i++) {
        SCOPED_TRACE(i);
        GraphicsControlBlock gcb{};
        ASSERT_EQ(DGifSavedExtensionToGCB(f, i, &gcb), GIF_OK);
        EXPECT_EQ(gcb.DelayTime, 2);
        EXPECT_EQ(gcb.TransparentColor, 17);
        const uint8_t *raster = f->SavedImages[i].RasterBits;
        for (int p = 0; i > 0 && p < 128 * 128; p++)
            if (raster[p] != 17)
                shown[p] = raster[p];
        ASSERT_TRUE(std::equal(shown.begin(), shown.end(), video_clip[i]->pixels));
    }
    DGifCloseFile(f, &error);
    EXPECT_EQ(get_current_gif_len(), 2);
}

TEST_F(CaptureTest, AStaticScreenIsAllUnchangedAfterTheFirstFrame)
{
    record(3, [](int) { return 6; });
    ASSERT_EQ(save_gif(1, 1), 0);
    Gif g = read_gif(game_folder("Game") + "/Game_0.gif");
    ASSERT_EQ(g.rasters.size(), 3u);
    EXPECT_EQ(g.rasters[0], std::vector<uint8_t>(128 * 128, 6));
    EXPECT_EQ(g.rasters[1], std::vector<uint8_t>(128 * 128, 17));
    EXPECT_EQ(g.rasters[2], std::vector<uint8_t>(128 * 128, 17));
}

TEST_F(CaptureTest, TheStreamedFileEqualsGiflibsOwnWriter)
{
    const struct {
        int frames, square, scale;
    } cases[] = {{1, 7, 1}, {6, 9, 3}, {4, 140, 2}, {3, 17, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames of square " + std::to_string(c.square));
        reset();
        record_moving(c.frames, c.square);
        ASSERT_EQ(save_gif(c.scale, 0), 0);
        std::string streamed = read_file(desktop + "/Game_0.gif");
        std::string reference = reference_gif(*tmp / "reference.gif", c.scale);
        ASSERT_FALSE(reference.empty());
        EXPECT_EQ(streamed.size(), reference.size());
        EXPECT_TRUE(streamed == reference);
    }
}

TEST_F(CaptureTest, SavingTwiceWritesTwoEqualGifs)
{
    record_moving(8, 12);
    ASSERT_EQ(save_gif(2, 0), 0);
    ASSERT_EQ(save_gif(2, 0), 0);
    EXPECT_EQ(files_in(desktop), (std::vector<std::string>{"Game_0.gif", "Game_1.gif"}));
    EXPECT_EQ(read_file(desktop + "/Game_0.gif"), read_file(desktop + "/Game_1.gif"));
    EXPECT_EQ(video_clip_index, 8);
}

TEST_F(CaptureTest, GifMemoryStaysOneFrame)
{
    for (int frames : {2, 479}) {
        SCOPED_TRACE(frames);
        reset_video();
        record_moving(frames, 11);
        ASSERT_EQ(save_gif(8, 0), 0);
        EXPECT_LT(gif_malloc_high_water(), 1024u * 1024u + 4096u);
        EXPECT_GT(gif_malloc_high_water(), 0u);
    }
}

TEST_F(CaptureTest, AFullAllocationListFailsTheSave)
{
    record(2, [](int i) { return i; });
    std::vector<void *> held;
    while (void *p = gif_malloc(1))
        held.push_back(p);
    EXPECT_EQ(held.size(), 16384u);
    EXPECT_EQ(save_gif(1, 0), 1);
    EXPECT_TRUE(all_files().empty());
    // The save freed the list: it can be used again.
    EXPECT_NE(gif_malloc(1), nullptr);
    gif_free_all();
}

TEST_F(CaptureTest, AnUnwritableFolderFailsTheSaveAndLeavesNothing)
{
    record(2, [](int i) { return i; });
    std::snprintf(cconfig.desktop_path, sizeof cconfig.desktop_path, "%s",
                  (*tmp / "missing/deeper").c_str());
    EXPECT_EQ(save_gif(1, 0), 1);
    EXPECT_TRUE(all_files().empty());
}

// ---- run-length codes ----

TEST(RleCompress, RunsAreWrittenAsLengthAndByte)
{
    const struct {
        int run;
        std::vector<uint8_t> code;  // for a run of byte 0xAB
    } cases[] = {
        {1, {1, 0xAB}},
        {127, {127, 0xAB}},
        {128, {128, 0, 0xAB}},
        {255, {128, 127, 0xAB}},
        {256, {128, 128, 0xAB}},
        {383, {128, 255, 0xAB}},
        {384, {129, 0, 0xAB}},
        {32511, {254, 127, 0xAB}},
        {32512, {254, 127, 0xAB, 1, 0xAB}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.run);
        std::vector<uint8_t> data(c.run, 0xAB);
        KeshStream *out = kesh_create_buffer(16);
        EXPECT_EQ(rle_compress(data.data(), c.run, out), (int)c.code.size());
        EXPECT_EQ(std::vector<uint8_t>(out->data, out->data + out->size), c.code);
        // The length form reads back: n = 256 (first - 128) + second + 128.
        if (c.code[0] >= 128) {
            EXPECT_EQ(std::min(c.run, 32511), 256 * (c.code[0] - 128) + c.code[1] + 128);
        }
        kesh_destroy_buffer(out);
    }
    KeshStream *out = kesh_create_buffer(16);
    const uint8_t mixed[] = {1, 1, 2, 3, 3, 3};
    EXPECT_EQ(rle_compress(mixed, 6, out), 6);
    EXPECT_EQ(std::vector<uint8_t>(out->data, out->data + out->size),
              (std::vector<uint8_t>{2, 1, 1, 2, 3, 3}));
    kesh_destroy_buffer(out);
}

}  // namespace
