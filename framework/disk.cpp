// Streams, typed binary I/O and the framework settings.
#include "framework/disk.h"

#include "framework/filename.h"
#include "framework/kesh.h"
#include "framework/mem.h"
#include "framework/platform/p_common.h"
#include "framework/platform/video.h"
#include "framework/sha1.h"
#include "framework/string.h"
#include "framework/vdisk.h"

#include <lodepng.h>
#include <lz4.h>
#include <lz4hc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef VOLETA_RPI
#define VOLETA_RPI 0
#endif

KeshConfig cconfig;
KeshConfig cconfig0;

constexpr size_t LOAD_CHUNK = 65536;  // whole files move in blocks of this size
constexpr int LZ4_HC_LEVEL = 9;

namespace {

bool is_file(const KeshStream *s)
{
    return s && s->kind == KESH_STREAM_FILE && s->file;
}

bool is_memory(const KeshStream *s)
{
    return s && s->kind == KESH_STREAM_MEMORY;
}

// Bytes a memory stream holds from its position on.
int32_t bytes_left(const KeshStream *s)
{
    return s->pos >= 0 && s->pos < s->size ? s->size - s->pos : 0;
}

// Bytes from a stream's position to its end; a file that cannot tell
// counts as endless.
int64_t stream_rest(KeshStream *s)
{
    if (is_memory(s))
        return bytes_left(s);
    if (!is_file(s))
        return 0;
    long here = std::ftell(s->file);
    if (here < 0 || std::fseek(s->file, 0, SEEK_END) != 0)
        return INT64_MAX;
    long end = std::ftell(s->file);
    std::fseek(s->file, here, SEEK_SET);
    return end < here ? 0 : end - here;
}

// Copies up to n bytes from a memory stream; the count.
int32_t memory_read(KeshStream *s, void *buffer, int64_t n)
{
    int32_t take = (int32_t)std::clamp<int64_t>(n, 0, bytes_left(s));
    if (take > 0) {
        std::memcpy(buffer, s->data + s->pos, (size_t)take);
        s->pos += take;
    }
    return take;
}

// Writes n bytes (zeros for a null source) at a memory stream's position;
// the count. An owned buffer grows up to 1 GiB; a borrowed block takes only
// what fits before its size.
int32_t memory_write(KeshStream *s, const void *source, int64_t n)
{
    if (n <= 0 || s->pos < 0)
        return 0;
    if (s->capacity > 0) {
        if (s->pos + n > (int64_t)KESH_MAX_ALLOC || kesh_allocate_buffer_size(s, (int)(s->pos + n)))
            return 0;
    } else {
        if (!source)
            return 0;
        n = std::min<int64_t>(n, bytes_left(s));
        if (n == 0)
            return 0;
    }
    uint8_t *at = s->data + s->pos;
    if (source)
        std::memcpy(at, source, (size_t)n);
    else
        std::memset(at, 0, (size_t)n);
    s->pos += (int32_t)n;
    if (s->size < s->pos)
        s->size = s->pos;
    return (int32_t)n;
}

// The next byte of a file or memory stream, -1 at its end.
int next_byte(KeshStream *s)
{
    if (s->kind == KESH_STREAM_FILE)
        return std::fgetc(s->file);
    return bytes_left(s) ? s->data[s->pos++] : -1;
}

// Gives back the byte that next_byte just read.
void put_back(KeshStream *s, int c)
{
    if (s->kind == KESH_STREAM_FILE)
        std::ungetc(c, s->file);
    else
        s->pos--;
}

template <typename T>
T read_value(KeshStream *s)
{
    T value{};
    if (is_file(s)) {
        if (std::fread(&value, 1, sizeof value, s->file) != sizeof value)
            return T{};
    } else if (is_memory(s)) {
        memory_read(s, &value, sizeof value);
    }
    return value;
}

template <typename T>
void write_value(T value, KeshStream *s)
{
    if (is_file(s))
        std::fwrite(&value, sizeof value, 1, s->file);
    else if (is_memory(s))
        memory_write(s, &value, sizeof value);
}

// Formats the arguments and writes the text without its zero byte.
__attribute__((format(printf, 2, 3))) void stream_printf(KeshStream *s, const char *format, ...)
{
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    char text[1024];
    int n = std::vsnprintf(text, sizeof text, format, args);
    if (n >= (int)sizeof text) {
        std::vector<char> long_text((size_t)n + 1);
        std::vsnprintf(long_text.data(), long_text.size(), format, again);
        kesh_fwrite(long_text.data(), 1, n, s);
    } else if (n > 0) {
        kesh_fwrite(text, 1, n, s);
    }
    va_end(again);
    va_end(args);
}

// The open(2) flags of an fopen mode: "r", "w" or "a", then "+", "b" in
// any order; -1 for anything else.
int open_flags(const char *mode)
{
    int flags;
    switch (mode[0]) {
    case 'r': flags = 0; break;
    case 'w': flags = O_CREAT | O_TRUNC; break;
    case 'a': flags = O_CREAT | O_APPEND; break;
    default: return -1;
    }
    bool update = std::strchr(mode + 1, '+') != nullptr;
    flags |= update ? O_RDWR : mode[0] == 'r' ? O_RDONLY : O_WRONLY;
    return flags;
}

// Logs why a file was refused and leaves error in errno; -1.
int refuse(const char *path, const char *why, int error)
{
    kesh_debugf("** %s: %.400s\n", why, path);
    errno = error;
    return -1;
}

// The descriptor of kesh_fopen_regular, -1 when refused or failed.
int open_regular(const char *path, const char *mode)
{
    int flags = mode ? open_flags(mode) : -1;
    if (!path || flags < 0) {
        errno = EINVAL;
        return -1;
    }
    // Anything that exists and is not a regular file is refused before it
    // is opened, so that opening a device does nothing to it; the open
    // itself never waits (a FIFO without a writer), and what it opened is
    // checked again, since the name may have changed in between.
    struct stat st;
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode))
        return refuse(path, KESH_NOT_REGULAR, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    int fd = open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return refuse(path, KESH_NOT_REGULAR, EINVAL);
    }
    // A regular file never blocks; later reads and writes go as usual.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

