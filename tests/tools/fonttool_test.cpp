// fonttool pod: the system font pod the build made from its source, and
// the faults of small malformed sources, each reported at its line.
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/image.h"
#include "framework/pod.h"
#include "framework/pod_file.h"
#include "tests/support/command.h"
#include "tests/support/temp_folder.h"
#include "tools/fonttool/font_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Standard error is read as the output.
CommandRun run_fonttool(const std::string &args)
{
    // The 2>&1 merges the tool's standard error into the captured output.
    return run_command(program_words(FONTTOOL) + " " + args + " 2>&1");
}

// The system font source's lines before the header of code.
std::string real_source_before(int code)
{
    // For 0x80 the header is "glyph 0x80 ", so the result holds every line of glyphs 0x00 to 0x7F.
    // For 0x100, %02X prints "100", no line matches, and the whole file comes back.
    std::istringstream in(read_file(SYSTEM_FONT_SOURCE));
    char header[16];
    std::snprintf(header, sizeof header, "glyph 0x%02X ", code);
    std::string out;
    // rfind(header, 0) == 0 is a prefix test: copying stops at the first line that starts with the
    // header.
    for (std::string line; std::getline(in, line) && line.rfind(header, 0) != 0;)
        out += line + "\n";
    return out;
}

int lines_of(const std::string &text)
{
    // Counts newlines, which equals the number of lines because every text passed here ends in a
    // newline. A line appended afterwards is therefore line lines_of(text) + 1.
    return (int)std::count(text.begin(), text.end(), '\n');
}

const std::string blank0 = "glyph 0x00 NUL\n...\n...\n...\n...\n...\n";
const std::string one1 = "glyph 0x01 \xC2\xB9\n.#.\n##.\n.#.\n###\n...\n";

struct BadSource {
    const char *name;
    std::string text;
    // 0 means the message names the file with no line number, as for an empty source.
    int line;
    const char *message;
};

TEST(Fonttool, RefusesMalformedSourcesAtTheirLine)
{
    const std::string to80 = real_source_before(0x80);
    const std::string whole = real_source_before(0x100);
    const BadSource cases[] = {
        {"row before any header", "; font\n##.\n", 2, "a row before the first glyph header"},
        {"header without a label", "glyph 0x00\n", 1, "a header is"},
        {"header of lower-case hex", blank0 + "glyph 0x0a LF\n", 7, "a header is"},
        {"wrong label", "\n; c\nglyph 0x00 NIL\n", 3, "labelled \"NIL\", not \"NUL\""},
        {"missing code", "glyph 0x01 \xC2\xB9\n", 1, "glyph 0x00 is missing before 0x01"},
        {"duplicate code", blank0 + blank0, 7, "glyph 0x00 is given twice"},
        {"unordered code", blank0 + one1 + blank0, 13, "glyph 0x00 is out of order; 0x02"},
        {"row too wide", "glyph 0x00 NUL\n....\n", 2, "a row of 4 pixels; glyph 0x00 is 3 wide"},
        {"wide glyph of narrow rows", to80 + "glyph 0x80 \xE2\x96\x88\n###\n", lines_of(to80) + 2,
         "glyph 0x80 is 7 wide"},
        {"other character", "glyph 0x00 NUL\n.x.\n", 2, "'x' in a row"},
        {"too few rows", "glyph 0x00 NUL\n...\n...\n...\n...\n\n" + one1, 1,
         "glyph 0x00 has only 4 of its 5 rows"},
        {"too many rows", blank0 + "...\n", 7, "glyph 0x00 has more than 5 rows"},
        {"too few rows at the end", to80 + "glyph 0x80 \xE2\x96\x88\n#######\n", lines_of(to80) + 1,
         "glyph 0x80 has only 1 of its 5 rows"},
        {"ends early", blank0 + one1 + "; more to come\n", 13, "ends before glyph 0x02"},
        {"empty", "", 0, "ends before glyph 0x00"},
        {"a code after 0xFF", whole + blank0, lines_of(whole) + 1, "after the last code 0xFF"},
    };
    TempFolder tmp;
    std::string source = tmp / "font.txt", out = tmp / "out.pod";
    for (const BadSource &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write_file(source, c.text));
        // The output is filled with "old" first so the test can show that a refused source leaves
        // it untouched.
        ASSERT_TRUE(write_file(out, "old"));
        CommandRun run = run_fonttool("pod " + source + " " + out);
        EXPECT_EQ(run.status, 1);
        std::string where = source + ": ";
        if (c.line)
            where = source + ":" + std::to_string(c.line) + ": ";
        // rfind(where, 0) == 0 requires the output to begin with "path:line: ", or with "path: "
        // when c.line is 0.
        EXPECT_EQ(run.output.rfind(where, 0), 0u) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_EQ(read_file(out), "old");
    }
    std::string none = tmp / "none.txt";
    EXPECT_EQ(run_fonttool("pod " + none + " " + out).output, none + ": cannot read the file\n");
    // pod with no output path, and sheet with no arguments, both end with status 1.
    EXPECT_EQ(run_fonttool("pod " + source).status, 1);
    EXPECT_EQ(run_fonttool("sheet").status, 1);
}

