#include "runtime/printh_files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

#include "cart/paths.h"
#include "console/state.h"
#include "framework/kesh.h"
#include "framework/platform/p_common.h"
#include "runtime/printh_log.h"

namespace {

// A folder log files go to, as last formed.
struct LogFolder {
    bool formed = false;
    std::string key;   // what it was formed from (folder_key)
    std::string path;  // ends with "/"; "" when it cannot be used
    std::string real;  // its real path, which files must lie inside
};

// A log file kept open for appending.
struct KeptFile {
    std::string path;
    int fd;
    int to_desktop;
    dev_t dev;
    ino_t ino;
    int64_t size;   // bytes in it, as written or last read
    uint64_t used;  // when last written, for closing the least recent
};

LogFolder folders[2];
KeptFile kept[PRINTH_OPEN_MAX];
int kept_count;
uint64_t use_clock;
// Paths logged this run: each is logged once.
std::unordered_set<std::string> logged_paths;

// Everything a folder is formed from: a change forms it again.
std::string folder_key(int to_desktop)
{
    const char *home = std::getenv("HOME");
    std::string key = home ? home : "";
    key += '\n';
    if (to_desktop)
        return key + cconfig.desktop_path;
    key += cconfig.home_path;
    key += '\n';
    key += kesh_state.app_title;
    key += '\n';
    if (file_output_title_source)
        key += file_output_title_source();
    return key;
}

// The folder (ending with "/") made as needed, "" when it cannot be used.
std::string form_folder(int to_desktop)
{
    char out[1024];
    if (to_desktop) {
        kesh_prefix_with_desktop_path("", out);
        if (kesh_desktop_problem.why)
            return "";
    } else if (form_file_output_folder(out) != 0 || kesh_home_problem.why) {
        return "";
    }
    std::string folder = out;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

void close_kept(int i)
{
    close(kept[i].fd);
    kept[i] = kept[--kept_count];
}

void close_files_of(int to_desktop)
{
    for (int i = kept_count - 1; i >= 0; i--)
        if (kept[i].to_desktop == to_desktop)
            close_kept(i);
}

void forget_folder(int to_desktop)
{
    folders[to_desktop].formed = false;
}

// True when path is folder or lies below it (whole path components).
bool inside(const std::string &path, const std::string &folder)
{
    if (path == folder)
        return true;
    std::string f = folder.back() == '/' ? folder : folder + "/";
    return path.compare(0, f.size(), f) == 0;
}

// A free place among the kept files, closing the least recently written
// when all are taken.
int free_place()
{
    if (kept_count < PRINTH_OPEN_MAX)
        return kept_count++;
    int oldest = 0;
    for (int i = 1; i < kept_count; i++)
        if (kept[i].used < kept[oldest].used)
            oldest = i;
    close(kept[oldest].fd);
    return oldest;
}

// The size of every kept file that is this one (a name can reach the same
// file by another spelling).
void set_size(const KeptFile &file, int64_t size)
{
    for (int i = 0; i < kept_count; i++)
        if (kept[i].dev == file.dev && kept[i].ino == file.ino)
            kept[i].size = size;
}

int open_kept(int to_desktop, const std::string &path, int64_t adding, int overwrite)
{
    const LogFolder &folder = folders[to_desktop];
    char real_parent[PATH_MAX];
    size_t slash = path.rfind('/');
    std::string parent = path.substr(0, slash + 1), base = path.substr(slash + 1);
    if (folder.path.empty() || base.empty() || !realpath(parent.c_str(), real_parent) ||
        !inside(real_parent, folder.real))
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
    // Not blocking: a pipe planted under the name is refused below, not
    // waited on.
    int fd = openat(dir, base.c_str(),
                    O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    close(dir);
    if (fd < 0)
        return -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    int i = free_place();
    kept[i] = {path, fd, to_desktop, st.st_dev, st.st_ino, (int64_t)st.st_size, ++use_clock};
    return i;
}

bool write_all(int fd, const char *data, size_t n, size_t &written)
{
    while (n > 0) {
        ssize_t w = write(fd, data, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        data += w;
        n -= (size_t)w;
        written += (size_t)w;
    }
    return true;
}

}  // namespace

const std::string &printh_folder(int to_desktop)
{
    to_desktop = to_desktop ? 1 : 0;
    LogFolder &folder = folders[to_desktop];
    std::string key = folder_key(to_desktop);
    if (folder.formed && folder.key == key)
        return folder.path;
    if (folder.key != key)
        close_files_of(to_desktop);
    // A folder that cannot be used stays so until what it is formed from
    // changes, as the per-user and desktop folders do for the run: it is
    // not formed (nor the failure logged) again at every call.
    folder.formed = true;
    folder.key = key;
    folder.path = form_folder(to_desktop);
    char real[PATH_MAX];
    if (!folder.path.empty() && realpath(folder.path.c_str(), real))
        folder.real = real;
    else
        folder.path.clear();
    return folder.path;
}

int printh_open_file(int to_desktop, const std::string &path, int64_t adding, int overwrite)
{
    to_desktop = to_desktop ? 1 : 0;
    if (logged_paths.insert(path).second)
        kesh_debugf("file output path: %s\n", path.c_str());
    for (int i = 0; i < kept_count; i++) {
        if (kept[i].path != path)
            continue;
        if ((overwrite ? 0 : kept[i].size) + adding > PRINTH_FILE_SIZE_MAX)
            return -2;
        kept[i].used = ++use_clock;
        return i;
    }
    int file = open_kept(to_desktop, path, adding, overwrite);
    if (file != -1)
        return file;
    // The folder may have been removed or changed since it was formed:
    // formed and made afresh, the file gets one more try.
    forget_folder(to_desktop);
    if (printh_folder(to_desktop).empty())
        return -1;
    return open_kept(to_desktop, path, adding, overwrite);
}

bool printh_write_file(int file, const std::string &line, int overwrite)
{
    KeptFile &kept_file = kept[file];
    bool ok = !overwrite || ftruncate(kept_file.fd, 0) == 0;
    if (ok && overwrite)
        set_size(kept_file, 0);
    size_t written = 0;
    ok = ok && write_all(kept_file.fd, line.data(), line.size(), written);
    set_size(kept_file, kept_file.size + (int64_t)written);
    if (!ok) {
        forget_folder(kept_file.to_desktop);
        close_kept(file);
    }
    return ok;
}

void printh_check_open_files()
{
    for (int i = kept_count - 1; i >= 0; i--) {
        struct stat st;
        if (lstat(kept[i].path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_dev != kept[i].dev || st.st_ino != kept[i].ino)
            close_kept(i);
        else
            kept[i].size = st.st_size;
    }
}

void printh_close_files()
{
    while (kept_count > 0)
        close_kept(kept_count - 1);
}

int printh_open_file_count()
{
    return kept_count;
}
