// Capture naming, screenshots and the label capture.
#include "cart/capture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "cart/capture_names.h"
#include "cart/paths.h"
#include "cart/state.h"
#include "console/state.h"
#include "framework/gfx.h"
#include "framework/image.h"
#include "framework/kesh.h"
#include "framework/png_writer.h"
#include "framework/platform/p_common.h"
#include "framework/platform/video.h"
#include "record/disk.h"

void (*capture_clock)(KeshDateTime *out) = nullptr;

namespace {

char output_base[256];
char output_path[VOLETA_PATH_MAX];

// Two decimal digits of v (0..99), or four for a year.
std::string digits(int v, int width)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*d", width, v);
    return text;
}

std::string cut(const char *text, size_t max)
{
    return std::string(text, strnlen(text, max));
}

}  // namespace

void voleta_clean_capture_name(char *name)
{
    for (char *p = name; *p; p++) {
        char c = *p;
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == ' ' || c == '-' || c == '_';
        if (!keep)
            *p = ' ';
    }
}

const char *get_output_file_name_base()
{
    const char *title = file_output_title_source ? file_output_title_source() : nullptr;
    if (!title || !title[0])
        title = "VOLETA";
    std::snprintf(output_base, sizeof output_base, "%s", title);
    voleta_clean_capture_name(output_base);
    return output_base;
}

namespace {

// The name get_output_filename returns; may throw std::bad_alloc.
CaptureName output_name_for(const char *extension, int appdata)
{
    if (pcart.output_name[0]) {
        // Cleaned when it was set; cleaned again so nothing else can slip in.
        char fixed[sizeof pcart.output_name];
        std::snprintf(fixed, sizeof fixed, "%s", pcart.output_name);
        voleta_clean_capture_name(fixed);
        return {capture_folder_path(cut(fixed, CAPTURE_FIXED_NAME_MAX) + "." + extension, appdata)};
    }
    if (pcart.capture_timestamps) {
        KeshDateTime t;
        if (capture_clock)
            capture_clock(&t);
        else
            kesh_get_datetime(&t, 1);
        std::string name = cut(get_output_file_name_base(), CAPTURE_TIMESTAMP_BASE_MAX) + "_" +
                           digits(t.year, 4) + digits(t.month, 2) + digits(t.day, 2) + "_" +
                           digits(t.hour, 2) + digits(t.minute, 2) + digits(t.second, 2) + "." +
                           extension;
        return {capture_folder_path(name, appdata)};
    }
    return {capture_sequential_path(cut(get_output_file_name_base(), CAPTURE_SEQUENTIAL_BASE_MAX),
                                    extension, appdata),
            true};
}

}  // namespace

CaptureName capture_output_name(const char *extension, int appdata)
{
    try {
        return output_name_for(extension, appdata);
    } catch (const std::bad_alloc &) {
        return {};  // no name: the capture fails as one that has no folder
    }
}

const char *get_output_filename(const char *extension, int appdata)
{
    std::snprintf(output_path, sizeof output_path, "%s",
                  capture_output_name(extension, appdata).path.c_str());
    return output_path;
}

