// Capture naming, screenshots and the label capture.
#include "cart/capture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cart/paths.h"
#include "cart/state.h"
#include "console/state.h"
#include "framework/gfx.h"
#include "framework/image.h"
#include "framework/kesh.h"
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

// The path of name in the chosen folder; "" when it does not fit there.
std::string in_capture_folder(const std::string &name, int appdata)
{
    char out[VOLETA_PATH_MAX];
    if (appdata) {
        if (prefix_with_file_output_path(name.c_str(), out))
            return "";
    } else {
        kesh_prefix_with_desktop_path(name.c_str(), out);
    }
    return out;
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

const char *get_output_filename(const char *extension, int appdata)
{
    std::string path;
    if (pcart.output_name[0]) {
        // Cleaned when it was set; cleaned again so nothing else can slip in.
        char fixed[sizeof pcart.output_name];
        std::snprintf(fixed, sizeof fixed, "%s", pcart.output_name);
        voleta_clean_capture_name(fixed);
        path = in_capture_folder(cut(fixed, CAPTURE_FIXED_NAME_MAX) + "." + extension, appdata);
    } else if (pcart.capture_timestamps) {
        KeshDateTime t;
        if (capture_clock)
            capture_clock(&t);
        else
            kesh_get_datetime(&t, 1);
        std::string name = cut(get_output_file_name_base(), CAPTURE_TIMESTAMP_BASE_MAX) + "_" +
                           digits(t.year, 4) + digits(t.month, 2) + digits(t.day, 2) + "_" +
                           digits(t.hour, 2) + digits(t.minute, 2) + digits(t.second, 2) + "." +
                           extension;
        path = in_capture_folder(name, appdata);
    } else {
        std::string base = cut(get_output_file_name_base(), CAPTURE_SEQUENTIAL_BASE_MAX) + "_";
        for (int n = 0;; n++) {
            path = in_capture_folder(base + std::to_string(n) + "." + extension, appdata);
            // A name a pending capture is to write is taken, as its file will be.
            if (path.empty() || (!kesh_file_exists(path.c_str()) && !capture_path_pending(path.c_str())))
                break;
        }
    }
    std::snprintf(output_path, sizeof output_path, "%s", path.c_str());
    return output_path;
}

namespace {

// A screenshot's own copy of what it needs: the frame with colour 0 made
// 16, its scale, the path and the palette.
struct ScreenshotJob {
    int width = 0, height = 0, scale = 1;
    std::vector<uint8_t> pixels;
    std::string path;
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
    job.path = get_output_filename("png", appdata);
    if (job.path.empty())
        return false;
    job.width = frame->width;
    job.height = frame->height;
    job.pixels.resize((size_t)frame->width * (size_t)frame->height);
    for (int y = 0; y < frame->height; y++) {
        uint8_t *row = &job.pixels[(size_t)y * (size_t)frame->width];
        std::memcpy(row, frame->rows[y], (size_t)frame->width);
        // Index 0 is written transparent: entry 16 holds the same colour, opaque.
        for (int x = 0; x < frame->width; x++)
            row[x] = row[x] ? row[x] : 16;
    }
    job.has_palette = kesh_palette != nullptr;
    if (job.has_palette)
        job.palette = *kesh_palette;
    return true;
}

// Each pixel a scale x scale block, written as the PNG; 0 when it is in place.
int write_screenshot(const ScreenshotJob &job)
{
    int s = job.scale;
    KeshBitmap *big = kesh_create_bitmap(job.width * s, job.height * s, 8);
    if (!big)
        return 1;
    for (int y = 0; y < big->height; y++) {
        const uint8_t *src = &job.pixels[(size_t)(y / s) * (size_t)job.width];
        uint8_t *row = big->rows[y];
        for (int x = 0; x < job.width; x++)
            std::memset(row + x * s, src[x], (size_t)s);
    }
    kesh_debugf("saving screenshot to: %s\n", job.path.c_str());
    int failed = kesh_save_png_with_palette(job.path.c_str(), big,
                                            job.has_palette ? &job.palette : nullptr);
    kesh_destroy_bitmap(big);
    return failed ? 1 : 0;
}

}  // namespace

int save_png_screenshot(KeshBitmap *frame, int scale, int appdata)
{
    ScreenshotJob job;
    if (!take_screenshot(frame, scale, appdata, job))
        return 1;
    return write_screenshot(job);
}

int request_png_screenshot(KeshBitmap *frame, int scale, int appdata, CaptureNotice notice)
{
    auto job = std::make_shared<ScreenshotJob>();
    if (!take_screenshot(frame, scale, appdata, *job))
        return CAPTURE_FAILED;
    int64_t pixels = (int64_t)job->width * job->height * job->scale * job->scale;
    return capture_start("screenshot", pixels, job->path,
                         [job] { return capture_abandoned() ? 1 : write_screenshot(*job); },
                         std::move(notice));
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