const char KESH_NOT_REGULAR[] = "not a regular file";

FILE *kesh_fopen_regular(const char *path, const char *mode)
{
    int fd = open_regular(path, mode);
    if (fd < 0)
        return nullptr;
    FILE *f = fdopen(fd, mode);
    if (!f) {
        int error = errno;
        close(fd);
        errno = error;
    }
    return f;
}

KeshStream *kesh_fopen(const char *path, const char *mode)
{
    if (!mode || !kesh_is_legal_filename(path))
        return nullptr;
    if (FILE *f = kesh_fopen_regular(path, mode)) {
        KeshStream *s = (KeshStream *)kesh_calloc(sizeof(KeshStream));
        if (!s) {
            std::fclose(f);
            return nullptr;
        }
        s->kind = KESH_STREAM_FILE;
        s->file = f;
        return s;
    }
    return mode[0] == 'r' ? kesh_fopen_vdisk(path, mode) : nullptr;
}

KeshStream *kesh_fopen_memory(void *data, int size)
{
    KeshStream *s = (KeshStream *)kesh_calloc(sizeof(KeshStream));
    if (!s)
        return nullptr;
    s->kind = KESH_STREAM_MEMORY;
    s->data = (uint8_t *)data;
    s->size = size > 0 ? size : 0;
    return s;
}

