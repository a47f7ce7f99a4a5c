// Reading and checking the help page source; writing the topic table.
#include "tools/helptool/help_source.h"

#include <cstdio>
#include <cstring>

#include "runtime/help_pages.h"

namespace {

constexpr int MAX_CHARS = 32;
constexpr int MAX_WIDTH = 128;
// Lines a word may print from the top of a cleared screen, the closing
// blank line included, before its first line scrolls away.
constexpr int MAX_OUTPUT_LINES = 20;

const char *const DIAGRAM_NAMES[] = {"", "cos", "atan2", "glyphs", "pal", "fillp"};

// Category pages have their headers in colour 6.
const char *const CATEGORY_KEYS[] = {"audio", "data", "help", "math", "system", "gfx", "input"};

// Lines some pages print before their header: two and a blank for input,
// and the rule above _init.
int lead_lines(const HelpSourceTopic &t)
{
    if (t.keys[0] == "input")
        return 3;
    if (t.keys[0] == "_init")
        return 1;
    return 0;
}

bool is_category(const HelpSourceTopic &t)
{
    for (const char *k : CATEGORY_KEYS)
        if (t.keys[0] == k)
            return true;
    return false;
}

// The line count a topic prints (its text steps).
int printed_lines(const HelpSourceTopic &t)
{
    int n = 0;
    for (const HelpSourceStep &s : t.steps)
        n += s.diagram == HELP_TEXT;
    return n;
}

struct Reader {
    const std::string &file;
    std::string &error;
    bool fail(int line, const char *reason)
    {
        error = file + ":" + std::to_string(line) + ": " + reason;
        return false;
    }
};

const char OPEN[] = "\xe2\x9f\xa8";   // ⟨
const char CLOSE[] = "\xe2\x9f\xa9";  // ⟩

// Turns the glyph escapes of src into bytes; refuses other non-ASCII and
// control characters.
bool unescape(const std::string &src, std::string &out, Reader &r, int line)
{
    out.clear();
    for (size_t i = 0; i < src.size();) {
        unsigned char c = (unsigned char)src[i];
        if (src.compare(i, 3, OPEN) == 0) {
            size_t end = src.find(CLOSE, i + 3);
            std::string digits = end == std::string::npos ? "" : src.substr(i + 3, end - i - 3);
            if (digits.empty() || digits.size() > 3 ||
                digits.find_first_not_of("0123456789") != std::string::npos)
                return r.fail(line, "bad glyph escape");
            int n = std::stoi(digits);
            if (n < 128 || n > 255)
                return r.fail(line, "bad glyph escape");
            out += (char)n;
            i = end + 3;
            continue;
        }
        if (c < 32 || c >= 127)
            return r.fail(line, c >= 127 ? "bad glyph escape" : "control character");
        out += (char)c;
        i++;
    }
    return true;
}

bool check_header(const HelpSourceTopic &t, Reader &r)
{
    size_t i = (size_t)lead_lines(t);
    int colour = is_category(t) ? 6 : 14;
    if (t.steps.size() <= i || t.steps[i].diagram != HELP_TEXT ||
        t.steps[i].text.compare(0, 2, "\x80 ") != 0 || t.steps[i].text.size() < 3)
        return r.fail(t.line, "the page does not open with its header");
    if (t.steps[i].colour != colour)
        return r.fail(t.steps[i].line, is_category(t) ? "a category header is not in colour 6"
                                                      : "a header is not in colour 14");
    i++;
    while (i < t.steps.size() && t.steps[i].diagram == HELP_TEXT &&
           t.steps[i].text.compare(0, 3, "   ") == 0) {
        if (t.steps[i].colour != colour)
            return r.fail(t.steps[i].line, "a header line changes colour");
        i++;
    }
    if (i >= t.steps.size() || t.steps[i].diagram != HELP_TEXT || !t.steps[i].text.empty())
        return r.fail(i < t.steps.size() ? t.steps[i].line : t.line,
                      "no blank line after the header");
    return true;
}

// Every key's whole output (each page it finds, the closing blank line)
// must fit; so must a single glyph's, which finds the glyphs page.
bool check_output_lines(const std::vector<HelpSourceTopic> &topics, Reader &r)
{
    for (const HelpSourceTopic &t : topics)
        for (const std::string &key : t.keys) {
            int n = 1;
            for (const HelpSourceTopic &u : topics)
                for (const std::string &k : u.keys)
                    if (k == key) {
                        n += printed_lines(u);
                        break;
                    }
            if (n > MAX_OUTPUT_LINES)
                return r.fail(t.line, ("the output of \"" + key + "\" is longer than 20 lines").c_str());
        }
    for (const HelpSourceTopic &t : topics)
        if (t.keys[0] == "glyphs" && printed_lines(t) + 1 > MAX_OUTPUT_LINES)
            return r.fail(t.line, "the output of a glyph is longer than 20 lines");
    return true;
}

} // namespace

