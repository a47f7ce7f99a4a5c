// Helpers of the exporter tests: the console's lines, a palette and a
// sprite sheet that tell pixels apart, folders and zip archives read back.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "framework/gfx.h"

struct VoletaCart;

// The console's lines (text and colour) while it lives.
class PrintedLines {
public:
    PrintedLines();
    ~PrintedLines();
    std::vector<std::pair<std::string, int>> lines;
    // The texts alone.
    std::vector<std::string> texts() const;
    bool has(const std::string &text, int colour = 6) const;
};

// Entry i: red 10 i, green 100 + i, blue 200 - i.
const KeshPalette &test_palette();
// The 32-bit colour of palette entry v, opaque.
uint32_t opaque_colour(int v);
// A cart whose sprite k is filled with colour 1 + k % 15 but for its
// top-left pixel, colour 0.
VoletaCart *sheet_cart();
// A 128x128 32-bit bitmap of zeros.
KeshBitmap *blank_icon();

// Every file and folder under root, by path relative to it: a file's
// bytes, or "/" for a folder.
std::map<std::string, std::string> folder_contents(const std::string &root);
// The host mode bits (07777) of a path; -1 when it does not exist.
int file_mode(const std::string &path);

struct ZipEntry {
    uint8_t opsys = 0;
    uint32_t attributes = 0;
    int method = -1;
    std::string bytes;
};
// An archive's entries by name, read with libzip; empty when it does not
// open.
std::map<std::string, ZipEntry> read_zip(const std::string &path);
