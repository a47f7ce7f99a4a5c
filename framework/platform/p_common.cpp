// Host services: folders and paths, clipboard, directory search, dates and
// timers.
#include "framework/platform/p_common.h"
#include "framework/platform/sdl2.h"
#include "framework/platform/sdl_loader.h"

#include "framework/disk.h"
#include "framework/kesh.h"
#include "framework/mem.h"

#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <chrono>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

const char KESH_NOWHERE[] = "/dev/null/";
KeshFolderProblem kesh_home_problem, kesh_desktop_problem;

namespace {

constexpr size_t PATH_SIZE = 1024;
constexpr size_t CLIPBOARD_FILE_MAX = 1048576;

// Stores path in out. A path that would not fit goes nowhere (logged), so
// that nothing lands in the current folder instead; cut when even that does
// not fit, never empty: an empty path reads as the current folder, and as
// "/" once resolved.
void store_path(const std::string &path, const char *name, char *out)
{
    if (path.size() < PATH_SIZE) {
        std::memcpy(out, path.c_str(), path.size() + 1);
        return;
    }
    kesh_debugf("** path too long: %.200s...\n", path.c_str());
    // Once a run on the terminal too: whatever that file held is not read
    // or kept.
    static bool said;
    if (!said) {
        said = true;
        std::fprintf(stderr, "path too long: %.200s...\n", path.c_str());
    }
    std::string nowhere = (std::string(KESH_NOWHERE) + name).substr(0, PATH_SIZE - 1);
    std::memcpy(out, nowhere.c_str(), nowhere.size() + 1);
}

// folder, a '/' unless it ends in one, and name.
void store_in_folder(std::string folder, const char *name, char *out)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    store_path(folder + name, name, out);
}

// A configured folder counts when its first character is neither the end
// nor a space.
bool is_set(const char *folder)
{
    return folder[0] != 0 && folder[0] != ' ';
}

// Why a folder could not be made or used, from the host's error.
const char *reason_of(int error)
{
    switch (error) {
    case ENOENT: return "no parent folder";
    case ENOTDIR: return "a parent is not a folder";
    case EACCES:
    case EPERM: return "no permission";
    case EROFS: return "read-only disk";
    case ENAMETOOLONG: return "path too long";
    case ENOSPC: return "disk full";
    default: return std::strerror(error);
    }
}

// Makes the folder (one level) when it is missing and checks that files
// can be made in it; null when they can, else why not. readable (when not
// null) tells whether its files can still be read: it is a folder that
// only cannot be written.
const char *make_usable(const std::string &folder, bool *readable = nullptr)
{
    if (readable)
        *readable = false;
    if (folder.size() + 1 >= PATH_SIZE)
        return "path too long";
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        return reason_of(errno);
    struct stat st;
    if (stat(folder.c_str(), &st) != 0)
        return reason_of(errno);
    if (!S_ISDIR(st.st_mode))
        return "not a folder";
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        int error = errno;
        if (readable)
            *readable = access(folder.c_str(), X_OK) == 0;
        return error == EROFS ? "read-only disk" : "not writable";
    }
    return nullptr;
}

// Records whether folder can be used; the first time one cannot, says so on
// standard error and in the log, with what follows from it.
bool check_folder(KeshFolderProblem &record, const std::string &folder, const char *why,
                  const char *what, const char *effect)
{
    std::snprintf(record.folder, sizeof record.folder, "%s", folder.c_str());
    record.why = why;
    if (!why)
        return true;
    // "the desktop folder /x/Desktop: no permission", or without a folder
    // when HOME names none.
    std::string text = std::string(folder.empty() ? "a " : "the ") + what +
                       (folder.empty() ? "" : " " + folder) + ": " + why;
    kesh_debugf("** cannot use %.400s\n", text.c_str());
    if (!record.reported) {
        record.reported = 1;
        std::fprintf(stderr, "cannot use %s (%s)\n", text.c_str(), effect);
    }
    return false;
}

timespec timer_start_time;

}  // namespace

