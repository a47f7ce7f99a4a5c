// Include flattening, the include loader and the preprocessor.
#include "cart/include.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cart/files.h"
#include "cart/state.h"
#include "cart/tokens.h"
#include "console/console_print.h"
#include "console/state.h"
#include "framework/disk.h"
#include "framework/escape.h"
#include "framework/filename.h"
#include "framework/mem.h"

IncludeInfo include_info[MAX_INCLUDES];
int num_includes;

namespace {

constexpr int PREPROCESS_MAX_TOKENS = 16384;
constexpr int INCLUDE_READ_LIMIT = 0x1FFFF;
constexpr int INCLUDE_TEXT_LIMIT = 65535;

// Scans one line from p (the first line of a scan when first): the position
// after its newline token, or at the end of the text.
const char *next_line(const char *p, bool first)
{
    const char *q = first ? get_first_token(p) : get_next_token(p);
    while (tok != TOKEN_NEWLINE && tok != TOKEN_EOF)
        q = get_next_token(q);
    return q;
}

bool is_include_line(const char *line)
{
    while (*line == ' ' || *line == '\t')
        line++;
    return std::strncmp(line, "#include ", 9) == 0;
}

// Appends n bytes to out (holding used of FLATTEN_OUT_SIZE), cut to fit.
// False when they did not all fit.
bool append(char *out, size_t *used, const char *text, size_t n)
{
    size_t room = FLATTEN_OUT_SIZE - 1 - *used;
    bool fits = n <= room;
    if (!fits)
        n = room;
    std::memcpy(out + *used, text, n);
    *used += n;
    out[*used] = 0;
    return fits;
}

// The value of a text unit of width bytes at p, read in the byte order.
uint32_t read_unit(const uint8_t *p, int width, bool big_endian)
{
    uint32_t v = 0;
    for (int i = 0; i < width; i++)
        v |= (uint32_t)p[big_endian ? i : width - 1 - i] << (8 * (width - 1 - i));
    return v;
}

// Text file bytes by their byte-order mark: one-byte units copied (zero
// bytes and carriage returns dropped), wider ones written as "_x" and their
// bytes in hex in file order (as code files are read).
std::string decode_text_units(const uint8_t *b, size_t n)
{
    size_t start = 0;
    int width = 1;
    bool big_endian = false;
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        start = 3;
    } else if (n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF) {
        start = 4, width = 4, big_endian = true;
    } else if (n >= 4 && b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0) {
        width = 4;  // the mark is read as a unit of its own
    } else if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        start = 2, width = 2;
    } else if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        start = 2, width = 2, big_endian = true;
    }
    std::string text;
    for (size_t i = start; i + width <= n; i += width) {
        uint32_t v = read_unit(b + i, width, big_endian);
        if (v > 0xFF) {
            text += "_x";
            char hex[3];
            for (int k = 0; k < width; k++) {
                std::snprintf(hex, sizeof hex, "%02x", b[i + k]);
                text += hex;
            }
        } else if (v != 0 && v != '\r') {
            text += (char)v;
        }
    }
    return text;
}

// The text of a file read by its byte-order mark, glyph escapes turned
// into glyphs, cut at 65535 characters; false when it cannot be opened.
bool read_text_file(const char *path, std::string *text)
{
    KeshStream *f = kesh_fopen(path, "rb");
    if (!f)
        return false;
    std::string bytes(INCLUDE_READ_LIMIT, '\0');
    int n = kesh_fread(bytes.data(), 1, INCLUDE_READ_LIMIT, f);
    kesh_fclose(f);
    std::string units = decode_text_units((const uint8_t *)bytes.data(), n > 0 ? (size_t)n : 0) + "\n";
    char *glyphs = convert_escaped_to_glyphs(units.c_str(), nullptr);
    if (!glyphs)
        return false;
    *text = glyphs;
    kesh_free(glyphs);
    if (text->size() > INCLUDE_TEXT_LIMIT)
        text->resize(INCLUDE_TEXT_LIMIT);
    return true;
}

// Code tab n of a cart's code, or every tab (n = -1) one after the other,
// a newline between them so that no two lines join; false when the code
// has no tab n.
bool cart_tab_text(const char *code, int n, std::string *text)
{
    int length = 0;
    if (n >= 0) {
        const char *p = find_tab_content(code, n, &length);
        if (p)
            text->assign(p, length);
        return p != nullptr;
    }
    text->clear();
    for (int i = 0; const char *p = find_tab_content(code, i, &length); i++)
        text->append(i ? "\n" : "").append(p, length);
    return true;
}

} // namespace