// Every code's glyph as an 8-bit item of the source's size, lit 255 where
// the source has '#'; the blank codes blank; every chunk compressed.
TEST(Fonttool, BuiltSystemFontPod)
{
    // The source is parsed by the library itself, and the pod built from it is then compared with
    // it pixel by pixel.
    std::vector<FontSourceGlyph> glyphs;
    FontSourceError error;
    ASSERT_TRUE(read_font_source(SYSTEM_FONT_SOURCE, &glyphs, &error)) << error.message;
    KeshPod *pod = kesh_load_pod(SYSTEM_FONT_POD);
    ASSERT_NE(pod, nullptr);
    ASSERT_EQ(pod->count, 256);
    for (int c = 0; c < 256; c++) {
        SCOPED_TRACE(c);
        KeshBitmap *b = (KeshBitmap *)cpod_get_item(pod, c, KESH_ITEM_BITMAP);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->bits, 8);
        // Codes below 0x80 are 3 wide and the rest are 7 wide. The refusals test shows that 0x80
        // must be 7 wide.
        ASSERT_EQ(b->width, c < 0x80 ? 3 : 7);
        ASSERT_EQ(b->height, 5);
        // The five codes that have no '#' in the source.
        bool blank = c == 0 || c == 9 || c == 10 || c == 13 || c == 32;
        int lit = 0;
        for (int y = 0; y < 5; y++)
            for (int x = 0; x < b->width; x++) {
                int v = b->rows[y][x];
                EXPECT_EQ(v, glyphs[c].rows[y][x] == '#' ? 255 : 0) << x << "," << y;
                lit += v != 0;
            }
        // A glyph has no lit pixel exactly when its code is one of the blank ones.
        EXPECT_EQ(lit == 0, blank);
    }
    kesh_destroy_pod(pod);
    std::string bytes = read_file(SYSTEM_FONT_POD);
    size_t compressed = 0;
    // at++ moves the search one past each match, so every occurrence of the tag is counted. 256
    // means one compressed chunk per glyph. An upper-case "CBMP" would be a chunk stored raw, as
    // "CFIL" is in the data pod test.
    for (size_t at = 0; (at = bytes.find("cBMP", at)) != std::string::npos; at++)
        compressed++;
    EXPECT_EQ(compressed, 256u);
    EXPECT_EQ(bytes.find("CBMP"), std::string::npos);
}

// The sheet draws each lit pixel of glyphs 1-255 as one black square of
// the scale (labels, grid and boxes are other colours).
TEST(Fonttool, SheetShowsEveryLitPixel)
{
    KeshPod *pod = kesh_load_pod(SYSTEM_FONT_POD);
    ASSERT_NE(pod, nullptr);
    int lit = 0;
    // Glyph 0 is left out because the sheet shows glyphs 1 to 255.
    for (int c = 1; c < 256; c++) {
        const KeshBitmap *b = (const KeshBitmap *)cpod_get_item(pod, c, KESH_ITEM_BITMAP);
        ASSERT_NE(b, nullptr);
        lit += (int)std::count_if(b->pixels, b->pixels + b->width * b->height, [](uint8_t v) { return v != 0; });
    }
    kesh_destroy_pod(pod);
    TempFolder tmp;
    std::string png = tmp / "sheet.png";
    for (int scale : {1, 3}) {
        SCOPED_TRACE(scale);
        CommandRun run = run_fonttool("sheet " + std::string(SYSTEM_FONT_POD) + " " + png + " " +
                                      std::to_string(scale));
        ASSERT_EQ(run.status, 0) << run.output;
        KeshBitmap *sheet = kesh_load_png(png.c_str());
        ASSERT_NE(sheet, nullptr);
        const uint32_t *p = (const uint32_t *)sheet->pixels;
        // Each lit pixel becomes a scale x scale square of opaque black, so at scale 3 each one
        // counts 9 pixels.
        EXPECT_EQ(std::count(p, p + sheet->width * sheet->height, 0xFF000000u), scale * scale * lit);
        kesh_destroy_bitmap(sheet);
    }
    std::string none = tmp / "none.pod";
    EXPECT_EQ(run_fonttool("sheet " + none + " " + png).output, none + ": cannot read the font pod\n");
    // A scale of 0, a scale of 17, and a scale with trailing text are each refused with status 1.
    for (const char *scale : {"0", "17", "2x"})
        EXPECT_EQ(run_fonttool("sheet " + std::string(SYSTEM_FONT_POD) + " " + png + " " + scale).status, 1);
}

}  // namespace
