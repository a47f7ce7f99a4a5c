// The GIF recorder. Frames are kept as 128x128 bitmaps; all the work of a
// GIF (colour count, scaling, unchanged-pixel marking) happens at save time,
// and the file is streamed frame by frame so that memory stays one row.
#include "cart/gif.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <gif_lib.h>
#include <lz4.h>
#include <lz4hc.h>

#include "cart/capture.h"
#include "cart/state.h"
#include "console/state.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/image.h"
#include "framework/kesh.h"
#include "framework/mem.h"
#include "framework/platform/keys0.h"
#include "framework/platform/p_common.h"
#include "framework/platform/video.h"

KeshBitmap *video_clip[VIDEO_CLIP_SLOTS];
int video_clip_index;
uint8_t video_clip_fps[VIDEO_CLIP_SLOTS];
void (*video_frame_glitch)(KeshBitmap *frame) = nullptr;

namespace {

constexpr int GIF_BLOCKS_MAX = 16384;
constexpr int UNCHANGED = 17;  // the transparent index: the pixel is as in the frame before
constexpr int GIF_DELAY_MIN = 2;  // hundredths: viewers stretch a shorter delay to 10
// Recorded time is counted in ticks of 1/TICKS s: every frame rate that
// divides it (1-16, 18, 20, 24, 25, 30, 45, 50, 60...) adds no rounding.
constexpr int64_t TICKS = 3603600;

struct GifBlock {
    void *p;
    size_t size;
};
GifBlock gif_blocks[GIF_BLOCKS_MAX];
int gif_block_count;
size_t gif_block_total, gif_block_peak;

// The ring's slot count for the current gif_len; 0 when recording is off.
int clip_capacity()
{
    if (pcart.gif_len <= 0)
        return 0;
    return (int)std::min<int64_t>((int64_t)pcart.gif_len * 30, VIDEO_CLIP_SLOTS);
}

// Giflib's output through a stream (an atomic file: written to a temporary
// file that is renamed into place once complete).
int write_to_stream(GifFileType *gif, const GifByteType *bytes, int n)
{
    KeshStream *s = (KeshStream *)gif->UserData;
    return kesh_fwrite(bytes, 1, n, s);
}

int save_scale(int scale)
{
    if (scale <= 0)
        scale = pcart.gif_scale <= 0 ? 1 : pcart.gif_scale;
    return std::min(scale, 8);
}

// A copy of the kept frames (128x128 bytes each, oldest first) with their
// delays. The GIFs asked for while the ring does not change share one (a
// flood of requests in one frame copies it once).
struct RingCopy {
    int count = 0;
    std::vector<uint8_t> frames;
    std::vector<int> delays;  // hundredths of a second a frame

