#include "runtime/printh_log.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "cart/paths.h"
#include "console/state.h"
#include "framework/escape.h"
#include "framework/filename.h"
#include "framework/mem.h"
#include "framework/platform/p_common.h"

namespace {

const char *const acceptable_log_file_extensions[] = {".vtl", ".txt", ".obj", ".mtl", ".svg",
                                                       ".pov", ".sfd", ".csv", ".ppm"};

int32_t printh_bytes;
std::string printh_files[PRINTH_FILES_MAX];
int printh_file_count;

bool name_char_allowed(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '.' || c == '/' ||
           c == '_';
}

// The folder the log files go to (ending with "/"), or "" when there is
// none (the folder cannot be used: its path goes nowhere).
std::string log_folder(int to_desktop)
{
    char out[1024];
    if (to_desktop) {
        kesh_prefix_with_desktop_path("", out);
        if (kesh_desktop_problem.why)
            return "";
    } else {
        char appdata[1024];
        kesh_prefix_with_appdata_path("appdata", appdata);
        if (kesh_home_problem.why || prefix_with_file_output_path("", out) != 0)
            return "";
    }
    std::string folder = out;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

// True when path is folder or lies below it (whole path components).
bool inside(const std::string &path, const std::string &folder)
{
    if (path == folder)
        return true;
    std::string f = folder.back() == '/' ? folder : folder + "/";
    return path.compare(0, f.size(), f) == 0;
}

// Opens the file for writing without following a symbolic link, when its
// real parent folder lies inside the real allowed folder and it is (or will
// be) a regular file, and holds at most PRINTH_FILE_SIZE_MAX bytes once
// adding bytes are written (after emptying it with overwrite). -1 when it
// may not be written, -2 when it would grow too large (nothing created).
int open_inside(const std::string &folder, const std::string &path, int64_t adding, int overwrite)
{
    char real_folder[PATH_MAX], real_parent[PATH_MAX];
    size_t slash = path.rfind('/');
    std::string parent = path.substr(0, slash + 1), base = path.substr(slash + 1);
    if (base.empty() || !realpath(folder.c_str(), real_folder) ||
        !realpath(parent.c_str(), real_parent) || !inside(real_parent, real_folder))
        return -1;
    int dir = open(real_parent, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return -1;
    struct stat st;
    if (fstatat(dir, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && !overwrite)
        adding += st.st_size;
    if (adding > PRINTH_FILE_SIZE_MAX) {
        close(dir);
        return -2;
    }
    int fd = openat(dir, base.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                    0644);
    close(dir);
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        return -1;
    }
    return fd;
}

bool write_all(int fd, const char *data, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, data, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        data += w;
        n -= (size_t)w;
    }
    return true;
}

}  // namespace

int get_vtl_log_file_name(const char *name, char *out)
{
    out[0] = 0;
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
    if (std::strlen(file) + std::strlen(pstate.root_path) + std::strlen(pstate.current_dir) + 4 > 1022 ||
        get_vtl_log_file_name(file, name) != 0)
        return PRINTH_BAD_NAME;
    std::string folder = log_folder(to_desktop);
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
    if (std::strlen(text) == length)
        line += '\n';

    int fd = open_inside(folder, path, (int64_t)line.size(), overwrite);
    if (fd == -2)
        return PRINTH_TOO_MUCH;
    if (fd < 0)
        return PRINTH_NOT_WRITTEN;
    printh_bytes += (int32_t)length;
    if (!listed)
        printh_files[printh_file_count++] = path;
    bool ok = (overwrite ? ftruncate(fd, 0) == 0 : lseek(fd, 0, SEEK_END) >= 0) &&
              write_all(fd, line.data(), line.size());
    close(fd);
    return ok ? PRINTH_WRITTEN : PRINTH_NOT_WRITTEN;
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
