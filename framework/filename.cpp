// File names and paths.
#include "framework/filename.h"

#include "framework/kesh.h"
#include "framework/platform/p_common.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

constexpr size_t PATH_SIZE = 1024;  // every destination; 1023 characters and a zero

// Writes text into a destination of PATH_SIZE bytes; a text that would not
// fit is logged and leaves the destination empty.
void store(const std::string &text, char *destination, const char *who)
{
    // size + 1 bytes must fit, so 1023 characters is the longest text stored.
    if (text.size() < PATH_SIZE) {
        std::memcpy(destination, text.c_str(), text.size() + 1);
        return;
    }
    kesh_debugf("%s: result too long\n", who);
    destination[0] = 0;
}

bool is_blank(char c)
{
    // The unsigned cast keeps bytes 128-255 (UTF-8) from counting as blanks.
    return (unsigned char)c <= 32;
}

bool ends_folder(char c)
{
    // ':' ends a folder too, so "C:name" splits after the drive letter in
    // kesh_get_path_without_filename.
    return c == '/' || c == ':' || c == '\\';
}

// Compared case-insensitively with the file name stripped of every extension, so "con.txt" and
// "Lpt1.vt.png" are refused.
const char *const reserved_names[] = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM0", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT0", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9",
};

// Removes the last folder of a resolved path: its last byte, then every byte
// back to the nearest separator; the first byte always stays.
void drop_last_folder(std::string &path)
{
    size_t n = path.size();
    if (n <= 1)
        return;
    // "/a/b/" loses its trailing '/', then 'b', stopping at "/a/"; "/a/" becomes "/", and "/"
    // stays because of the n > 1 checks.
    n--;
    while (n > 1 && !ends_folder(path[n - 1]))
        n--;
    path.resize(n);
}

}  // namespace

char *kesh_trim(const char *text)
{
    static std::string result;
    if (!text)
        return nullptr;
    const char *begin = text;
    // An empty or all-blank text gives an empty string, not null.
    while (*begin && is_blank(*begin))
        begin++;
    const char *end = begin + std::strlen(begin);
    while (end > begin && is_blank(end[-1]))
        end--;
    result.assign(begin, end);
    return result.data();
}

int kesh_fix_backslashes(char *path)
{
    for (; *path; path++)
        if (*path == '\\')
            *path = '/';
    return 0;
}

char *kesh_fix_path_string(const char *source, char *destination)
{
    static char shared[PATH_SIZE];
    if (!destination)
        destination = shared;
    const char *p = source;
    while (*p == ' ')
        p++;
    std::string out;
    // " a\\\\b " becomes "a/b/": the leading space is skipped, both backslashes become '/' and
    // fold into one, the trailing space goes and one '/' is added. Folding compares against the
    // output, so runs mixing '\\' and '/' fold too.
    for (; *p; p++) {
        unsigned char c = (unsigned char)*p;
        // Control bytes are dropped anywhere, not only at the ends.
        if (c < 32)
            continue;
        if (c == '\\')
            c = '/';
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out += (char)c;
    }
    // Spaces are trimmed only at the end of the whole result; a space before an inner '/' stays.
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    if (!out.empty() && out.back() != '/')
        out += '/';
    store(out, destination, "kesh_fix_path_string");
    return destination;
}

void kesh_get_filename_extension(const char *path, char *destination)
{
    // Searched over the whole path, so "a.b/c" gives "b/c".
    const char *dot = std::strrchr(path, '.');
    store(dot ? dot + 1 : "", destination, "kesh_get_filename_extension");
}

void kesh_split_filename_ex(const char *path, char *folder, char *name, char *extension, int flag)
{
    for (char *out : {folder, name, extension})
        if (out)
            out[0] = 0;
    size_t n = std::strlen(path);
    // The outputs were already emptied, so an over-long path leaves all three empty.
    if (n >= PATH_SIZE) {
        kesh_debug("kesh_split_filename_ex: file_name too long\n");
        return;
    }
    size_t cut = n;         // where the extension starts
    size_t name_start = 0;  // where the name starts
    // Whichever of '.' and '/' comes last decides: a dot after the last slash starts the
    // extension, a slash last means there is none.
    size_t last = std::string_view(path, n).find_last_of("./");
    if (last != std::string_view::npos && path[last] == '.') {
        cut = last;
        // Flag 1 scans left to an earlier dot in the same name: "dir/pic.vt.png" gives name "pic"
        // and extension ".vt.png", where flag 0 gives "pic.vt" and ".png". The scan stops at index
        // 0, so ".a.b" yields an empty name.
        if (flag == 1 && last > 0) {
            size_t i = last - 1;
            while (i > 0 && path[i] != '.' && path[i] != '/')
                i--;
            if (path[i] == '.')
                cut = i;
        }
        size_t slash = std::string_view(path, cut).rfind('/');
        name_start = slash == std::string_view::npos ? 0 : slash + 1;
    } else if (last != std::string_view::npos) {
        name_start = last + 1;
    }
    if (folder) {
        // The folder keeps its '/'; a path without '/' has an empty folder.
        std::memcpy(folder, path, name_start);
        folder[name_start] = 0;
    }
    if (name) {
        std::memcpy(name, path + name_start, cut - name_start);
        name[cut - name_start] = 0;
    }
    if (extension)
        std::memcpy(extension, path + cut, n - cut + 1);
}