    const uint8_t *row(int k, int y) const { return &frames[((size_t)k * 128 + (size_t)y) * 128]; }
};

// Counts the changes of the ring, so that a copy knows whether it is current.
uint64_t ring_changes;
std::weak_ptr<const RingCopy> last_copy;
uint64_t last_copy_changes;

// A GIF's own copy of what it needs: the frames, the scale, the name and
// the palette.
struct GifJob {
    std::shared_ptr<const RingCopy> ring;
    int scale = 1;
    CaptureName name;
    KeshPalette palette{};
    bool has_palette = false;
};

// One GIF is written at a time: the writer's allocation list is shared.
std::mutex gif_writer;

// 18 when every kept pixel is one of the first 16 colours, else 256.
int colour_count(const GifJob &job)
{
    for (uint8_t p : job.ring->frames)
        if (p >= 16)
            return 256;
    return 18;
}

// One output row of frame k: each source pixel S wide, modulo the colour
// count, and UNCHANGED where it equals the frame before.
void scaled_row(const GifJob &job, int k, int y, int colours, uint8_t *row)
{
    const uint8_t *src = job.ring->row(k, y);
    const uint8_t *prev = k > 0 ? job.ring->row(k - 1, y) : nullptr;
    for (int x = 0; x < 128; x++) {
        int v = src[x] % colours;
        if (prev && src[x] == prev[x])
            v = UNCHANGED;
        std::memset(row + x * job.scale, v, (size_t)job.scale);
    }
}

// The frame's extension blocks: frame 0 loops for ever; every frame waits
// its delay with UNCHANGED transparent.
int put_extensions(GifFileType *gif, int k, const uint8_t *netscape, const uint8_t *loop,
                   const uint8_t *control)
{
    if (k == 0 && (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
                   EGifPutExtensionBlock(gif, 11, netscape) == GIF_ERROR ||
                   EGifPutExtensionBlock(gif, 3, loop) == GIF_ERROR ||
                   EGifPutExtensionTrailer(gif) == GIF_ERROR))
        return GIF_ERROR;
    return EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
}

// Writes every kept frame into an opened GIF; GIF_OK or GIF_ERROR.
int put_frames(GifFileType *gif, const GifJob &job, int colours, ColorMapObject *table)
{
    int scale = job.scale;
    int side = 128 * scale;
    uint8_t *row = (uint8_t *)gif_malloc((size_t)side);
    uint8_t *netscape = (uint8_t *)gif_malloc(11);
    uint8_t *loop = (uint8_t *)gif_malloc(3);
    uint8_t *control = (uint8_t *)gif_malloc(4);
    if (!row || !netscape || !loop || !control)
        return GIF_ERROR;
    std::memcpy(netscape, "NETSCAPE2.0", 11);
    loop[0] = 1;
    control[0] = 1;
    control[3] = UNCHANGED;
    if (EGifPutScreenDesc(gif, side, side, colours, 0, table) == GIF_ERROR)
        return GIF_ERROR;
    const std::vector<int> &delays = job.ring->delays;
    for (int k = 0; k < job.ring->count; k++) {
        control[1] = (uint8_t)(delays[k] & 0xFF);
        control[2] = (uint8_t)(delays[k] >> 8);
        // Giflib copies a local table and drops the copy unfreed when the next
        // image has none: it is freed here.
        GifFreeMapObject(gif->Image.ColorMap);
        gif->Image.ColorMap = nullptr;
        if (put_extensions(gif, k, netscape, loop, control) == GIF_ERROR ||
            EGifPutImageDesc(gif, 0, 0, side, side, false, k == 0 ? table : nullptr) == GIF_ERROR)
            return GIF_ERROR;
        for (int y = 0; y < 128; y++) {
            // The run is being ended: the file is given up.
            if (capture_abandoned())
                return GIF_ERROR;
            scaled_row(job, k, y, colours, row);
            for (int i = 0; i < scale; i++)
                if (EGifPutLine(gif, row, side) == GIF_ERROR)
                    return GIF_ERROR;
        }
    }
    return GIF_OK;
}

// The rate of the frame being taken: the frame update takes 30 a second
// whatever the cart's rate; at each flip, the cart's rate.
int frame_rate(int fps)
{
    if (!pcart.video_frames_at_flip || fps <= 0)
        return 30;
    return std::min(fps, 60);
}

// Ticks to hundredths of a second, rounded half up.
int64_t hundredths(int64_t ticks)
{
    return (ticks * 100 + TICKS / 2) / TICKS;
}

// The delays of a recording's frames in turn: each frame shows from its
// recorded start, rounded, to the next one's, and at least GIF_DELAY_MIN.
struct FrameClock {
    int64_t ticks = 0, start = 0;  // the recorded time so far; where the next frame starts

    int next(int fps)
    {
        ticks += TICKS / std::max(fps, 1);
        int64_t end = hundredths(ticks), delay = std::max<int64_t>(end - start, GIF_DELAY_MIN);
        start = end;
        return (int)delay;
    }
};

}  // namespace

std::vector<int> gif_frame_delays(const uint8_t *fps, int count)
{
    std::vector<int> delays((size_t)std::max(count, 0), 0);
    FrameClock clock;
    for (int k = 0; k < count; k++)
        delays[k] = clock.next(fps[k]);
    return delays;
}

void record_video_frame(KeshBitmap *frame, int fps)
{
    int capacity = clip_capacity();
    if (!capacity || !frame || frame->bits != 8 || frame->width < 128 || frame->height < 128)
        return;
    int last = capacity - 1;
    ring_changes++;
    // gif_len was lowered: the oldest frames go, and the next slot reuses one of theirs.
    if (video_clip_index > last) {
        int drop = video_clip_index - last;
        std::rotate(video_clip, video_clip + drop, video_clip + video_clip_index);
        std::rotate(video_clip_fps, video_clip_fps + drop, video_clip_fps + video_clip_index);
        video_clip_index = last;
    }
    // A slot's bitmap is made when the ring first reaches it: a recording
    // that never fills (or is never saved) costs only the frames it holds.
    KeshBitmap *&slot = video_clip[video_clip_index];
    if (!slot && !(slot = kesh_create_bitmap(128, 128, 8)))
        return;
    for (int y = 0; y < 128; y++)
        std::memcpy(slot->rows[y], frame->rows[y], 128);
    video_clip_fps[video_clip_index] = (uint8_t)frame_rate(fps);
    int now = kesh_get_time();
    if (video_frame_glitch && now < pstate.extpal_glitch_ms && now >= pstate.extpal_glitch_ms - 149)
        video_frame_glitch(slot);
    if (video_clip_index < last) {
        video_clip_index++;
        return;
    }
    // Full: the oldest bitmap becomes the spare slot for the next frame.
    KeshBitmap *oldest = video_clip[0];
    std::memmove(video_clip, video_clip + 1, sizeof video_clip[0] * (size_t)last);
    std::memmove(video_clip_fps, video_clip_fps + 1, (size_t)last);
    video_clip[last] = oldest;
}

