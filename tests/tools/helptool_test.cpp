// The help page source: what the reader takes, and each rule it refuses
// with the file and line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/help_pages.h"
#include "tools/helptool/help_source.h"

namespace {

// A small page that keeps every rule, to be broken one line at a time.
const std::string GOOD = "# a comment\n"
                         "@topic cls clear\n"
                         "14|\xe2\x9f\xa8" "128\xe2\x9f\xa9 cls([c])\n"
                         "6|\n"
                         "6|clears the screen.\n"
                         "@draw pal\n";

TEST(HelpSource, ReadsTopicsStepsAndGlyphs)
{
    std::vector<HelpSourceTopic> topics;
    std::string error;
    ASSERT_TRUE(help_read_source(GOOD, "p.txt", topics, error)) << error;
    ASSERT_EQ(topics.size(), 1u);
    // The keys are the words after @topic.
    EXPECT_EQ(topics[0].keys, (std::vector<std::string>{"cls", "clear"}));
    // Four steps: three page lines and the @draw line.
    ASSERT_EQ(topics[0].steps.size(), 4u);
    // An escape holding the decimal number 128 becomes the single byte 0x80. The colour is the
    // number before '|'.
    EXPECT_EQ(topics[0].steps[0].text, "\x80 cls([c])");
    EXPECT_EQ(topics[0].steps[0].colour, 14);
    EXPECT_EQ(topics[0].steps[1].text, "");
    // A @draw line becomes a step that carries a diagram instead of text.
    EXPECT_EQ(topics[0].steps[3].diagram, HELP_DRAW_PAL);
    std::string table = help_write_table(topics);
    // The table writes byte 0x80 as the octal escape \200 inside a C string literal.
    EXPECT_NE(table.find("\"\\200 cls([c])\""), std::string::npos);
    EXPECT_NE(table.find("help_topic_count = 1;"), std::string::npos);
}

TEST(HelpSource, Refusals)
{
    const std::string header = "@topic x\n14|\xe2\x9f\xa8" "128\xe2\x9f\xa9 x()\n6|\n";
    const std::string glyph = "\xe2\x9f\xa8" "130\xe2\x9f\xa9";
    // Five escapes of code 130. In the width case they follow 25 plain characters, 30 characters
    // in all, which is under the 32-character limit, so only the pixel-width check can refuse that
    // line.
    const std::string glyph5 = glyph + glyph + glyph + glyph + glyph;
    // Each name is the length of the output: 18 lines after the 3 opening lines make 21 for one
    // page. The two-page case adds 8 lines to each opening.
    std::string eight, twenty_one;
    for (int i = 0; i < 8; i++)
        eight += "6|line\n";
    for (int i = 0; i < 18; i++)
        twenty_one += "6|line\n";
    struct Case {
        const char *name;
        std::string source;
        std::string error;
    } cases[] = {
        {"colour outside the five", header + "8|text\n", "p.txt:4: colour is not 6, 7, 12, 13 or 14"},
        {"colour missing", header + "|text\n", "p.txt:4: a page line is COLOUR|TEXT"},
        {"unknown diagram", header + "@draw tan\n", "p.txt:4: unknown diagram"},
        {"glyph below 128", header + "6|\xe2\x9f\xa8" "127\xe2\x9f\xa9\n", "p.txt:4: bad glyph escape"},
        {"glyph above 255", header + "6|\xe2\x9f\xa8" "256\xe2\x9f\xa9\n", "p.txt:4: bad glyph escape"},
        {"glyph not closed", header + "6|\xe2\x9f\xa8" "130\n", "p.txt:4: bad glyph escape"},
        {"glyph not a number", header + "6|\xe2\x9f\xa8" "x\xe2\x9f\xa9\n", "p.txt:4: bad glyph escape"},
        {"other UTF-8", header + "6|caf\xc3\xa9\n", "p.txt:4: bad glyph escape"},
        {"33 characters", header + "6|" + std::string(33, 'a') + "\n",
         "p.txt:4: line longer than 32 characters"},
        {"wider than 128 pixels", header + "6|" + std::string(16, 'a') + std::string(9, ' ') + glyph5 + "\n",
         "p.txt:4: line wider than 128 pixels"},
        {"header without glyph", "@topic x\n14|x()\n6|\n", "p.txt:1: the page does not open with its header"},
        {"header in colour 6", "@topic x\n6|\xe2\x9f\xa8" "128\xe2\x9f\xa9 x()\n6|\n",
         "p.txt:2: a header is not in colour 14"},
        {"category header in 14", "@topic gfx\n14|\xe2\x9f\xa8" "128\xe2\x9f\xa9 gfx\n6|\n",
         "p.txt:2: a category header is not in colour 6"},
        {"second header line changes colour", header.substr(0, header.size() - 3) + "6|   y()\n6|\n",
         "p.txt:3: a header line changes colour"},
        {"no blank after the header", "@topic x\n14|\xe2\x9f\xa8" "128\xe2\x9f\xa9 x()\n6|text\n",
         "p.txt:3: no blank line after the header"},
        {"input without its two lines", "@topic input\n6|\xe2\x9f\xa8" "128\xe2\x9f\xa9 input\n6|\n",
         "p.txt:1: the page does not open with its header"},
        {"keys with two spaces", "@topic a  b\n", "p.txt:1: keys are separated by single spaces"},
        {"a line before any topic", "6|x\n", "p.txt:1: a page line before the first topic"},
        {"21 lines of one page", header + twenty_one,
         "p.txt:1: the output of \"x\" is longer than 20 lines"},
        // Two pages of 10 lines each find "x": 21 lines with the closing one.
        {"21 lines over two pages", header + eight + "@topic y x\n14|\xe2\x9f\xa8" "128\xe2\x9f\xa9 y()\n6|\n" + eight,
         "p.txt:1: the output of \"x\" is longer than 20 lines"},
    };
    // Each case gets fresh topics and a fresh error string, so nothing carries over from the case
    // before.
    for (const Case &c : cases) {
        std::vector<HelpSourceTopic> topics;
        std::string error;
        EXPECT_FALSE(help_read_source(c.source, "p.txt", topics, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

} // namespace
