// The console font as readable text: one block per code 0x00-0xFF, in
// ascending order and each once, made of a header line "glyph 0xNN LABEL"
// (two upper-case hex digits) and exactly five rows of '#' (lit) and '.'
// (unlit), 3 characters wide for codes 0x00-0x7F and 7 for 0x80-0xFF.
// Blank lines and lines starting with ';' are ignored. LABEL is the code's
// escaped text form (capitals kept), or NUL, TAB, LF, CR and SPACE for the
// codes 0, 9, 10, 13 and 32, which show nothing.
#pragma once

#include <string>
#include <vector>

struct KeshPod;

struct FontSourceGlyph {
    int code;
    int line;  // of the header
    std::string label;
    std::vector<std::string> rows;  // five, top first
};

// The first fault of a source: its line (0 for the whole file) and what is
// wrong.
struct FontSourceError {
    int line = 0;
    std::string message;
};

// 3 for codes below 0x80, 7 from it.
int font_source_width(int code);
// The label a code's header carries.
std::string font_source_label(int code);
// Reads the 256 glyphs of a source text. False, with the first fault, when
// the text breaks any rule.
bool parse_font_source(const std::string &text, std::vector<FontSourceGlyph> *glyphs,
                       FontSourceError *error);
// The same over a file; a file that cannot be read is a fault of line 0.
bool read_font_source(const std::string &path, std::vector<FontSourceGlyph> *glyphs,
                      FontSourceError *error);

// The glyphs as a pod of 8-bit bitmaps, item c the glyph of code c (lit 255,
// unlit 0); null when memory runs out.
KeshPod *font_source_pod(const std::vector<FontSourceGlyph> &glyphs);
// The font pod's file as fonttool writes it (compressed chunks), into out;
// false, with the first fault, when the source breaks a rule.
bool font_source_pod_bytes(const std::string &path, std::string *out, FontSourceError *error);
