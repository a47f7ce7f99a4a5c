// Palette sources: the text form in which the project keeps a palette.
//
// One line per entry, "INDEX RRGGBB [name]": a decimal index 0-255, six hex
// digits, and anything after them as a name. Blank lines and lines whose
// first mark is "//" are skipped. Entries not listed are black.
#pragma once

struct KeshPalette;

constexpr int KESH_PALETTE_UNREADABLE = 1;  // the file cannot be read
constexpr int KESH_PALETTE_BAD_LINE = 2;    // a line is not INDEX RRGGBB [name]
constexpr int KESH_PALETTE_TWICE = 3;       // an index is given a second time

// Reads a palette source into palette. 0, or one of the codes above with
// *line the number of the line at fault (0 when the file cannot be read).
int kesh_read_palette_source(const char *path, KeshPalette *palette, int *line);
