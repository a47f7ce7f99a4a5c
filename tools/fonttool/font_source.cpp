// The console font's text source.
#include "tools/fonttool/font_source.h"

#include "framework/disk.h"
#include "framework/escape.h"
#include "framework/gfx.h"
#include "framework/kesh.h"
#include "framework/mem.h"
#include "framework/pod.h"
#include "framework/pod_file.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// Gives "0x" and at least two upper-case hex digits, so 10 becomes "0x0A" and 255 becomes "0xFF",
// which is the form headers use.
std::string hex(int code)
{
    char s[16];   // room for any int
    std::snprintf(s, sizeof s, "0x%02X", code);
    return s;
}

// Only 0-9 and upper-case A-F count, so a header such as "glyph 0x4a J" is rejected.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The code of a header "glyph 0xNN LABEL", with the label; -1 when the line
// is no such header.
int parse_header(const std::string &s, std::string *label)
{
    // Twelve characters is the shortest header with a one-character label: "glyph 0x41 A" has
    // digits at 8 and 9, a space at 10, and gives 4*16+1 = 65.
    if (s.size() < 12 || s.compare(0, 8, "glyph 0x") != 0 || s[10] != ' ')
        return -1;
    int hi = hex_digit(s[8]), lo = hex_digit(s[9]);
    if (hi < 0 || lo < 0)
        return -1;
    *label = s.substr(11);
    return hi * 16 + lo;
}

// Returns false so that each caller can report and stop in one return.
bool fail(FontSourceError *error, int line, const std::string &message)
{
    *error = {line, message};
    return false;
}

// A glyph that has all its rows, or the fault of the one before the next.
bool complete(const std::vector<FontSourceGlyph> &glyphs, FontSourceError *error)
{
    // Called before each header and at the end of the text, so a glyph short of rows is reported
    // at its own header's line.
    if (glyphs.empty() || glyphs.back().rows.size() == 5)
        return true;
    const FontSourceGlyph &g = glyphs.back();
    return fail(error, g.line,
                "glyph " + hex(g.code) + " has only " + std::to_string(g.rows.size()) +
                    " of its 5 rows");
}

}  // namespace

int font_source_width(int code)
{
    return code < 0x80 ? 3 : 7;
}

std::string font_source_label(int code)
{
    switch (code) {
    case 0: return "NUL";
    case 9: return "TAB";
    case 10: return "LF";
    case 13: return "CR";
    case 32: return "SPACE";
    }
    char glyph[2] = {(char)code, 0};
    char escaped[8];
    return convert_glyphs_to_escaped(glyph, escaped);
}

