// The cartridge browser's data: labels made from cart files.
#pragma once

struct KeshBitmap;

// A new 128x128 8-bit label from a cart file: for a name holding ".png"
// (any case) the picture's label area in console colours, only when the
// picture is 160x205 (a PNG cart); for any other name the label of the text
// cart it holds. Null for an empty name, a file that gives none, or a cart
// without a label.
KeshBitmap *create_label_from_file(const char *path);