void kesh_prefix_with_appdata_path(const char *name, char *out)
{
    const char *what = "per-user folder", *effect = "nothing is saved this run";
    std::string folder;
    const char *why = nullptr;
    bool readable = false;
    if (is_set(cconfig.home_path)) {
        folder = cconfig.home_path;
        why = make_usable(folder, &readable);
    } else {
        const char *home = std::getenv("HOME");
        if (!home || !home[0]) {
            why = "HOME is not set";
        } else {
            // $HOME itself is never made: only the two folders under it.
            folder = std::string(home) + "/.harrowmint";
            why = make_usable(folder, &readable);
            if (!why || readable) {
                folder += '/';
                folder += kesh_state.app_title;
                why = make_usable(folder, &readable);
            }
        }
    }
    // A folder that only cannot be written is still read from (settings,
    // cart data, carts): what would be written there fails instead.
    kesh_home_problem.readable = why && readable;
    if (!check_folder(kesh_home_problem, folder, why, what, effect) && !readable) {
        store_in_folder(KESH_NOWHERE, name, out);
        return;
    }
    store_in_folder(folder, name, out);
}

void kesh_prefix_with_program_path(const char *name, char *out)
{
    // The link is read whole however long it is.
    std::string link(256, 0);
    ssize_t n;
    while ((n = readlink("/proc/self/exe", link.data(), link.size())) >= (ssize_t)link.size() &&
           link.size() < (1u << 20))
        link.resize(link.size() * 2);
    std::string folder = "./";
    if (n < 0 || n >= (ssize_t)link.size()) {
        kesh_debug("** ERROR: kesh_prefix_with_program_path failed.\n");
    } else {
        folder.assign(link.data(), (size_t)n);
        folder.erase(folder.rfind('/') + 1);
    }
    store_path(folder + name, name, out);
}

void kesh_prefix_with_desktop_path(const char *name, char *out)
{
    const char *what = "desktop folder", *effect = "captures are not saved";
    std::string folder;
    const char *why = nullptr;
    if (is_set(cconfig.desktop_path)) {
        folder = cconfig.desktop_path;
    } else {
        const char *home = std::getenv("HOME");
        if (!home || !home[0])
            why = "HOME is not set";
        else
            folder = std::string(home) + "/Desktop";
    }
    // One level is made when missing, never its parents.
    if (!why)
        why = make_usable(folder);
    if (!check_folder(kesh_desktop_problem, folder, why, what, effect)) {
        store_in_folder(KESH_NOWHERE, name, out);
        return;
    }
    store_in_folder(folder, name, out);
}

void kesh_prefix_with_current_path(const char *name, char *out)
{
    char *cwd = getcwd(nullptr, 0);
    if (!cwd) {
        store_path(name, name, out);
        return;
    }
    std::string folder = cwd;
    std::free(cwd);
    store_in_folder(folder, name, out);
}

int kesh_is_nowhere(const char *path)
{
    return std::strncmp(path, KESH_NOWHERE, sizeof KESH_NOWHERE - 1) == 0;
}

int kesh_mkdir(const char *path)
{
    return mkdir(path, 0755);
}

int kesh_remove(const char *path)
{
    return std::remove(path);
}

int kesh_set_clipboard_text(const char *text)
{
    if (!kesh_sdl_loaded() || !SDL_WasInit(SDL_INIT_VIDEO))
        return 1;
    return SDL_SetClipboardText(text) == 0 ? 0 : 1;
}

int kesh_set_clipboard_text_preemptive(const char *)
{
    return 0;
}

char *kesh_get_clipboard_text()
{
    // Without SDL (a headless run) there is no clipboard: "".
    char *text = kesh_sdl_loaded() ? SDL_GetClipboardText() : nullptr;
    const char *t = text ? text : "";
    size_t n = std::strlen(t);
    char *copy = (char *)kesh_malloc(n + 1);
    if (copy)
        std::memcpy(copy, t, n + 1);
    SDL_free(text);
    return copy;
}

int kesh_has_clipboard_text()
{
    return kesh_sdl_loaded() && SDL_HasClipboardText() == SDL_TRUE;
}

int kesh_save_clipboard_to_file(const char *path)
{
    if (!kesh_has_clipboard_text())
        return 1;
    FILE *f = kesh_fopen_regular(path, "wb");
    if (!f)
        return 1;
    char *text = kesh_get_clipboard_text();
    if (text)
        std::fputs(text, f);
    kesh_free(text);
    std::fclose(f);
    return 0;
}

int kesh_load_clipboard_from_file(const char *path)
{
    FILE *f = kesh_fopen_regular(path, "rb");
    if (!f)
        return 1;
    // kesh_malloc's 16 spare zero bytes end the text.
    char *text = (char *)kesh_malloc(CLIPBOARD_FILE_MAX);
    int result = 1;
    if (text) {
        std::fread(text, 1, CLIPBOARD_FILE_MAX, f);
        result = kesh_set_clipboard_text(text);
        kesh_free(text);
    }
    std::fclose(f);
    return result;
}