bool parse_font_source(const std::string &text, std::vector<FontSourceGlyph> *glyphs,
                       FontSourceError *error)
{
    glyphs->clear();
    std::istringstream in(text);
    int line = 0;
    // Counts every line, skipped ones included, so faults carry the file's own line numbers.
    for (std::string s; std::getline(in, s);) {
        line++;
        if (s.empty() || s[0] == ';')
            continue;
        // Any line starting "glyph " is taken as a header, and a malformed one fails in
        // parse_header instead of being read as a row.
        if (s.compare(0, 6, "glyph ") == 0) {
            if (!complete(*glyphs, error))
                return false;
            std::string label;
            int code = parse_header(s, &label);
            if (code < 0)
                return fail(error, line, "a header is \"glyph 0xNN LABEL\", NN two hex digits 0-9 A-F");
            // Glyphs must arrive as 0, 1, 2 and so on, so the count so far is the only code
            // allowed next and each glyph's index equals its code.
            int expected = (int)glyphs->size();
            if (expected == 256)
                return fail(error, line, "glyph " + hex(code) + " after the last code 0xFF");
            // Checked before the general out-of-order case: with 0x41 read and 0x42 expected, a
            // second 0x41 is reported as given twice.
            if (code == expected - 1)
                return fail(error, line, "glyph " + hex(code) + " is given twice");
            if (code < expected)
                return fail(error, line,
                            "glyph " + hex(code) + " is out of order; " + hex(expected) + " comes next");
            if (code > expected)
                return fail(error, line,
                            "glyph " + hex(expected) + " is missing before " + hex(code));
            if (label != font_source_label(code))
                return fail(error, line,
                            "glyph " + hex(code) + " is labelled \"" + label + "\", not \"" +
                                font_source_label(code) + "\"");
            glyphs->push_back({code, line, label, {}});
            continue;
        }
        if (glyphs->empty())
            return fail(error, line, "a row before the first glyph header");
        FontSourceGlyph &g = glyphs->back();
        // Checked before the row's contents, so a sixth row is reported as extra even when its
        // characters are also wrong.
        if (g.rows.size() == 5)
            return fail(error, line, "glyph " + hex(g.code) + " has more than 5 rows");
        size_t bad = s.find_first_not_of("#.");
        if (bad != std::string::npos)
            return fail(error, line,
                        std::string("'") + s[bad] + "' in a row; rows hold '#' and '.' only");
        // Code 0x41 needs rows of 3 characters and 0x80 needs rows of 7.
        int width = font_source_width(g.code);
        if ((int)s.size() != width)
            return fail(error, line,
                        "a row of " + std::to_string(s.size()) + " pixels; glyph " + hex(g.code) +
                            " is " + std::to_string(width) + " wide");
        g.rows.push_back(s);
    }
    if (!complete(*glyphs, error))
        return false;
    // A text whose last glyph is complete can still stop early; here line is the text's last line.
    if (glyphs->size() != 256)
        return fail(error, line,
                    "the source ends before glyph " + hex((int)glyphs->size()) +
                        "; every code 0x00-0xFF needs a glyph");
    return true;
}

bool read_font_source(const std::string &path, std::vector<FontSourceGlyph> *glyphs,
                      FontSourceError *error)
{
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof())
        return fail(error, 0, "cannot read the file");
    return parse_font_source(text, glyphs, error);
}

KeshPod *font_source_pod(const std::vector<FontSourceGlyph> &glyphs)
{
    // The glyphs come from a successful parse, in code order, so the items are added in that order
    // and item c holds code c.
    KeshPod *pod = kesh_create_pod((int)glyphs.size());
    if (!pod)
        return nullptr;
    for (const FontSourceGlyph &g : glyphs) {
        int width = font_source_width(g.code);
        KeshBitmap *b = kesh_create_bitmap(width, 5, 8);
        // When either step fails, the glyph's bitmap and the whole pod built so far are destroyed,
        // and the caller gets null.
        if (!b || cpod_add_item(pod, KESH_ITEM_BITMAP, b) < 0) {
            kesh_destroy_bitmap(b);
            kesh_destroy_pod(pod);
            return nullptr;
        }
        // Rows are filled in after the bitmap has been added to the pod, writing into the same
        // bitmap through b.
        for (int y = 0; y < 5; y++)
            for (int x = 0; x < width; x++)
                b->rows[y][x] = g.rows[y][x] == '#' ? 255 : 0;
    }
    return pod;
}

bool font_source_pod_bytes(const std::string &path, std::string *out, FontSourceError *error)
{
    std::vector<FontSourceGlyph> glyphs;
    if (!read_font_source(path, &glyphs, error))
        return false;
    KeshPod *pod = font_source_pod(glyphs);
    KeshStream *s = pod ? kesh_create_buffer(0) : nullptr;
    // The compression setting is forced on only for this save and then put back, so the shared
    // configuration is left as it was.
    int saved = cconfig.compress_pod_chunks;
    cconfig.compress_pod_chunks = 1;
    bool ok = s && kesh_save_pod_file(path.c_str(), pod, s) == 0;
    cconfig.compress_pod_chunks = saved;
    if (ok)
        out->assign((const char *)s->data, (size_t)s->size);
    if (s)
        kesh_fclose(s);
    kesh_destroy_pod(pod);
    if (!ok)
        *error = {0, "out of memory"};
    return ok;
}