namespace {

// The temporary files of the atomic writes still open: each is made,
// renamed into place or removed under the lock, so that a forced end
// (kesh_end_unfinished_writes) removes every one and leaves none behind.
// Never destroyed: the signal watchdog may use the list while the main
// thread's exit runs the static destructors. Made in static storage, so
// that no block is asked for before main; found by a view of the name, so
// that a removal never allocates.
std::mutex unfinished_lock;
using UnfinishedSet = std::set<std::string, std::less<>>;
alignas(UnfinishedSet) unsigned char unfinished_storage[sizeof(UnfinishedSet)];
UnfinishedSet &unfinished = *new (unfinished_storage) UnfinishedSet;

// Creates the temporary file named by temp, whose last six characters are
// "XXXXXX" and become letters and digits, with mode 0666 and the umask
// applied by the system (mkstemp's files are private, and reading the umask
// means changing it for every thread). The descriptor, or -1.
int create_temp_file(char *temp)
{
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    static std::atomic<uint64_t> counter;
    char *x = temp + std::strlen(temp) - 6;
    for (int attempt = 0; attempt < 100; attempt++) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        uint64_t v = (uint64_t)now.tv_nsec * 0x9E3779B97F4A7C15ull ^ (uint64_t)now.tv_sec ^
                     counter.fetch_add(1) * 0xBF58476D1CE4E5B9ull;
        for (int i = 0; i < 6; i++, v /= 62)
            x[i] = digits[v % 62];
        int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// create_temp_file, the file noted as unfinished; the descriptor or -1
// (also when the note cannot be made: the file then goes at once).
int create_unfinished(char *temp)
{
    std::lock_guard<std::mutex> hold(unfinished_lock);
    int fd = create_temp_file(temp);
    if (fd < 0)
        return fd;
    try {
        unfinished.insert(temp);
    } catch (const std::bad_alloc &) {
        close(fd);
        unlink(temp);
        return -1;
    }
    return fd;
}

// Renames the temporary file over the target (true), or removes it.
bool finish_unfinished(const char *temp, const char *target)
{
    std::lock_guard<std::mutex> hold(unfinished_lock);
    bool renamed = target && std::rename(temp, target) == 0;
    if (!renamed)
        std::remove(temp);
    auto it = unfinished.find(std::string_view(temp));
    if (it != unfinished.end())
        unfinished.erase(it);
    return renamed;
}

int rename_noreplace(const char *from, const char *to)
{
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

// The filesystem does not do what was asked at all (rather than failing
// this once).
bool refused(int error)
{
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EPERM;
}

// Puts the temporary file in place under target only where nothing holds
// the name: 0, KESH_NAME_TAKEN, or 1 when it failed. The temporary file
// stays (and stays noted) unless it was put in place.
int place_unfinished(const char *temp, const char *target)
{
    std::lock_guard<std::mutex> hold(unfinished_lock);
    bool placed = kesh_rename_noreplace(temp, target) == 0;
    if (!placed && refused(errno)) {
        // A link is made only where nothing holds the name; the
        // temporary name then goes.
        placed = link(temp, target) == 0;
        if (placed)
            unlink(temp);
    }
    if (!placed)
        return errno == EEXIST ? KESH_NAME_TAKEN : 1;
    auto it = unfinished.find(std::string_view(temp));
    if (it != unfinished.end())
        unfinished.erase(it);
    return 0;
}

// Checks every write of an atomic write's file, flushes, syncs and closes
// it: true when every byte is on disk.
bool close_written(KeshStream *s)
{
    bool ok = std::fflush(s->file) == 0 && !std::ferror(s->file) && fsync(fileno(s->file)) == 0;
    if (std::fclose(s->file) != 0)
        ok = false;
    s->file = nullptr;
    return ok;
}

}  // namespace

int (*kesh_rename_noreplace)(const char *from, const char *to) = rename_noreplace;

void kesh_end_unfinished_writes()
{
    // Held for good: no write starts or ends between this and the end.
    unfinished_lock.lock();
    for (const std::string &temp : unfinished)
        unlink(temp.c_str());
    unfinished.clear();
}

void kesh_fclose(KeshStream *s)
{
    if (!s || s->vdisk)
        return;
    if (s->kind == KESH_STREAM_FILE && s->file)
        std::fclose(s->file);
    if (s->atomic_paths) {
        // An atomic write closed without its commit: drop what was written.
        finish_unfinished(s->atomic_paths + std::strlen(s->atomic_paths) + 1, nullptr);
        kesh_free(s->atomic_paths);
    }
    if (s->kind == KESH_STREAM_MEMORY && s->capacity > 0)
        kesh_free(s->data);
    kesh_free(s);
}

int kesh_fclose_written(KeshStream *s)
{
    int result = 0;
    if (s && s->kind == KESH_STREAM_FILE && (std::fflush(s->file) != 0 || std::ferror(s->file)))
        result = 1;
    kesh_fclose(s);
    return result;
}

namespace {

// Temporary files of atomic writes are named "<target>.saving-<pid>-XXXXXX",
// so that the writer can tell its own leftovers from any other file.
constexpr char SAVING_MARK[] = ".saving-";
constexpr int STALE_SECONDS = 60;

// The writing process's id when name is a temporary file of target's
// (both bare names), else 0.
long saving_owner(const char *name, const char *target)
{
    size_t n = std::strlen(target), mark = sizeof SAVING_MARK - 1;
    if (std::strncmp(name, target, n) != 0 || std::strncmp(name + n, SAVING_MARK, mark) != 0)
        return 0;
    const char *p = name + n + mark;
    long pid = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9' && digits < 10; p++, digits++)
        pid = pid * 10 + (*p - '0');
    if (digits == 0 || *p != '-' || std::strlen(p + 1) != 6)
        return 0;
    return pid;
}

// Removes the temporary files that earlier writes of path left when their
// process was killed: those of a process that no longer runs, and any older
// than a minute (a process id may have been taken again).
void remove_stale_saving_files(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    std::string folder = slash ? std::string(path, (size_t)(slash - path + 1)) : "./";
    const char *target = slash ? slash + 1 : path;
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return;
    time_t now = time(nullptr);
    while (dirent *e = readdir(dir)) {
        long pid = saving_owner(e->d_name, target);
        if (pid <= 0)
            continue;
        std::string temp = folder + e->d_name;
        struct stat st;
        if (lstat(temp.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        bool gone = pid != (long)getpid() && kill((pid_t)pid, 0) != 0 && errno == ESRCH;
        if (gone || now - st.st_mtime > STALE_SECONDS) {
            kesh_debugf("removing a stale temporary file: %s\n", temp.c_str());
            std::remove(temp.c_str());
        }
    }
    closedir(dir);
}

// An atomic write of path: of a file that replaces the one there
// (replacing), else of a new file, whose commit meets whatever is there.
KeshStream *open_atomic(const char *path, bool replacing)
{
    if (!kesh_is_legal_filename(path))
        return nullptr;
    // Replacing, a link is followed, so the file it names is replaced and
    // the link stays; only a regular file is ever replaced (never a device
    // or pipe).
    char resolved[PATH_MAX];
    struct stat old;
    bool exists = replacing && stat(path, &old) == 0;
    if (exists && !S_ISREG(old.st_mode))
        return nullptr;
    if (exists && realpath(path, resolved))
        path = resolved;
    remove_stale_saving_files(path);
    char suffix[48];
    int suffix_n =
        std::snprintf(suffix, sizeof suffix, "%s%ld-XXXXXX", SAVING_MARK, (long)getpid());
    size_t n = std::strlen(path);
    KeshStream *s = (KeshStream *)kesh_calloc(sizeof(KeshStream));
    char *paths = s ? (char *)kesh_malloc(2 * n + (size_t)suffix_n + 2) : nullptr;
    if (!paths) {
        kesh_free(s);
        return nullptr;
    }
    std::memcpy(paths, path, n + 1);
    char *temp = paths + n + 1;
    std::memcpy(temp, path, n);
    std::memcpy(temp + n, suffix, (size_t)suffix_n + 1);
    int fd = create_unfinished(temp);
    FILE *f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!f) {
        if (fd >= 0) {
            close(fd);
            finish_unfinished(temp, nullptr);
        }
        kesh_free(paths);
        kesh_free(s);
        return nullptr;
    }
    // A new file keeps the mode the system gave it (0666 less the umask),
    // as a plain fopen would; a replaced file keeps its old mode.
    if (exists)
        fchmod(fd, old.st_mode & 07777);
    s->kind = KESH_STREAM_FILE;
    s->file = f;
    s->atomic_paths = paths;
    return s;
}

}  // namespace

KeshStream *kesh_fopen_atomic(const char *path)
{
    return open_atomic(path, true);
}

KeshStream *kesh_fopen_new(const char *path)
{
    return open_atomic(path, false);
}

int kesh_fclose_new(KeshStream *s, const char *path)
{
    if (!s)
        return 1;
    // The file is closed at the first call; a later one only places it.
    if (s->kind != KESH_STREAM_FILE || !s->atomic_paths || !path ||
        (s->file && !close_written(s))) {
        kesh_fclose(s);
        return 1;
    }
    const char *temp = s->atomic_paths + std::strlen(s->atomic_paths) + 1;
    int result = place_unfinished(temp, path);
    if (result == KESH_NAME_TAKEN)
        return result;
    if (result == 0) {
        kesh_free(s->atomic_paths);
        s->atomic_paths = nullptr;
    }
    kesh_fclose(s);  // removes the temporary file when it was not placed
    return result;
}

int kesh_fclose_atomic(KeshStream *s)
{
    if (!s)
        return 1;
    if (s->kind != KESH_STREAM_FILE || !s->file || !s->atomic_paths) {
        kesh_fclose(s);
        return 1;
    }
    const char *target = s->atomic_paths;
    const char *temp = target + std::strlen(target) + 1;
    bool ok = close_written(s);
    if (ok && !finish_unfinished(temp, target))
        ok = false;
    if (ok) {
        kesh_free(s->atomic_paths);
        s->atomic_paths = nullptr;
    }
    kesh_fclose(s);  // removes the temporary file when it was not renamed
    return ok ? 0 : 1;
}

KeshStream *kesh_load_file(const char *path)
{
    FILE *f = kesh_fopen_regular(path, "rb");
    if (!f)
        return nullptr;
    KeshStream *s = kesh_create_buffer(1024);
    std::vector<uint8_t> chunk(LOAD_CHUNK);
    bool ok = s != nullptr;
    while (ok) {
        int n = (int)std::fread(chunk.data(), 1, chunk.size(), f);
        if (n == 0)
            break;
        ok = kesh_fwrite(chunk.data(), 1, n, s) == n;
    }
    std::fclose(f);
    if (ok)
        return s;
    kesh_fclose(s);
    return nullptr;
}

int kesh_copy_file(const char *source, const char *target)
{
    FILE *in = kesh_fopen_regular(source, "rb");
    if (!in)
        return 1;
    FILE *out = kesh_fopen_regular(target, "wb");
    if (!out) {
        std::fclose(in);
        return 2;
    }
    std::vector<uint8_t> block(LOAD_CHUNK);
    bool ok = true;
    for (size_t n; ok && (n = std::fread(block.data(), 1, block.size(), in)) > 0;)
        ok = std::fwrite(block.data(), 1, n, out) == n;
    std::fclose(in);
    if (std::fclose(out) != 0)
        ok = false;
    return ok ? 0 : 2;
}

int kesh_fread(void *buffer, int size, int count, KeshStream *s)
{
    if (is_file(s))
        return size > 0 && count > 0 ? (int)std::fread(buffer, (size_t)size, (size_t)count, s->file)
                                     : 0;
    if (is_memory(s))
        return memory_read(s, buffer, (int64_t)size * count);
    return 0;
}

int kesh_fwrite(const void *source, int size, int count, KeshStream *s)
{
    if (is_file(s))
        return source && size > 0 && count > 0
                   ? (int)std::fwrite(source, (size_t)size, (size_t)count, s->file)
                   : 0;
    if (is_memory(s))
        return memory_write(s, source, (int64_t)size * count);
    return 0;
}

int kesh_feof(KeshStream *s)
{
    if (is_file(s))
        return std::feof(s->file) ? 1 : 0;
    if (is_memory(s))
        return s->pos >= s->size;
    return 0;
}

int kesh_fseek(KeshStream *s, int offset, int whence)
{
    if (whence != SEEK_CUR)
        return 0;
    if (is_file(s))
        return std::fseek(s->file, offset, SEEK_CUR);
    if (!is_memory(s))
        return 0;
    int64_t pos = (int64_t)s->pos + offset;
    int64_t clamped = std::clamp<int64_t>(pos, 0, s->size);
    s->pos = (int32_t)clamped;
    return clamped == pos ? 0 : -1;
}

int kesh_fgetc(KeshStream *s)
{
    if (is_file(s))
        return std::fgetc(s->file);
    if (is_memory(s) && bytes_left(s))
        return s->data[s->pos++];
    return 0;
}

uint8_t kesh_fread_uint8(KeshStream *s) { return read_value<uint8_t>(s); }
int8_t kesh_fread_int8(KeshStream *s) { return read_value<int8_t>(s); }
uint16_t kesh_fread_uint16(KeshStream *s) { return read_value<uint16_t>(s); }
int16_t kesh_fread_int16(KeshStream *s) { return read_value<int16_t>(s); }
uint32_t kesh_fread_uint32(KeshStream *s) { return read_value<uint32_t>(s); }
int32_t kesh_fread_int32(KeshStream *s) { return read_value<int32_t>(s); }
float kesh_fread_float(KeshStream *s) { return read_value<float>(s); }
void kesh_fwrite_uint8(uint8_t value, KeshStream *s) { write_value(value, s); }
void kesh_fwrite_int8(int8_t value, KeshStream *s) { write_value(value, s); }
void kesh_fwrite_uint16(uint16_t value, KeshStream *s) { write_value(value, s); }
void kesh_fwrite_int16(int16_t value, KeshStream *s) { write_value(value, s); }
void kesh_fwrite_uint32(uint32_t value, KeshStream *s) { write_value(value, s); }
void kesh_fwrite_int32(int32_t value, KeshStream *s) { write_value(value, s); }
void kesh_fwrite_float(float value, KeshStream *s) { write_value(value, s); }

int kesh_fread_int32s(int32_t *values, int count, KeshStream *s)
{
    return kesh_fread(values, 4, count, s);
}

int kesh_fwrite_int32s(const int32_t *values, int count, KeshStream *s)
{
    return kesh_fwrite(values, 4, count, s);
}

int kesh_fread_int16s(int16_t *values, int count, KeshStream *s)
{
    return kesh_fread(values, 2, count, s);
}

int kesh_fwrite_int16s(const int16_t *values, int count, KeshStream *s)
{
    return kesh_fwrite(values, 2, count, s);
}

char *kesh_fgets_sensitive(char *buffer, int n, KeshStream *s)
{
    if (n <= 0)
        return nullptr;
    buffer[0] = 0;
    if (!is_file(s) && !is_memory(s))
        return nullptr;
    if (kesh_feof(s))
        return nullptr;
    if (n == 1)
        return buffer;
    // A file's end before the first byte reads as byte 255: an empty line.
    int c = next_byte(s);
    int length = 0;
    if (c != '\n' && c != '\r' && c != 255 && c != -1) {
        buffer[length++] = (char)c;
        while (length < n - 1) {
            c = next_byte(s);
            if (c == -1 || c == '\n' || c == '\r')
                break;
            buffer[length++] = (char)c;
        }
    }
    buffer[length] = 0;
    if (c == '\r') {
        int d = next_byte(s);
        if (d != '\n' && d != -1)
            put_back(s, d);
    }
    return buffer;
}

char *kesh_fgets(char *buffer, int n, KeshStream *s)
{
    if (is_file(s))
        return n > 0 ? std::fgets(buffer, n, s->file) : nullptr;
    if (is_memory(s))
        return kesh_fgets_sensitive(buffer, n, s);
    return nullptr;
}

int kesh_fprintf_1d(KeshStream *s, const char *format, int value)
{
    stream_printf(s, format, value);
    return 0;
}

int kesh_fprintf_4x(KeshStream *s, const char *format, int a, int b, int c, int d)
{
    stream_printf(s, format, a, b, c, d);
    return 0;
}

int kesh_fprintf_1s(KeshStream *s, const char *format, const char *text)
{
    stream_printf(s, format, text);
    return 0;
}

int kesh_fwrite_lz4(const void *data, int length, KeshStream *s)
{
    // LZ4's bound is 0 for lengths it cannot take: nothing is compressed.
    int bound = length >= 0 && (data || length == 0) ? LZ4_compressBound(length) : 0;
    char *packed = bound > 0 ? (char *)kesh_malloc((size_t)bound) : nullptr;
    const char *source = data ? (const char *)data : "";
    int c = packed ? LZ4_compress_HC(source, packed, length, bound, LZ4_HC_LEVEL) : 0;
    kesh_fwrite_int32(c, s);
    kesh_fwrite(packed, 1, c, s);
    kesh_free(packed);
    return c;
}

int kesh_fread_lz4(void *destination, int size, KeshStream *s)
{
    int32_t c = kesh_fread_int32(s);
    // No block of size bytes compresses to more than LZ4's bound for it.
    int64_t bound = size < 0 ? 0 : (int64_t)size + size / 255 + 16;
    if (c < 0 || c > bound || c > stream_rest(s))
        return -1;
    char *packed = (char *)kesh_malloc((size_t)c);
    if (!packed)
        return -1;
    int n = -1;
    if (kesh_fread(packed, 1, c, s) == c)
        n = LZ4_decompress_safe(packed, (char *)destination, c, size);
    kesh_free(packed);
    return n < 0 ? -1 : n;
}

// ---- six-bit character codes ----

const char kesh_int6_chars[64] = {
    '.', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O',
    'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', '0', '1', '2', '3', '4',
    '_', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o',
    'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z', '5', '6', '7', '8', '9',
};

const uint8_t kesh_int6_codes[128] = {
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 0x00
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 0x10
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // ' ' .. '/'
    27, 28, 29, 30, 31, 59, 60, 61, 62, 63, 0,  0,  0,  0,  0,  0,   // '0' .. '?'
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,  // '@' .. 'O'
    16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 0,  0,  0,  0,  32,  // 'P' .. '_'
    0,  33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,  // '`' .. 'o'
    48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 0,  0,  0,  0,  0,   // 'p' .. 0x7F
};

int kesh_int6_to_ascii(int code)
{
    return (unsigned)code < 64 ? kesh_int6_chars[code] : 0;
}

int kesh_ascii_to_int6(int c)
{
    return (unsigned)c < 128 ? kesh_int6_codes[c] : 0;
}

// ---- zlib blocks ----

namespace {

constexpr unsigned LODEPNG_ALLOC_ERROR = 83;  // lodepng's "memory allocation failed"

LodePNGCompressSettings make_zlib_settings()
{
    LodePNGCompressSettings settings;
    lodepng_compress_settings_init(&settings);
    settings.btype = 2;
    settings.use_lz77 = 1;
    settings.windowsize = 512;
    return settings;
}

LodePNGCompressSettings zlib_settings = make_zlib_settings();

// Moves lodepng's result (a malloc block) into a framework block.
int hand_over(unsigned error, unsigned char *result, size_t n, uint8_t **out, int *out_length)
{
    *out = nullptr;
    *out_length = 0;
    if (!error) {
        uint8_t *copy = n <= KESH_MAX_ALLOC ? (uint8_t *)kesh_malloc(n) : nullptr;
        if (copy) {
            if (n)
                std::memcpy(copy, result, n);
            *out = copy;
            *out_length = (int)n;
        } else {
            error = LODEPNG_ALLOC_ERROR;
        }
    }
    std::free(result);
    return (int)error;
}

}  // namespace

int kesh_compress(const void *data, int length, uint8_t **out, int *out_length)
{
    unsigned char *result = nullptr;
    size_t n = 0;
    unsigned error = lodepng_zlib_compress(&result, &n, (const unsigned char *)data,
                                           length > 0 ? (size_t)length : 0, &zlib_settings);
    return hand_over(error, result, n, out, out_length);
}

int kesh_decompress(const void *data, int length, uint8_t **out, int *out_length)
{
    unsigned char *result = nullptr;
    size_t n = 0;
    unsigned error = lodepng_zlib_decompress(&result, &n, (const unsigned char *)data,
                                             length > 0 ? (size_t)length : 0,
                                             &lodepng_default_decompress_settings);
    return hand_over(error, result, n, out, out_length);
}

void kesh_set_zlib_window_size(int size)
{
    zlib_settings.windowsize = (unsigned)size;
}

void kesh_config_default()
{
    kesh_config_default_for(VOLETA_RPI, "/boot/config.txt.picade-preinstall");
}

void kesh_config_default_for(int rpi, const char *picade_marker)
{
    KeshConfig &c = cconfig;
    std::memset(&c, 0, sizeof c);
    c.sound_volume = 256;
    c.foreground_sleep_ms = 2;
    if (rpi) {
        struct stat st;
        if (stat(picade_marker, &st) == 0) {
            kesh_debug("detected picade\n");
            c.cabinet = 1;
            c.sound_volume = 64;
            c.foreground_sleep_ms = 5;
        } else {
            c.foreground_sleep_ms = 1;
        }
    }
    c.depth = 32;
    c.music_volume = 256;
    c.background_sleep_ms = 10;
    c.window_x = -1;
    c.window_y = -1;
    c.display = -1;
    c.mix_buffer_size = 1024;
    c.windib = -1;
    c.fullscreen_method = 1;
    c.pixel_perfect = -1;
    c.keep_aspect = 1;
    c.timeout = 30;
}

namespace {

enum KeyKind { KEY_INT, KEY_PAIR, KEY_VIDEO_MODE, KEY_WINDOW_POSITION, KEY_DESKTOP_PATH,
               KEY_BLIT_METHOD, KEY_MAP_SCANCODES };

struct ConfigKey {
    const char *name;  // matches every line that begins with it
    KeyKind kind;
    int32_t KeshConfig::*first;
    int32_t KeshConfig::*second;
};

// Tested in this order; the first that matches takes the line.
const ConfigKey config_keys[] = {
    {"video_mode", KEY_VIDEO_MODE, &KeshConfig::window_width, &KeshConfig::window_height},
    {"window_size", KEY_PAIR, &KeshConfig::window_width, &KeshConfig::window_height},
    {"screen_size", KEY_PAIR, &KeshConfig::screen_width, &KeshConfig::screen_height},
    {"windowed", KEY_INT, &KeshConfig::windowed, nullptr},
    {"foreground_sleep_ms", KEY_INT, &KeshConfig::foreground_sleep_ms, nullptr},
    {"background_sleep_ms", KEY_INT, &KeshConfig::background_sleep_ms, nullptr},
    {"sound_volume", KEY_INT, &KeshConfig::sound_volume, nullptr},
    {"music_volume", KEY_INT, &KeshConfig::music_volume, nullptr},
    {"mix_buffer_size", KEY_INT, &KeshConfig::mix_buffer_size, nullptr},
    {"windib", KEY_INT, &KeshConfig::windib, nullptr},
    {"opengl_blit", KEY_INT, &KeshConfig::opengl_blit, nullptr},
    {"show_fps", KEY_INT, &KeshConfig::show_fps, nullptr},
    {"large_window", KEY_INT, &KeshConfig::large_window, nullptr},
    {"frameless", KEY_INT, &KeshConfig::frameless, nullptr},
    {"window_position", KEY_WINDOW_POSITION, &KeshConfig::window_x, &KeshConfig::window_y},
    {"sessions", KEY_INT, &KeshConfig::sessions, nullptr},
    {"rmb_key", KEY_INT, &KeshConfig::rmb_key, nullptr},
    {"desktop_path", KEY_DESKTOP_PATH, nullptr, nullptr},
    {"fullscreen_method", KEY_INT, &KeshConfig::fullscreen_method, nullptr},
    {"blit_method", KEY_BLIT_METHOD, &KeshConfig::blit_method, nullptr},
    {"read_controllers_in_background", KEY_INT, &KeshConfig::read_controllers_in_background,
     nullptr},
    {"map_scancodes", KEY_MAP_SCANCODES, nullptr, nullptr},
    {"use_wget", KEY_INT, &KeshConfig::use_wget, nullptr},
};

constexpr int CONFIG_LINE = 255;  // config.txt is read in lines of up to 254 bytes

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// A list of "a=b" pairs separated by commas: key a acts as key b. Entries
// are never cleared, so several lists add up.
void read_scancode_map(const char *p)
{
    KeshConfig &c = cconfig;
    while (*p == ' ')
        p++;
    while (is_digit(*p)) {
        int a = 0, b = 0;
        if (std::sscanf(p, "%d=%d", &a, &b) != 2)
            a = b = 0;
        if (a >= 0 && a <= 511 && b >= 1 && b <= 511)
            c.map_scancodes[a] = b;
        p += std::strcspn(p, ",");
        if (*p == ',')
            p++;
    }
    for (int a = 0; a < 512; a++) {
        int b = c.map_scancodes[a];
        if (b > 0 && b < 512)
            c.map_scancodes_reverse[b] = a;
    }
}

// Sizes past this are no window or screen any host makes.
constexpr int SIZE_MAX_PIXELS = 16384;

// One key's value into the record; false when its numbers do not scan (the
// fields then keep what they held).
bool apply_key(const ConfigKey &k, const char *value)
{
    KeshConfig &c = cconfig;
    int v[2];
    switch (k.kind) {
    case KEY_INT:
        if (kesh_scan_ints(value, v, 1) != 1)
            return false;
        c.*k.first = v[0];
        return true;
    case KEY_PAIR:
    case KEY_VIDEO_MODE:
    case KEY_WINDOW_POSITION: {
        int n = kesh_scan_ints(value, v, 2);
        if (n >= 1)
            c.*k.first = v[0];
        if (n == 2)
            c.*k.second = v[1];
        if (k.kind == KEY_VIDEO_MODE) {
            c.screen_width = c.window_width;
            c.screen_height = c.window_height;
        } else if (k.kind == KEY_WINDOW_POSITION) {
            kesh_debugf("new window position: %d, %d\n", c.window_x, c.window_y);
        }
        return n == 2;
    }
    case KEY_DESKTOP_PATH:
        // The byte after the key is a separator, unless the line ends there.
        kesh_fix_path_string(value[0] ? value + 1 : value, c.desktop_path);
        return true;
    case KEY_BLIT_METHOD:
        if (kesh_scan_ints(value, v, 1) != 1)
            return false;
        c.blit_method = v[0];
        if (c.blit_method == 1)
            c.software_blit = 1;
        else if (c.blit_method == 2)
            c.software_blit = 0;
        return true;
    case KEY_MAP_SCANCODES:
        read_scancode_map(value);
        return true;
    }
    return false;
}

// Comments and blank lines need no key.
bool is_comment_or_blank(const char *line)
{
    line += std::strspn(line, " \t");
    return line[0] == 0 || line[0] == '/';
}

// One line of config.txt, its line end already removed: whether a key took
// it (or it is a comment or blank).
bool read_config_line(const char *line, int *logged)
{
    if (line[0] && line[0] != '/')
        kesh_debugf("%02d %s\n", ++*logged, line);
    for (const ConfigKey &k : config_keys) {
        size_t n = std::strlen(k.name);
        if (std::strncmp(line, k.name, n) == 0)
            return apply_key(k, line + n);
    }
    bool taken = kesh_load_config_func && kesh_load_config_func(line) == 1;
    return taken || is_comment_or_blank(line);
}

// The per-user config.txt as it was read, kept as config.txt.bak before the
// save replaces it when a line of it was not understood (and so would be lost).
std::string config_as_read;
bool config_not_understood;

// Writes the file as read beside path as "<path>.bak"; false when that fails.
bool keep_config_as_read(const char *path)
{
    std::string backup = std::string(path) + ".bak";
    KeshStream *s = kesh_fopen_atomic(backup.c_str());
    if (s)
        kesh_fwrite(config_as_read.data(), 1, (int)config_as_read.size(), s);
    if (!s || kesh_fclose_atomic(s)) {
        kesh_debugf("** could not keep the old config.txt as %s: not saving over it\n",
                    backup.c_str());
        return false;
    }
    kesh_debugf("kept the old config.txt as %s\n", backup.c_str());
    return true;
}

// The SHA-1 of a whole file as hex text into digest (44 bytes); false when
// the file cannot be read.
bool file_digest(const char *path, char *digest)
{
    KeshStream *s = kesh_load_file(path);
    if (!s)
        return false;
    kesh_sha1(s->data, s->size, digest);
    kesh_fclose(s);
    return true;
}

}  // namespace

KeshLoadConfigFunc kesh_load_config_func;
KeshSaveConfigFunc kesh_save_config_func;

void kesh_set_load_config_func(KeshLoadConfigFunc f)
{
    kesh_load_config_func = f;
}

void kesh_set_save_config_func(KeshSaveConfigFunc f)
{
    kesh_save_config_func = f;
}

void kesh_config_load()
{
    KeshConfig &c = cconfig;
    if (c.config_read)
        return;
    c.config_path[0] = 0;
    c.config_digest[0] = 0;
    // kesh_fopen takes the virtual disk's config.txt when the per-user one
    // does not open.
    char path[1024];
    kesh_prefix_with_appdata_path("config.txt", path);
    KeshStream *s = kesh_fopen(path, "r");
    if (!s) {
        kesh_prefix_with_program_path("config.txt", path);
        s = kesh_fopen(path, "r");
    }
    if (!s)
        return;
    std::strcpy(c.config_path, path);
    kesh_debug("Found config.txt\n");
    kesh_debug(">\n");

    // A file is read whole so that CR, LF and CR LF all end lines (the
    // memory-stream reader takes each of them); the bytes are kept for
    // config.txt.bak.
    KeshStream *text = s;
    KeshStream *loaded = s->kind == KESH_STREAM_FILE ? kesh_load_file(path) : nullptr;
    if (loaded) {
        loaded->pos = 0;  // kesh_load_file leaves it at the end
        text = loaded;
    }
    char per_user[1024];
    kesh_prefix_with_appdata_path("config.txt", per_user);
    config_not_understood = false;
    config_as_read.clear();
    if (loaded && std::strcmp(path, per_user) == 0)
        config_as_read.assign((const char *)loaded->data, (size_t)loaded->size);

    char line[CONFIG_LINE];
    int logged = 0, number = 0;
    while (kesh_fgets(line, sizeof line, text)) {
        number++;
        size_t n = std::strlen(line);
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
            line[--n] = 0;
        if (!read_config_line(line, &logged) && !config_not_understood) {
            kesh_debugf("** config.txt line %d not understood: %.200s\n", number, line);
            config_not_understood = true;
        }
    }
    kesh_debug("<\n");
    kesh_fclose(loaded);
    if (config_as_read.empty())
        config_not_understood = false;

    c.window_width = std::clamp(c.window_width, 0, SIZE_MAX_PIXELS);
    c.window_height = std::clamp(c.window_height, 0, SIZE_MAX_PIXELS);
    c.screen_width = std::clamp(c.screen_width, 0, SIZE_MAX_PIXELS);
    c.screen_height = std::clamp(c.screen_height, 0, SIZE_MAX_PIXELS);
    c.sound_volume = std::clamp(c.sound_volume, 0, 256);
    c.music_volume = std::clamp(c.music_volume, 0, 256);
    c.foreground_sleep_ms = std::clamp(c.foreground_sleep_ms, 0, 200);
    c.background_sleep_ms = std::clamp(c.background_sleep_ms, 0, 200);
    if (c.mix_buffer_size < 512 || c.mix_buffer_size > 8192)
        c.mix_buffer_size = 1024;

    kesh_fclose(s);
    c.config_read = 1;
    file_digest(c.config_path, c.config_digest);
}

void kesh_config_save()
{
    char path[1024];
    kesh_prefix_with_appdata_path("config.txt", path);
    // Keep a config.txt that was edited on disk while the program ran.
    char digest[44];
    if (file_digest(path, digest) && cconfig.config_digest[0] &&
        std::strncmp(digest, cconfig.config_digest, 40) != 0)
        return;
    // A file with lines the reader did not understand is kept first, once.
    if (config_not_understood && std::strcmp(path, cconfig.config_path) == 0) {
        if (!keep_config_as_read(path))
            return;
        config_not_understood = false;
    }
    // Written beside the old file and renamed over it: a failed write
    // leaves the old settings.
    KeshStream *s = kesh_fopen_atomic(path);
    if (!s)
        return;
    cconfig.windowed = kesh_get_windowed();

    const KeshConfig &snap = cconfig0, &live = cconfig;
    const char *title = kesh_state.app_title;
    stream_printf(s, "// - - - - - - - - - - - - - - - - - - - - - - - - - - - -\n");
    stream_printf(s, "// Configuration for %s\n// \n", title);
    stream_printf(s, "// config.txt is read on startup and saved on exit.\n");
    stream_printf(s, "// To generate the default config.txt, delete this file.\n// \n");
    stream_printf(s, "// - - - - - - - - - - - - - - - - - - - - - - - - - - - -\n");
    stream_printf(s, "\n\n// :: Video Settings\n\n");
    stream_printf(s, "window_size %d %d // window width, height\n", snap.window_width,
                  snap.window_height);
    stream_printf(s, "screen_size %d %d // screen width, height (stretched to window) \n",
                  snap.screen_width, snap.screen_height);
    stream_printf(s, "show_fps %d // Draw frames per second in the corner\n", snap.show_fps);
    stream_printf(s, "\n\n// :: Window Settings\n\n");
    stream_printf(s, "windowed %d // 1 to start up in windowed mode\n", live.windowed);
    stream_printf(s,
                  "window_position %d %d // x and y position of window (-1, -1 to let the window "
                  "manager decide)\n",
                  live.window_x, live.window_y);
    stream_printf(s, "frameless %d // 1 to use a window with no frame\n", snap.frameless);
    stream_printf(s,
                  "fullscreen_method %d // 0 maximized window (linux)  1 borderless desktop-sized "
                  "window  2 hardware fullscreen (warning: erratic behaviour under some drivers)\n",
                  live.fullscreen_method);
    stream_printf(s,
                  "blit_method %d  // 0 auto  1 software (slower but sometimes more reliable)  2 "
                  "hardware (can do filtered scaling) \n\n",
                  snap.blit_method);
    stream_printf(s, "\n\n// :: System Settings\n\n");
    stream_printf(s,
                  "foreground_sleep_ms %d // number of milliseconds to sleep each frame. Try 10 "
                  "to conserve battery power\n\n",
                  snap.foreground_sleep_ms);
    stream_printf(s,
                  "background_sleep_ms %d // number of milliseconds to sleep each frame when "
                  "running in the background\n\n",
                  snap.background_sleep_ms);
    stream_printf(s, "sessions %d // number of times program has been run\n\n", live.sessions);
    stream_printf(s, "// (scancode) hold this key down and left-click to simulate right-click\n");
    stream_printf(s, "rmb_key %d // 0 for none  226 for LALT\n\n", snap.rmb_key);
    stream_printf(s, "// Desktop for saving screenshots etc. Defaults to $HOME/Desktop\n");
    stream_printf(s, "desktop_path %s\n\n", snap.desktop_path);
    stream_printf(s, "// 1 to allow controller input even when application is in background\n");
    stream_printf(s, "read_controllers_in_background %d\n\n", live.read_controllers_in_background);
    stream_printf(s, "\n\n// :: Audio Settings (use \"volume\" for voleta)\n\n");
    stream_printf(s, "sound_volume %d // 0..256\n", live.sound_volume);
    stream_printf(s, "music_volume %d // 0..256\n", live.music_volume);
    stream_printf(s, "\n\n// :: usually 1024. Try 2048 if you get choppy sound\n\n");
    stream_printf(s, "mix_buffer_size %d\n", live.mix_buffer_size);
    stream_printf(s,
                  "\n\n// :: map scancodes. Format: 44=47,80=89,..  (scancode a, scancode b -- "
                  "when press a, generates b)\n");
    stream_printf(s, "// run the program with -scancodes to determine which scancodes to use\n");
    stream_printf(s, "map_scancodes ");
    for (int a = 0; a < 512; a++)
        if (live.map_scancodes[a] >= 1 && live.map_scancodes[a] <= 511)
            stream_printf(s, "%d=%d,", a, live.map_scancodes[a]);
    stream_printf(s, "\n");
    stream_printf(s,
                  "\n\nuse_wget %d // (Linux) 1 to use wget for downloads instead of libcurl "
                  "(must be installed)\n\n",
                  snap.use_wget);
    stream_printf(s, "\n\n// :: %s \n\n", title);

    if (kesh_save_config_func)
        kesh_save_config_func(s);
    kesh_fclose_atomic(s);
}
