// fonttool sheet: a picture of a font pod as the console prints it.
#pragma once

#include <string>

// Draws every glyph of the font pod with the print engine, from the default
// font built from it, into the 8 x 8 cell (8 (c mod 16), 8 (c div 16)) of a
// 128 x 128 page, and writes the page as a 32-bit PNG scaled by scale:
// dark glyph pixels on light cells, each glyph's 3 x 5 or 7 x 5 box lightly
// shaded (glyph 0, the font header, left plain), a grid between the cells,
// hex labels on the rows and columns. Returns 0, or 1 after printing
// "FILE: message" when the pod cannot be read or the PNG written.
int make_font_sheet(const std::string &pod_path, const std::string &png_path, int scale);
