// Pictures of the online lists' pages for tests: 4 rows of 8 cells of
// 128x136, each a label over text rows whose characters sit in the green
// bytes (row 128 "number post catsub", then title, author, lid and mid).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ListPageCell {
    int number = 0, post = 0, catsub = 0;
    std::string title, author, lid, mid;
    // The label: filled with fill, its top-left 8x8 corner with mark
    // (0xRRGGBB).
    uint32_t fill = 0x000000, mark = 0xFFFFFF;
    // When not empty, row 128 holds this text instead of the numbers.
    std::string numbers_text;
};

// Writes a page of width x height (cells beyond the first 32, or outside the
// picture, are left out; missing cells are empty) as a PNG. False when the
// file cannot be written.
bool write_list_page(const std::string &path, const std::vector<ListPageCell> &cells,
                     int width = 1024, int height = 544);
// The bytes of a PNG whose header claims width x height, cut after its
// header chunk.
std::string png_header_only(uint32_t width, uint32_t height);
