// The help page source (assets/help/pages.txt) read and checked, and the
// topic table written as C++ source for the console library.
//
//   @topic KEY KEY ...   a topic and the words that find it
//   C|TEXT               TEXT in colour C (6, 7, 12, 13, 14); C| a blank line
//   @draw NAME           a diagram: cos, atan2, glyphs, pal, fillp
//   ⟨n⟩                  the single glyph n (128-255)
//   # ...                a comment
#pragma once

#include <string>
#include <vector>

struct HelpSourceStep {
    int colour;
    int diagram;       // HelpDiagram; HELP_TEXT for a line
    std::string text;  // glyphs as single bytes
    int line;          // in the source
};

struct HelpSourceTopic {
    std::vector<std::string> keys;
    std::vector<HelpSourceStep> steps;
    int line;
};

// Reads the source and checks every rule of the pages (colours, diagrams,
// glyph escapes, line sizes, headers, the 20 lines a word may print). On
// a fault: false, with "FILE:LINE: reason" in error.
bool help_read_source(const std::string &text, const std::string &file,
                      std::vector<HelpSourceTopic> &topics, std::string &error);
// The topic table as C++ source defining help_topics (runtime/help_pages.h).
std::string help_write_table(const std::vector<HelpSourceTopic> &topics);
// Pixels a line takes in the system font: 4 a character, 8 a glyph.
int help_line_width(const std::string &text);