int kesh_find_first(const char *folder, const char *pattern, KeshFind *find, int mode_mask)
{
    std::memset(find, 0, sizeof *find);
    const char *filter = pattern && pattern[0] == '*' ? pattern + 1 : "";
    if (std::strlen(folder) >= sizeof find->folder || std::strlen(filter) >= sizeof find->filter)
        return 1;
    std::strcpy(find->folder, folder);
    std::strcpy(find->filter, filter);
    find->filter_length = (int32_t)std::strlen(filter);
    find->mode_mask = mode_mask;
    find->dir = opendir(folder);
    return kesh_find_next(find);
}

int kesh_find_next(KeshFind *find)
{
    if (!find->dir)
        return 1;
    while (dirent *e = readdir(find->dir)) {
        std::snprintf(find->name, sizeof find->name, "%s", e->d_name);
        find->mode = 0;
        find->size = 0;
        find->time = 0;
        char path[PATH_SIZE];
        struct stat st;
        int n = std::snprintf(path, sizeof path, "%s/%s", find->folder, find->name);
        if (n < (int)sizeof path && stat(path, &st) == 0) {
            find->mode = (int32_t)st.st_mode;
            find->size = (int32_t)(uint32_t)st.st_size;
            find->time = (int64_t)st.st_mtime;
        }
        size_t len = std::strlen(find->name);
        if (len >= (size_t)find->filter_length &&
            strcasecmp(find->name + len - find->filter_length, find->filter) == 0 &&
            (find->mode & find->mode_mask))
            return 0;
    }
    return 1;
}

int kesh_find_close(KeshFind *find)
{
    if (find && find->dir) {
        closedir(find->dir);
        find->dir = nullptr;
    }
    return 0;
}

int kesh_directory_exists(const char *path)
{
    KeshFind find;
    int found = kesh_find_first(path, "", &find, S_IFDIR) == 0;
    kesh_find_close(&find);
    return found;
}

int kesh_file_exists(const char *path)
{
    KeshStream *s = kesh_fopen(path, "r");
    if (!s)
        return 0;
    kesh_fclose(s);
    return 1;
}

int kesh_path_taken(const char *path)
{
    struct stat st;
    return lstat(path, &st) == 0;
}

int kesh_print_date(time_t t, char *out)
{
    struct tm tm;
    if (!localtime_r(&t, &tm)) {
        out[0] = 0;
        return 0;
    }
    size_t n = std::strftime(out, 32, "%Y-%m-%d %H:%M:%S", &tm);
    if (n == 0)
        out[0] = 0;
    return (int)n;
}

int kesh_get_date(int *year, int *month, int *day)
{
    return kesh_get_date_at(std::time(nullptr), year, month, day);
}

int kesh_get_date_at(time_t t, int *year, int *month, int *day)
{
    struct tm tm;
    if (!localtime_r(&t, &tm)) {
        kesh_debug("warning: kesh_get_date failed\n");
        return 0;
    }
    int y = tm.tm_year + 1900, m = tm.tm_mon + 1, d = tm.tm_mday;
    if (year)
        *year = y;
    if (month)
        *month = m;
    if (day)
        *day = d;
    return y * 10000 + m * 100 + d;
}

void kesh_get_datetime(KeshDateTime *out, int local)
{
    kesh_get_datetime_at(std::time(nullptr), out, local);
}

void kesh_get_datetime_at(time_t t, KeshDateTime *out, int local)
{
    *out = KeshDateTime{};
    struct tm tm;
    if (!(local ? localtime_r(&t, &tm) : gmtime_r(&t, &tm)))
        return;
    char text[64];
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm) == 0)
        return;
    std::sscanf(text, "%d-%d-%d %d:%d:%d", &out->year, &out->month, &out->day, &out->hour,
                &out->minute, &out->second);
}

// The host's clock, so that tests can script it.
int kesh_get_time()
{
    return kesh_host.time();
}

void kesh_delay(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms < 0 ? 0 : ms));
}

void kesh_timer_start()
{
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &timer_start_time);
}

int64_t kesh_timer_end()
{
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return (int64_t)(now.tv_sec - timer_start_time.tv_sec) * 1000000000 +
           (now.tv_nsec - timer_start_time.tv_nsec);
}