void kesh_split_filename(const char *path, char *folder, char *name, char *extension)
{
    kesh_split_filename_ex(path, folder, name, extension, 0);
}

const char *kesh_get_filename_without_path(const char *path)
{
    if (!path)
        return nullptr;
    const char *name = path;
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return name;
}

char *kesh_get_path_without_filename(const char *path)
{
    static char shared[PATH_SIZE];
    if (!path)
        return nullptr;
    size_t end = 0;
    for (size_t i = 0; path[i]; i++)
        if (ends_folder(path[i]))
            end = i + 1;
    store(std::string(path, end), shared, "kesh_get_path_without_filename");
    return shared;
}

void kesh_resolve_filename(const char *source, char *destination)
{
    char absolute[PATH_SIZE];
    if (std::strlen(source) >= PATH_SIZE) {
        store(source, destination, "kesh_resolve_filename");
        return;
    }
    // Absolute when it starts with a separator or with a drive letter and ':' such as "C:";
    // anything else is joined to the current folder first.
    if (source[0] == '/' || source[0] == '\\' || (source[0] && source[1] == ':')) {
        std::strcpy(absolute, source);
    } else {
        kesh_prefix_with_current_path(source, absolute);
        // Too long once in the current folder: its stand-in is not walked,
        // since a ".." or "~" in it would lead out of nowhere.
        if (kesh_is_nowhere(absolute)) {
            destination[0] = 0;
            return;
        }
    }

    std::string out;
    const char *p = absolute;
    // The first segment is the root and is never dropped: "/a" starts from "/", "C:/x" from "C:/".
    for (bool first = true;; first = false) {
        size_t len = std::strcspn(p, "/\\");
        std::string_view segment(p, len);
        bool last = p[len] == 0;
        if (first) {
            out.append(segment) += '/';
        } else if (segment == "..") {
            drop_last_folder(out);
        } else if (segment == "~") {
            // "~" discards everything before it and restarts from HOME; when HOME is unset the
            // segment is skipped.
            if (const char *home = std::getenv("HOME"))
                (out = home) += '/';
        } else if (!segment.empty() && segment != ".") {
            out.append(segment);
            if (!last)
                out += '/';
        }
        if (last)
            break;
        p += len + 1;
    }
    store(out, destination, "kesh_resolve_filename");
}

void kesh_unroll_filename(const char *source, char *destination)
{
    kesh_resolve_filename(source, destination);
    // A path too long to resolve stays empty rather than becoming "/".
    if (destination[0])
        store(std::string(destination) + '/', destination, "kesh_unroll_filename");
}

int kesh_is_legal_filename(const char *path)
{
    if (!path)
        return 0;
    char name[PATH_SIZE];
    // Flag 1 strips every extension; only the last name is checked, so a folder named "con" inside
    // the path passes.
    kesh_split_filename_ex(path, nullptr, name, nullptr, 1);
    for (const char *reserved : reserved_names)
        if (strcasecmp(name, reserved) == 0)
            return 0;
    return 1;
}

namespace {

// The length of the UTF-8 sequence at s (at most n bytes), or 0 when it is
// malformed: a stray continuation byte, a lead byte no sequence begins with
// (0xC0, 0xC1, 0xF5-0xFF), a cut or overlong sequence, or one beyond U+10FFFF.
size_t utf8_sequence(const unsigned char *s, size_t n)
{
    if (s[0] < 0x80)
        return 1;
    size_t len = s[0] >= 0xF0 ? 4 : s[0] >= 0xE0 ? 3 : s[0] >= 0xC2 ? 2 : 0;
    if (len == 0 || s[0] > 0xF4 || len > n)
        return 0;
    for (size_t i = 1; i < len; i++)
        if ((s[i] & 0xC0) != 0x80)
            return 0;
    if ((s[0] == 0xE0 && s[1] < 0xA0) || (s[0] == 0xF0 && s[1] < 0x90) ||
        (s[0] == 0xF4 && s[1] > 0x8F))
        return 0;
    return len;
}

}  // namespace

int kesh_is_printable_name(const char *name, size_t length)
{
    if (!name || length == 0)
        return 0;
    const unsigned char *s = (const unsigned char *)name;
    for (size_t i = 0; i < length;) {
        // Bytes below 32 include a zero byte inside length; continuation bytes are skipped with
        // their sequence, so this test only meets lead bytes.
        if (s[i] < 32 || s[i] == 127)
            return 0;
        size_t n = utf8_sequence(s + i, length - i);
        if (n == 0)
            return 0;
        i += n;
    }
    size_t last = length;
    // Finds where the last part starts: "a/" leaves nothing and gives 0, "a/.." gives 0, "a/.b"
    // gives 1.
    while (last > 0 && name[last - 1] != '/' && name[last - 1] != '\\')
        last--;
    for (size_t i = last; i < length; i++)
        if (name[i] != '.')
            return 1;
    return 0;
}