int video_frames_at_flip()
{
    return pcart.video_frames_at_flip;
}

void set_video_frames_at_flip(int on)
{
    pcart.video_frames_at_flip = on ? 1 : 0;
}

void reset_video()
{
    ring_changes++;
    video_clip_index = 0;
    pcart.video_frames_at_flip = 0;
}

int get_current_gif_len()
{
    FrameClock clock;
    int64_t total = 0;
    for (int k = 0; k < video_clip_index; k++)
        total += clock.next(video_clip_fps[k]);
    return (int)((total + 50) / 100);
}

namespace {

// The ring as it is now: the last copy when nothing changed since.
std::shared_ptr<const RingCopy> copy_ring()
{
    std::shared_ptr<const RingCopy> last = last_copy.lock();
    if (last && last_copy_changes == ring_changes)
        return last;
    auto copy = std::make_shared<RingCopy>();
    copy->count = video_clip_index;
    copy->delays = gif_frame_delays(video_clip_fps, copy->count);
    copy->frames.resize((size_t)copy->count * 128 * 128);
    for (int k = 0; k < copy->count; k++)
        for (int y = 0; y < 128; y++)
            std::memcpy(&copy->frames[((size_t)k * 128 + (size_t)y) * 128], video_clip[k]->rows[y], 128);
    last_copy = copy;
    last_copy_changes = ring_changes;
    return copy;
}

// Takes the job from the ring (at least one frame kept).
void take_gif(int scale, int appdata, GifJob &job)
{
    job.name = capture_output_name("gif", appdata);
    job.scale = save_scale(scale);
    job.ring = copy_ring();
    job.has_palette = kesh_palette != nullptr;
    if (job.has_palette)
        job.palette = *kesh_palette;
}

// Writes the job's GIF: 0 written, 1 failed (no file is left behind).
int write_gif(const GifJob &job)
{
    std::lock_guard<std::mutex> hold(gif_writer);
    const char *path = job.name.path.c_str();
    KeshStream *file = capture_file_open(job.name);
    int error = D_GIF_ERR_OPEN_FAILED;
    GifFileType *gif = file ? EGifOpen(file, write_to_stream, &error) : nullptr;
    if (!gif) {
        kesh_debugf("** EGifOpenFileName error %d: %s\n", error, path);
        kesh_fclose(file);
        return 1;
    }
    kesh_debugf("saving gif to: %s\n", path);
    int colours = colour_count(job);
    int bits = GifBitSize(colours);
    GifColorType entries[256] = {};
    for (int i = 0; i < colours && job.has_palette; i++)
        entries[i] = {job.palette.rgb[i][0], job.palette.rgb[i][1], job.palette.rgb[i][2]};
    ColorMapObject *table = GifMakeMapObject(1 << bits, entries);
    gif_block_peak = gif_block_total;
    EGifSetGifVersion(gif, true);
    int result = table ? put_frames(gif, job, colours, table) : GIF_ERROR;
    if (EGifCloseFile(gif, &error) == GIF_ERROR)
        result = GIF_ERROR;
    GifFreeMapObject(table);
    gif_free_all();
    if (result == GIF_OK && !capture_claim_commit())
        result = GIF_ERROR;  // the run is being ended: the file is given up
    if (result == GIF_ERROR) {
        kesh_debug("** EGifSpew() GIF_ERROR\n");
        kesh_fclose(file);  // abandons the temporary file
        return 1;
    }
    return capture_file_close(file, job.name);
}

}  // namespace

int save_gif(int scale, int appdata)
{
    if (video_clip_index <= 0)
        return 9;
    try {
        GifJob job;
        take_gif(scale, appdata, job);
        return write_gif(job);
    } catch (const std::bad_alloc &) {
        return 1;
    }
}

int request_gif(int scale, int appdata, CaptureNotice notice)
{
    if (video_clip_index <= 0)
        return CAPTURE_NOTHING;
    // Checked before the copy of the ring is taken.
    int64_t side = 128 * save_scale(scale);
    if (capture_refused("video", side * side * video_clip_index))
        return CAPTURE_REFUSED;
    try {
        auto job = std::make_shared<GifJob>();
        take_gif(scale, appdata, *job);
        if (job->name.path.empty())
            return CAPTURE_FAILED;
        return capture_start("video", side * side * job->ring->count, job->name.path,
                             [job] { return write_gif(*job); }, std::move(notice));
    } catch (const std::bad_alloc &) {
        return CAPTURE_FAILED;
    }
}