int voleta_flatten_includes(const char *text, char *out)
{
    out[0] = 0;
    num_includes = 0;
    size_t used = 0;
    const char *p = text;
    for (int line = 0; line < FLATTEN_MAX_LINES && *p; line++) {
        const char *end = next_line(p, line == 0);
        if (is_include_line(p)) {
            voleta_print_col("can not #include", 6);
            return 1;
        }
        if (!append(out, &used, p, end - p))
            break;
        p = end;
    }
    return 0;
}

int last_included_files()
{
    return num_includes;
}

int included_start(int i)
{
    return i >= 0 && i < num_includes ? include_info[i].first_line : 0;
}

int included_end(int i)
{
    return i >= 0 && i < num_includes ? include_info[i].last_line : 0;
}

const char *included_name(int i)
{
    return i >= 0 && i < num_includes ? include_info[i].filename : nullptr;
}

int get_include_filename(const char *text, char *path_out, int *tab_out, char *name_out)
{
    std::string name = kesh_trim(text ? text : "");
    if (name.size() > 255)
        name.resize(255);
    if (name_out)
        std::snprintf(name_out, 256, "%s", name.c_str());
    *tab_out = -1;
    size_t colon = name.find(':');
    if (colon != std::string::npos) {
        *tab_out = (int)std::strtol(name.c_str() + colon + 1, nullptr, 16);
        name.resize(colon);
    }
    path_out[0] = 0;
    // An include names a file under the carts' folders, never above them.
    if (name.find("..") != std::string::npos)
        return 1;
    std::string path = name[0] == '/' ? std::string(pcart.root_path) + name.substr(1)
                                      : std::string(kesh_get_path_without_filename(pcart.cart_file)) + name;
    if (path.size() > 1023)
        return 1;
    std::memcpy(path_out, path.c_str(), path.size() + 1);
    return 0;
}

const char *find_tab_content(const char *code, int n, int *length_out)
{
    const char *sep = "\n-->8\n";
    for (int i = 0; i < n; i++) {
        code = std::strstr(code, sep);
        if (!code)
            return nullptr;
        code += 6;
    }
    const char *end = std::strstr(code, sep);
    *length_out = end ? (int)(end - code) : (int)std::strlen(code);
    return code;
}

KeshStream *load_included_text(const char *path, int tab)
{
    std::string text;
    if (VoletaCart *cart = load_voleta_cart_any_format(path)) {
        bool found = cart_tab_text(cart->code, tab, &text);
        kesh_destroy_voleta_cart(cart);
        if (!found) {
            voleta_print_2_col("could not find tab %d", tab, 0, 6);
            return nullptr;
        }
    } else if (!read_text_file(path, &text)) {
        return nullptr;
    }
    text += "\n";
    KeshStream *s = kesh_create_buffer(0x20000);
    if (s && !cbuffer_add_string(s, text.c_str())) {
        kesh_destroy_buffer(s);
        s = nullptr;
    }
    return s;
}

void voleta_preprocess(const char *text, char *out)
{
    out[0] = 0;
    size_t used = 0;
    const char *p = text;
    for (int line = 0; line < FLATTEN_MAX_LINES && *p; line++) {
        int newlines = 0, tokens = 0;
        bool print_call = false, fits = true;
        const char *q = p;
        do {
            const char *start = q;
            q = line == 0 && q == text ? get_first_token(q) : get_next_token(q);
            if (tok == TOKEN_COMMENT || tok == TOKEN_NEWLINE || tok == TOKEN_EOF) {
                for (const char *c = start; c < q; c++)
                    newlines += *c == '\n';
                continue;
            }
            if (++tokens > PREPROCESS_MAX_TOKENS)
                continue;
            if (tok == '?') {
                fits = fits && append(out, &used, start, q - 1 - start) &&
                       append(out, &used, " print(", 7);
                print_call = true;
            } else {
                fits = fits && append(out, &used, start, q - start);
                if (tok == TOKEN_NUMBER)
                    fits = fits && append(out, &used, " ", 1);
            }
        } while (tok != TOKEN_NEWLINE && tok != TOKEN_EOF);
        if (print_call)
            fits = fits && append(out, &used, ")", 1);
        for (int i = 0; i < newlines; i++)
            fits = fits && append(out, &used, "\n", 1);
        if (!fits)
            return;
        p = q;
    }
}

void voleta_preprocess_none(const char *text, char *out)
{
    size_t used = 0;
    append(out, &used, text, std::strlen(text));
}
