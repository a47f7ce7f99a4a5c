// The GIF writer: save_gif of 479 recorded frames (moving sprites over a
// still background) at scale 3, against giflib encoding the same frames
// already scaled and marked (EGifPutLine over prepared rasters) to a file
// in the same folder.
#include <gif_lib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/verdict.h"
#include "cart/gif.h"
#include "cart/state.h"
#include "console/state.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/platform/video.h"

namespace {

// SIDE is the scaled edge, 128 * 3 = 384. FRAMES is how many of the 600 recorded frames main
// requires the recorder to keep.
constexpr int FRAMES = 479, SCALE = 3, SIDE = 128 * SCALE, TARGET_PERCENT = 130;

// Frame i: diagonal bands of colours 0-15 with eight 8x8 sprites moving
// over them.
void draw_frame(KeshBitmap *b, int i)
{
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++)
            b->rows[y][x] = (uint8_t)(((x + y) / 12) % 16);
    for (int s = 0; s < 8; s++) {
        // Taking positions modulo 120 keeps each 8x8 sprite inside 128, at most 119 + 7 = 126.
        // E.g. sprite 1 in frame 5 sits at x (17 + 10) % 120 = 27, y (29 + 35) % 120 = 64.
        int x0 = (s * 17 + i * (s + 1)) % 120, y0 = (s * 29 + i * (8 - s)) % 120;
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++)
                b->rows[y0 + y][x0 + x] = (uint8_t)((s + x / 4 + y / 4) % 16);
    }
}

// The frames as the writer sends them: scaled, unchanged pixels 17.
std::vector<std::vector<uint8_t>> prepared_rasters()
{
    std::vector<std::vector<uint8_t>> rasters;
    for (int k = 0; k < video_clip_index; k++) {
        std::vector<uint8_t> r((size_t)SIDE * SIDE);
        for (int y = 0; y < SIDE; y++)
            for (int x = 0; x < SIDE; x++) {
                // Integer division scales by nearest neighbour: raster pixel (y, x) takes clip
                // pixel (y / 3, x / 3).
                int v = video_clip[k]->rows[y / SCALE][x / SCALE];
                // From the second frame on, a pixel equal to the one before becomes 17, the index
                // the graphics control block names as transparent. The first frame stays fully
                // literal.
                bool same = k > 0 && v == video_clip[k - 1]->rows[y / SCALE][x / SCALE];
                r[(size_t)y * SIDE + x] = (uint8_t)(same ? 17 : v);
            }
        rasters.push_back(std::move(r));
    }
    return rasters;
}

// Giflib alone: the same stream of blocks over the prepared rasters.
bool giflib_alone(const std::string &path, const std::vector<std::vector<uint8_t>> &rasters)
{
    int error = 0;
    GifFileType *gif = EGifOpenFileName(path.c_str(), false, &error);
    if (!gif)
        return false;
    // The table is 32 entries because GIF colour maps come in powers of two. Only 18 entries are
    // filled; the rest stay zero.
    GifColorType entries[32] = {};
    for (int i = 0; i < 18; i++)
        entries[i] = {kesh_palette->rgb[i][0], kesh_palette->rgb[i][1], kesh_palette->rgb[i][2]};
    ColorMapObject *table = GifMakeMapObject(32, entries);
    // Sub-block 1 with a loop count of 0, which the GIF format reads as loop forever.
    static const GifByteType loop[3] = {1, 0, 0};
    std::vector<int> delays = gif_frame_delays(video_clip_fps, video_clip_index);
    // Selects GIF89, the version that carries the extension blocks written below.
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, SIDE, SIDE, 18, 0, table) == GIF_OK;
    for (size_t k = 0; ok && k < rasters.size(); k++) {
        // The looping application extension is written once, ahead of the first image.
        if (k == 0)
            ok = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
                 EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK &&
                 EGifPutExtensionBlock(gif, 3, loop) == GIF_OK &&
                 EGifPutExtensionTrailer(gif) == GIF_OK;
        // Drops any map held from the previous image descriptor before the next one is written.
        GifFreeMapObject(gif->Image.ColorMap);
        gif->Image.ColorMap = nullptr;
        // Flag 1 marks a transparent index, given as 17. The frame's delay follows, low byte then
        // high.
        const GifByteType control[4] = {1, (GifByteType)delays[k], (GifByteType)(delays[k] >> 8),
                                        17};
        ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK &&
             EGifPutImageDesc(gif, 0, 0, SIDE, SIDE, false, k == 0 ? table : nullptr) == GIF_OK;
        std::vector<uint8_t> row(SIDE);
        for (int y = 0; ok && y < SIDE; y++) {
            std::memcpy(row.data(), rasters[k].data() + (size_t)y * SIDE, SIDE);
            ok = EGifPutLine(gif, row.data(), SIDE) == GIF_OK;
        }
    }
    // The file is closed even after a failure, and the result holds only if both writing and
    // closing succeeded.
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    GifFreeMapObject(table);
    return ok;
}

}  // namespace

int main()
{
    char folder[] = "/tmp/capture_bench_XXXXXX";
    if (!mkdtemp(folder)) {
        std::printf("capture bench: no temporary folder\n");
        return 1;
    }
    // save_gif then writes folder/bench.gif, the path that is compared against the yardstick file.
    std::snprintf(cconfig.desktop_path, sizeof cconfig.desktop_path, "%s", folder);
    std::snprintf(pcart.output_name, sizeof pcart.output_name, "bench");
    pcart.gif_len = 16;
    KeshBitmap *frame = kesh_create_bitmap(128, 128, 8);
    for (int i = 0; i < 600; i++) {
        draw_frame(frame, i);
        record_video_frame(frame, 30);
    }
    kesh_destroy_bitmap(frame);
    if (video_clip_index != FRAMES) {
        std::printf("capture bench: %d frames kept\n", video_clip_index);
        return 1;
    }
    std::vector<std::vector<uint8_t>> rasters = prepared_rasters();
    std::string yard_path = std::string(folder) + "/yardstick.gif", ours_path = std::string(folder) + "/bench.gif";
    bool ok = true;
    // One call per round over five rounds. ok accumulates, so a single failed write in any round
    // fails the run.
    BenchBest best = bench_best_seconds(
        5, 1, [&] { ok = save_gif(SCALE, 0) == 0 && ok; },
        [&] { ok = giflib_alone(yard_path, rasters) && ok; });
    std::string a, b;
    {
        KeshStream *s = kesh_load_file(yard_path.c_str());
        KeshStream *t = kesh_load_file(ours_path.c_str());
        // Both files are read only when both load; otherwise a stays empty and the check below
        // fails.
        if (s && t)
            a.assign((char *)s->data, s->size), b.assign((char *)t->data, t->size);
        kesh_fclose(s);
        kesh_fclose(t);
    }
    std::remove(yard_path.c_str());
    std::remove(ours_path.c_str());
    rmdir(folder);
    // The timing counts only when both writers produced byte-identical, non-empty files.
    if (!ok || a.empty() || a != b) {
        std::printf("capture bench: the two files differ or were not written\n");
        return 1;
    }
    BenchVerdicts verdicts;
    std::printf("save_gif 479 frames x3 %8.1f ms   giflib over prepared rasters %8.1f ms   "
                "ratio %5.2f (target <= %.1f) %s\n",
                best.ours * 1e3, best.yardstick * 1e3, best.ratio(), TARGET_PERCENT / 100.0,
                verdicts.at_most(best.ratio(), TARGET_PERCENT / 100.0));
    return verdicts.status();
}
