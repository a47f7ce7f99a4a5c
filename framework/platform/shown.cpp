// The picture the window shows, kept to leave out presents that would not
// change it.
#include "framework/platform/shown.h"

#include <cstring>
#include <vector>

int64_t kesh_presents;

namespace {

struct Shown {
    // Starts true, so the first check after start or after kesh_forget_shown always reports a
    // change.
    bool owed = true;  // nothing shown yet
    int width = 0, height = 0, bits = 0;
    std::vector<uint8_t> pixels;
    KeshPalette palette{};
    KeshShownExtras extras{};
};

Shown shown;

bool same_extras(const KeshShownExtras &a, const KeshShownExtras &b)
{
    return a.fps == b.fps && std::memcmp(a.dest, b.dest, sizeof a.dest) == 0;
}

}  // namespace

bool kesh_picture_changed(const KeshBitmap *page, const KeshPalette *palette,
                          const KeshShownExtras &extras)
{
    // The page's byte count, e.g. 320 x 200 at 8 bits is 64000 bytes.
    size_t n = (size_t)page->width * page->height * (page->bits / 8);
    // The palette matters only to an 8-bit page.
    bool eight = page->bits == 8;
    // The pixel memcmp is reached only after width, height and bits match, so the kept buffer then
    // holds exactly n bytes.
    bool same = !shown.owed && shown.width == page->width && shown.height == page->height &&
                shown.bits == page->bits && same_extras(shown.extras, extras) &&
                (!eight || std::memcmp(&shown.palette, palette, sizeof shown.palette) == 0) &&
                std::memcmp(shown.pixels.data(), page->pixels, n) == 0;
    if (same)
        return false;
    shown.owed = false;
    shown.width = page->width;
    shown.height = page->height;
    shown.bits = page->bits;
    shown.pixels.assign(page->pixels, page->pixels + n);
    if (eight)
        shown.palette = *palette;
    shown.extras = extras;
    return true;
}

void kesh_repaint_window()
{
    shown.owed = true;
}

void kesh_forget_shown()
{
    // Back to the starting state with owed set, so the next check reports a change.
    shown = Shown{};
}