namespace {

// A frame as a screenshot writes it: colour 0 made 16 (index 0 is written
// transparent; entry 16 holds the same colour, opaque). The screenshots
// asked for while the frame does not change share one.
struct ShotFrame {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

std::weak_ptr<const ShotFrame> last_frame;

uint8_t shot_colour(uint8_t c)
{
    return c ? c : 16;
}

// True when frame is what shot holds.
bool same_frame(const ShotFrame &shot, const KeshBitmap *frame)
{
    if (shot.width != frame->width || shot.height != frame->height)
        return false;
    for (int y = 0; y < frame->height; y++) {
        const uint8_t *row = &shot.pixels[(size_t)y * (size_t)frame->width];
        for (int x = 0; x < frame->width; x++)
            if (row[x] != shot_colour(frame->rows[y][x]))
                return false;
    }
    return true;
}

std::shared_ptr<const ShotFrame> copy_frame(const KeshBitmap *frame)
{
    std::shared_ptr<const ShotFrame> last = last_frame.lock();
    if (last && same_frame(*last, frame))
        return last;
    auto copy = std::make_shared<ShotFrame>();
    copy->width = frame->width;
    copy->height = frame->height;
    copy->pixels.resize((size_t)frame->width * (size_t)frame->height);
    for (int y = 0; y < frame->height; y++) {
        uint8_t *row = &copy->pixels[(size_t)y * (size_t)frame->width];
        for (int x = 0; x < frame->width; x++)
            row[x] = shot_colour(frame->rows[y][x]);
    }
    last_frame = copy;
    return copy;
}

// A screenshot's own copy of what it needs: the frame, its scale, the name
// and the palette.
struct ScreenshotJob {
    std::shared_ptr<const ShotFrame> frame;
    int scale = 1;
    CaptureName name;
    KeshPalette palette{};
    bool has_palette = false;
};

// Takes the job from the frame; false when there is no 8-bit frame or no path.
bool take_screenshot(KeshBitmap *frame, int scale, int appdata, ScreenshotJob &job)
{
    if (!frame || frame->bits != 8)
        return false;
    if (scale <= 0)
        scale = pcart.screenshot_scale < 1 ? 1 : pcart.screenshot_scale;
    job.scale = std::min(scale, 32);
    job.name = capture_output_name("png", appdata);
    if (job.name.path.empty())
        return false;
    job.frame = copy_frame(frame);
    job.has_palette = kesh_palette != nullptr;
    if (job.has_palette)
        job.palette = *kesh_palette;
    return true;
}

// Each pixel a scale x scale block, written as the PNG a row at a time;
// 0 when it is in place. Once the exit abandons the pending captures it
// stops at the next row, and no file is left.
int write_screenshot(const ScreenshotJob &job)
{
    const ShotFrame &frame = *job.frame;
    int s = job.scale, width = frame.width * s;
    std::vector<uint8_t> row((size_t)width * 4);
    uint8_t colours[256][4];
    kesh_png_palette_rgba(job.has_palette ? &job.palette : nullptr, colours);
    kesh_debugf("saving screenshot to: %s\n", job.name.path.c_str());
    KeshPngWriter *png =
        kesh_png_begin_stream(capture_file_open(job.name), width, frame.height * s);
    if (!png)
        return 1;
    for (int y = 0; y < frame.height; y++) {
        const uint8_t *src = &frame.pixels[(size_t)y * (size_t)frame.width];
        uint8_t *out = row.data();
        for (int x = 0; x < frame.width; x++)
            for (int i = 0; i < s; i++, out += 4)
                std::memcpy(out, colours[src[x]], 4);
        for (int i = 0; i < s; i++) {
            if (capture_abandoned() || kesh_png_put_row(png, row.data())) {
                kesh_png_abandon(png);
                return 1;
            }
        }
    }
    if (!capture_claim_commit()) {
        kesh_png_abandon(png);
        return 1;
    }
    return capture_file_close(kesh_png_finish(png), job.name);
}

}  // namespace

int save_png_screenshot(KeshBitmap *frame, int scale, int appdata)
{
    try {
        ScreenshotJob job;
        if (!take_screenshot(frame, scale, appdata, job))
            return 1;
        return write_screenshot(job);
    } catch (const std::bad_alloc &) {
        return 1;
    }
}

int request_png_screenshot(KeshBitmap *frame, int scale, int appdata, CaptureNotice notice)
{
    try {
        auto job = std::make_shared<ScreenshotJob>();
        if (!take_screenshot(frame, scale, appdata, *job))
            return CAPTURE_FAILED;
        int64_t pixels = (int64_t)job->frame->width * job->frame->height * job->scale * job->scale;
        return capture_start("screenshot", pixels, job->name.path,
                             [job] { return write_screenshot(*job); }, std::move(notice));
    } catch (const std::bad_alloc &) {
        return CAPTURE_FAILED;
    }
}

int set_cart_label(KeshBitmap *)
{
    VoletaCart *cart = pitem[0].cart;
    if (!cart || !pstate.composed_screen)
        return 0;
    KeshBitmap *label = kesh_create_bitmap(128, 128, 8);
    if (!label)
        return 0;
    for (int y = 0; y < 128 && y < pstate.composed_screen->height; y++)
        std::memcpy(label->rows[y], pstate.composed_screen->rows[y],
                    std::min(128, pstate.composed_screen->width));
    kesh_destroy_bitmap(cart->label);
    cart->label = label;
    return 0;
}

void timer_start()
{
    kesh_timer_start();
}

int64_t timer_end()
{
    return kesh_timer_end();
}

void update_window_title()
{
}

void log_activity()
{
}

void flush_activity_log_buffer()
{
}

int load_splash_bmp()
{
    return 0;
}
