// Glyph escaping: console text holds one byte per glyph (1-255, ended by 0);
// text files, printh output and the clipboard hold the same text as UTF-8, each
// special glyph written as its own character. The mapping is a file format:
// text carts written by one build read back into the same bytes in another.
#pragma once

// Writes the UTF-8 form of a glyph string, capital letters kept as ASCII.
// With out null the result is a new kesh_malloc block of 7n + 1 bytes (n the
// text's length) that the caller frees with kesh_free; a caller's out must be
// as large. Returns out, or null when the block cannot be had.
char *convert_glyphs_to_escaped(const char *text, char *out);

// As above; with capitals 0, codes 65-90 become the mathematical small letters
// U+1D622 onward instead of themselves.
char *convert_glyphs_to_escaped_ex(const char *text, char *out, int capitals);

// Reads a UTF-8 string back into glyph bytes, capital letters kept. With out
// null the result is a new kesh_malloc block of n + 1 bytes; a caller's out
// must be as large. Returns out, or null when the block cannot be had.
char *convert_escaped_to_glyphs(const char *text, char *out);

// As above; with capitals 0, plain capital letters become small letters (the
// U+1D622 letters still give capitals).
char *convert_escaped_to_glyphs_ex(const char *text, char *out, int capitals);