void *gif_malloc(size_t size)
{
    if (gif_block_count >= GIF_BLOCKS_MAX)
        return nullptr;
    void *p = std::calloc(1, size ? size : 1);
    if (!p)
        return nullptr;
    gif_blocks[gif_block_count++] = {p, size};
    gif_block_total += size;
    gif_block_peak = std::max(gif_block_peak, gif_block_total);
    return p;
}

void gif_free_all()
{
    while (gif_block_count > 0)
        std::free(gif_blocks[--gif_block_count].p);
    gif_block_total = 0;
}

size_t gif_malloc_high_water()
{
    return gif_block_peak;
}

int rle_compress(const uint8_t *data, int length, KeshStream *out)
{
    constexpr int RUN_MAX = 32511;
    int added = 0;
    for (int i = 0; i < length;) {
        int n = 1;
        while (i + n < length && n < RUN_MAX && data[i + n] == data[i])
            n++;
        if (n < 128) {
            cbuffer_add_uint8(out, (uint8_t)n);
            added++;
        } else {
            cbuffer_add_uint8(out, (uint8_t)(((n + 128) >> 8) + 127));
            cbuffer_add_uint8(out, (uint8_t)((n - 128) & 0xFF));
            added += 2;
        }
        cbuffer_add_uint8(out, data[i]);
        added++;
        i += n;
    }
    return added;
}

int save_video()
{
    static int saved;
    if (saved)
        return 0;
    saved = 1;
    int failed = 0;
    for (int k = 0; k < video_clip_index; k++) {
        char name[64];
        std::snprintf(name, sizeof name, "vidout/frame%03d.tga", k);
        failed |= kesh_save_tga(name, video_clip[k]) != 0;
    }
    return failed;
}

namespace {

// LZ4 sizes of a block: HC (best) or the fast form.
int lz4_size(const uint8_t *data, int n, bool hc)
{
    int bound = LZ4_compressBound(n);
    char *out = (char *)std::malloc((size_t)bound);
    if (!out)
        return 0;
    int size = hc ? LZ4_compress_HC((const char *)data, out, n, bound, LZ4HC_CLEVEL_MAX)
                  : LZ4_compress_default((const char *)data, out, n, bound);
    std::free(out);
    return size;
}

}  // namespace

void record_stream()
{
    static uint8_t previous[128 * 128];
    KeshBitmap *screen = pstate.composed_screen;
    if (!screen || screen->bits != 8 || screen->width < 128 || screen->height < 128)
        return;
    uint8_t now[128 * 128], diff[128 * 128];
    for (int y = 0; y < 128; y++)
        std::memcpy(now + y * 128, screen->rows[y], 128);
    for (int i = 0; i < 128 * 128; i++)
        diff[i] = now[i] == previous[i] ? 0x4D : now[i];
    std::memcpy(previous, now, sizeof previous);
    KeshStream *rle = kesh_create_buffer(1024);
    if (!rle)
        return;
    int rle_size = rle_compress(now, sizeof now, rle);
    std::printf("lz4: %4d  ", lz4_size(now, sizeof now, true));
    std::printf("rle: %4d  ", rle_size);
    std::printf("r&l: %4d  ", lz4_size(rle->data, rle->size, false));
    std::printf("diff: %4d\n", lz4_size(diff, sizeof diff, true));
    kesh_destroy_buffer(rle);
}

void record_test_video()
{
    constexpr int FRAMES = 60;
    static uint8_t strip[128 * 128 * FRAMES];
    static int taken;
    KeshBitmap *page = kesh_back_page;
    if (!page || page->bits != 8 || page->width < 128 || page->height < 128)
        return;
    for (int y = 0; y < 128; y++)
        std::memcpy(strip + (taken * 128 + y) * 128, page->rows[y], 128);
    if (++taken < FRAMES)
        return;
    taken = 0;
    if (!kesh_get_key_state(SCANCODE_LSHIFT))
        return;
    static uint8_t rows[128 * 128 * FRAMES];
    for (int i = 0; i < 128 * FRAMES; i++)
        std::memcpy(rows + i * 128, strip + (i / FRAMES + 128 * (i % FRAMES)) * 128, 128);
    KeshStream *rle = kesh_create_buffer(4096);
    if (!rle)
        return;
    rle_compress(rows, sizeof rows, rle);
    std::printf("rle+lz4: %5d k/s\n", lz4_size(rle->data, rle->size, true) / 2048);
    kesh_destroy_buffer(rle);
}