int help_line_width(const std::string &text)
{
    int w = 0;
    for (unsigned char c : text)
        w += c >= 128 ? 8 : 4;
    return w;
}

bool help_read_source(const std::string &text, const std::string &file,
                      std::vector<HelpSourceTopic> &topics, std::string &error)
{
    Reader r{file, error};
    topics.clear();
    int line = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string s = text.substr(pos, end - pos);
        pos = end + 1;
        line++;
        if (!s.empty() && s.back() == '\r')
            s.pop_back();
        if (s.empty() || s[0] == '#')
            continue;
        if (s.compare(0, 7, "@topic ") == 0) {
            HelpSourceTopic t;
            t.line = line;
            size_t p = 7;
            while (p <= s.size()) {
                size_t q = s.find(' ', p);
                if (q == std::string::npos)
                    q = s.size();
                if (q == p)
                    return r.fail(line, "keys are separated by single spaces");
                t.keys.push_back(s.substr(p, q - p));
                p = q + 1;
            }
            topics.push_back(t);
            continue;
        }
        if (topics.empty())
            return r.fail(line, "a page line before the first topic");
        HelpSourceTopic &t = topics.back();
        if (s.compare(0, 6, "@draw ") == 0) {
            std::string name = s.substr(6);
            int id = 0;
            for (int k = 1; k < (int)(sizeof DIAGRAM_NAMES / sizeof *DIAGRAM_NAMES); k++)
                if (name == DIAGRAM_NAMES[k])
                    id = k;
            if (!id)
                return r.fail(line, "unknown diagram");
            t.steps.push_back({0, id, "", line});
            continue;
        }
        size_t bar = s.find('|');
        if (bar == std::string::npos || bar == 0 || bar > 2 ||
            s.substr(0, bar).find_first_not_of("0123456789") != std::string::npos)
            return r.fail(line, "a page line is COLOUR|TEXT");
        int colour = std::stoi(s.substr(0, bar));
        if (colour != 6 && colour != 7 && colour != 12 && colour != 13 && colour != 14)
            return r.fail(line, "colour is not 6, 7, 12, 13 or 14");
        HelpSourceStep step{colour, HELP_TEXT, "", line};
        if (!unescape(s.substr(bar + 1), step.text, r, line))
            return false;
        if ((int)step.text.size() > MAX_CHARS)
            return r.fail(line, "line longer than 32 characters");
        if (help_line_width(step.text) > MAX_WIDTH)
            return r.fail(line, "line wider than 128 pixels");
        t.steps.push_back(step);
    }
    if (topics.empty())
        return r.fail(line, "no topics");
    for (const HelpSourceTopic &t : topics)
        if (!check_header(t, r))
            return false;
    return check_output_lines(topics, r);
}

namespace {

// A C++ string literal of text, every byte outside plain ASCII as an octal
// escape (which cannot swallow a following digit as hex escapes do).
std::string literal(const std::string &text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 32 || c >= 127 || c == '?') {
            char oct[8];
            std::snprintf(oct, sizeof oct, "\\%03o", c);
            out += oct;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

} // namespace

std::string help_write_table(const std::vector<HelpSourceTopic> &topics)
{
    std::string out = "// Generated by helptool from assets/help/pages.txt; do not edit.\n"
                      "#include \"runtime/help_pages.h\"\n\nnamespace {\n\n";
    for (size_t i = 0; i < topics.size(); i++) {
        const HelpSourceTopic &t = topics[i];
        out += "const char *const keys_" + std::to_string(i) + "[] = {";
        for (size_t k = 0; k < t.keys.size(); k++)
            out += (k ? ", " : "") + literal(t.keys[k]);
        out += "};\nconst HelpStep steps_" + std::to_string(i) + "[] = {\n";
        for (const HelpSourceStep &s : t.steps)
            out += "    {" + std::to_string(s.colour) + ", " + std::to_string(s.diagram) + ", " +
                   literal(s.text) + "},\n";
        out += "};\n";
    }
    out += "\n} // namespace\n\nconst HelpTopic help_topics[] = {\n";
    for (size_t i = 0; i < topics.size(); i++) {
        std::string n = std::to_string(i);
        out += "    {keys_" + n + ", " + std::to_string(topics[i].keys.size()) + ", steps_" + n +
               ", " + std::to_string(topics[i].steps.size()) + "},\n";
    }
    out += "};\nconst int help_topic_count = " + std::to_string(topics.size()) + ";\n";
    return out;
}
