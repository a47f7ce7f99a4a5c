// Pictures of the online lists' pages.
#include "tests/support/list_page.h"

#include "framework/gfx.h"
#include "framework/image.h"

#include <cstring>
#include <zlib.h>

namespace {

void put(KeshBitmap *b, int x, int y, uint32_t argb)
{
    if (x >= 0 && y >= 0 && x < b->width && y < b->height)
        ((uint32_t *)b->rows[y])[x] = argb;
}

// A text row: one character per pixel in the green byte, then zeros.
void text_row(KeshBitmap *b, int x, int y, const std::string &text)
{
    for (int i = 0; i < 128; i++) {
        // Text past 128 characters is dropped and shorter text is padded with zero pixels; each
        // character code sits in the green byte.
        uint32_t c = i < (int)text.size() ? (uint8_t)text[i] : 0;
        put(b, x + i, y, 0xFF000000u | c << 8);
    }
}

void be32(std::string &out, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        out += (char)(v >> s & 255);
}

}  // namespace

bool write_list_page(const std::string &path, const std::vector<ListPageCell> &cells, int width,
                     int height)
{
    KeshBitmap *b = kesh_create_bitmap(width, height, 32);
    if (!b)
        return false;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            put(b, x, y, 0xFF000000u);
    // At most 32 cells, 8 to a row, each in a 128 by 136 slot: 128 picture rows, then text rows;
    // cell 9 starts at (128, 136).
    for (int e = 0; e < (int)cells.size() && e < 32; e++) {
        const ListPageCell &c = cells[e];
        int x0 = 128 * (e % 8), y0 = 136 * (e / 8);
        for (int y = 0; y < 128; y++)
            for (int x = 0; x < 128; x++)
                put(b, x0 + x, y0 + y, 0xFF000000u | (x < 8 && y < 8 ? c.mark : c.fill));
        // A non-empty numbers_text replaces the three numbers joined by spaces, e.g. 5, 12 and 3
        // give "5 12 3".
        std::string numbers = c.numbers_text.empty()
                                  ? std::to_string(c.number) + " " + std::to_string(c.post) + " " +
                                        std::to_string(c.catsub)
                                  : c.numbers_text;
        text_row(b, x0, y0 + 128, numbers);
        text_row(b, x0, y0 + 129, c.title);
        text_row(b, x0, y0 + 130, c.author);
        text_row(b, x0, y0 + 131, c.lid);
        text_row(b, x0, y0 + 132, c.mid);
    }
    // The bitmap is destroyed whether or not saving worked; a zero result counts as success.
    int failed = kesh_save_png(path.c_str(), b);
    kesh_destroy_bitmap(b);
    return failed == 0;
}

std::string png_header_only(uint32_t width, uint32_t height)
{
    // Only the PNG signature and an IHDR chunk follow, with no image data or end chunk.
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string chunk = "IHDR";
    be32(chunk, width);
    be32(chunk, height);
    // Bit depth 8, colour type 6 (RGBA), then zero compression, filter and interlace bytes, giving
    // the 13 data bytes.
    chunk += std::string("\x08\x06\x00\x00\x00", 5);
    be32(png, 13);
    png += chunk;
    // The CRC covers the chunk type and data but not the length, as PNG requires.
    be32(png, (uint32_t)crc32(0, (const Bytef *)chunk.data(), (uInt)chunk.size()));
    return png;
}
