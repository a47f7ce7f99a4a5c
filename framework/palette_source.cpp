// Palette sources.
#include "framework/palette_source.h"

#include "framework/gfx.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// A whole decimal number within 0..255.
bool parse_index(const std::string &text, int *index)
{
    // Nine digits at most keeps atoi within int range before the 255 test; leading zeros pass, so
    // "007" is index 7.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *index = std::atoi(text.c_str());
    return *index <= 255;
}

bool parse_colour(const std::string &text, unsigned long *rgb)
{
    // Exactly six hex digits are required, so a line with an index but no colour fails here.
    if (text.size() != 6 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    *rgb = std::strtoul(text.c_str(), nullptr, 16);
    return true;
}

}  // namespace

int kesh_read_palette_source(const char *path, KeshPalette *palette, int *line)
{
    *line = 0;
    // If the file cannot be opened, palette is left untouched; after the clear below, a later
    // error keeps the entries already read.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return KESH_PALETTE_UNREADABLE;
    std::memset(palette, 0, sizeof *palette);
    bool listed[256] = {};
    for (std::string text; std::getline(in, text);) {
        ++*line;
        std::istringstream words(text);
        std::string index_text, colour_text;
        // The comment test looks only at the first word's start, so "//x" is skipped as well.
        if (!(words >> index_text) || index_text.compare(0, 2, "//") == 0)
            continue;
        words >> colour_text;
        int index;
        unsigned long rgb;
        if (!parse_index(index_text, &index) || !parse_colour(colour_text, &rgb))
            return KESH_PALETTE_BAD_LINE;
        if (listed[index])
            return KESH_PALETTE_TWICE;
        listed[index] = true;
        // The colour is split high byte first: "ff8000" gives 255, 128, 0.
        palette->rgb[index][0] = (uint8_t)(rgb >> 16);
        palette->rgb[index][1] = (uint8_t)(rgb >> 8);
        palette->rgb[index][2] = (uint8_t)rgb;
    }
    if (in.bad())
        return KESH_PALETTE_UNREADABLE;
    *line = 0;
    return 0;
}
