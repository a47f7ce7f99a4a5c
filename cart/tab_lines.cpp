// Code tabs and the lines of the program.
#include "cart/tab_lines.h"

#include <cstring>
#include <string>
#include <vector>

#include "cart/include.h"
#include "cart/state.h"
#include "console/state.h"
#include "editors/state.h"
#include "framework/ctext.h"

namespace {

// Holds the line that get_nth_line_ex returns; each call overwrites it.
std::string nth_line_buffer;
std::string program_buffer;

// The flattened text; empty when it holds an include line.
std::string flattened(const char *text)
{
    // The flattened output is read up to its first NUL, so it must fit FLATTEN_OUT_SIZE bytes.
    std::vector<char> out(FLATTEN_OUT_SIZE);
    if (voleta_flatten_includes(text, out.data()) != 0)
        return std::string();
    return std::string(out.data());
}

int count_newlines(const std::string &text)
{
    int n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

} // namespace

const char *code_tab_text(int i)
{
    // An index outside 0-15 or a missing tab reads as empty text.
    KeshCtext *tab = i >= 0 && i < 16 ? pcart.code_tabs[i] : nullptr;
    return tab ? tab->text : "";
}

int code_tab_current()
{
    return peditor.current_tab;
}

void set_code_tab_text(int i, const char *text)
{
    KeshCtext *tab = i >= 0 && i < 16 ? pcart.code_tabs[i] : nullptr;
    if (!tab)
        return;
    // A null text empties the tab; a text longer than the capacity is cut at capacity characters.
    size_t n = text ? strnlen(text, (size_t)tab->capacity) : 0;
    std::memcpy(tab->text, text ? text : "", n);
    tab->text[n] = 0;
}

void set_code_tab_current(int tab)
{
    peditor.current_tab = tab;
}

int count_visible_tabs()
{
    // Starting at 0 makes at least one tab count. Example: text in tab 3 with tab 1 selected gives
    // 4.
    int last = 0;
    for (int t = 0; t < 16; t++)
        if (code_tab_text(t)[0] || t == code_tab_current())
            last = t;
    return last + 1;
}

const char *code_tabs_program()
{
    // Cleared so each call rebuilds the program, which invalidates the pointer the previous call
    // returned.
    program_buffer.clear();
    int tabs = count_visible_tabs();
    for (int t = 0; t < tabs; t++) {
        program_buffer += code_tab_text(t);
        if (t < tabs - 1)
            program_buffer += "\n-->8\n";
    }
    return program_buffer.c_str();
}

int program_line_count()
{
    // A failed flattening gives an empty string, counted as one line.
    return count_newlines(flattened(code_tabs_program())) + 1;
}

int find_tab_line(int line, int *tab)
{
    int a = line - 2;
    for (int i = 0; i < 16; i++) {
        int k = count_newlines(flattened(code_tab_text(i)));
        if (k + 2 >= a) {
            if (tab)
                *tab = i;
            return a;
        }
        a -= k + 2;
    }
    if (tab)
        *tab = 0;
    return 0;
}

const char *get_nth_line_ex(const char *text, int n, int flatten)
{
    if (!text)
        return "";
    std::string whole = flatten ? flattened(text) : std::string(text);
    size_t start = 0;
    for (int i = 1; i < n; i++) {
        start = whole.find('\n', start);
        if (start == std::string::npos)
            return "<eof>";
        start++;
    }
    // Tested after the loop, which never runs for n < 1.
    if (n < 1)
        return "<eof>";
    size_t end = whole.find('\n', start);
    // The last line, with no newline after it, runs to the end of the text.
    nth_line_buffer = whole.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return nth_line_buffer.c_str();
}

const char *get_nth_line(const char *text, int n)
{
    return get_nth_line_ex(text, n, 1);
}

const char *get_nth_line_raw(const char *text, int n)
{
    return get_nth_line_ex(text, n, 0);
}
