/*
 * Checks a log file name a cart gives, joins it to the folder printh_folder forms, and writes the
 * escaped text through printh_open_file and printh_write_file. A call is refused before any file
 * is touched when the byte total since the last clear_printh_rate_limit would pass
 * PRINTH_BYTES_MAX, or when a new path would pass PRINTH_FILES_MAX. A call that gets its file open
 * adds to the total and lists its path whether or not the write then succeeds.
 */
#include "runtime/printh_log.h"

#include <cstring>
#include <string>

#include "cart/state.h"
#include "console/state.h"
#include "framework/escape.h"
#include "framework/filename.h"
#include "framework/mem.h"
#include "runtime/printh_files.h"

namespace {

const char *const acceptable_log_file_extensions[] = {".vtl", ".txt", ".obj", ".mtl", ".svg",
                                                       ".pov", ".sfd", ".csv", ".ppm"};

// The running byte total and the distinct paths written since the last reset; only the first
// printh_file_count entries of printh_files are in use.
int32_t printh_bytes;
std::string printh_files[PRINTH_FILES_MAX];
int printh_file_count;

bool name_char_allowed(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '.' || c == '/' ||
           c == '_';
}

}  // namespace

int get_vtl_log_file_name(const char *name, char *out)
{
    out[0] = 0;
    // Each '.' passes the character rule on its own, so '..' is refused here first; upper-case
    // letters fail below, so 'Log.txt' is refused.
    if (std::strstr(name, ".."))
        return 1;
    for (const char *p = name; *p; p++)
        if (!name_char_allowed(*p))
            return 1;
    char extension[1024];
    kesh_split_filename(name, nullptr, nullptr, extension);
    bool keep = false;
    for (const char *e : acceptable_log_file_extensions)
        keep = keep || std::strcmp(extension, e) == 0;
    // The extension compared includes its dot: 'out/log.txt' is kept as is, while 'log' becomes
    // 'log.vtl' and 'log.dat' becomes 'log.dat.vtl'.
    std::string result = std::string(name) + (keep ? "" : ".vtl");
    if (result.size() >= 1024)
        return 1;
    std::memcpy(out, result.c_str(), result.size() + 1);
    return 0;
}

PrinthResult printh_to_file(const char *text, size_t length, const char *file, int overwrite,
                            int to_desktop)
{
    char name[1024];
    if (std::strlen(file) + std::strlen(pcart.root_path) + std::strlen(pcart.current_dir) + 4 > 1022 ||
        get_vtl_log_file_name(file, name) != 0)
        return PRINTH_BAD_NAME;
    const std::string &folder = printh_folder(to_desktop);
    std::string path = folder + name;
    if (path.size() >= 1024)
        return PRINTH_BAD_NAME;
    if (folder.empty())
        return PRINTH_NOT_WRITTEN;

    if ((int64_t)printh_bytes + (int64_t)length > PRINTH_BYTES_MAX)
        return PRINTH_TOO_MUCH;
    bool listed = false;
    for (int i = 0; i < printh_file_count && !listed; i++)
        listed = printh_files[i] == path;
    if (!listed && printh_file_count >= PRINTH_FILES_MAX)
        return PRINTH_TOO_MANY_FILES;

    char *escaped = convert_glyphs_to_escaped_ex(text, nullptr, 1);
    if (!escaped)
        return PRINTH_NOT_WRITTEN;
    std::string line = escaped;
    kesh_free(escaped);
    // strlen reaches length only when text has no zero byte before its end; only then is the line
    // break added.
    if (std::strlen(text) == length)
        line += '\n';

    int kept = printh_open_file(to_desktop, path, (int64_t)line.size(), overwrite);
    // -2 means the file would pass PRINTH_FILE_SIZE_MAX, which is reported as too much data, the
    // same as for the byte total.
    if (kept == -2)
        return PRINTH_TOO_MUCH;
    if (kept < 0)
        return PRINTH_NOT_WRITTEN;
    printh_bytes += (int32_t)length;
    if (!listed)
        printh_files[printh_file_count++] = path;
    return printh_write_file(kept, line, overwrite) ? PRINTH_WRITTEN : PRINTH_NOT_WRITTEN;
}

const char *printh_error_text(PrinthResult result)
{
    switch (result) {
    case PRINTH_BAD_NAME: return "printh: bad log file name";
    case PRINTH_TOO_MUCH: return "printh: too much log data (10mb max)";
    case PRINTH_TOO_MANY_FILES: return "too many printh files";
    default: return nullptr;
    }
}

int32_t printh_bytes_written()
{
    return printh_bytes;
}

int printh_files_written()
{
    return printh_file_count;
}

void clear_printh_rate_limit()
{
    printh_bytes = 0;
    printh_file_count = 0;
}
