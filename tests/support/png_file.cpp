// PNG files read back by tests.
#include "tests/support/png_file.h"

#include <lodepng.h>

#include <cstdlib>

// On success the pixels are copied into rgba; on failure w and h go back to 0. The decoder's
// buffer is freed either way.
PngFile read_png_file(const std::string &path)
{
    PngFile png;
    unsigned char *pixels = nullptr;
    if (lodepng_decode32_file(&pixels, &png.w, &png.h, path.c_str()) == 0)
        png.rgba.assign(pixels, pixels + png.w * png.h * 4);
    else
        png.w = png.h = 0;
    std::free(pixels);
    return png;
}
