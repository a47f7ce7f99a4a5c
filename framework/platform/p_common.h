// Host services: folders and paths, clipboard, directory search, dates and
// timers.
#pragma once

#include <cstdint>
#include <ctime>
#include <dirent.h>

// A directory search in progress; the caller owns the record.
struct KeshFind {
    char folder[1024];  // as the caller gave it
    char name[256];     // the current entry
    int32_t mode;       // host file-mode bits (0x4000 folder, 0x8000 regular file)
    int32_t size;       // bytes, low 32 bits
    int64_t time;       // modification time, seconds since the epoch
    char filter[256];   // the pattern's text after its leading '*', or empty
    int32_t filter_length;
    int32_t mode_mask;  // an entry matches when its mode shares a bit with this
    DIR *dir;           // the open folder, or null
};

// A moment as six numbers: year, month 1-12, day 1-31, hour, minute, second.
struct KeshDateTime {
    int32_t year, month, day, hour, minute, second;
};

// A folder under which nothing can be opened or made (every host call
// fails there): paths that cannot be used point into it, so that a failure
// never writes into the current folder instead.
extern const char KESH_NOWHERE[];

// Why the per-user or the desktop folder cannot be used, as the last path
// built in it found; why is null while it can be.
struct KeshFolderProblem {
    char folder[1024];  // the folder, "" when HOME names none
    const char *why;    // short: "not a folder", "no permission", ...
    int reported;       // said on standard error already (once a run)
    int readable;       // only writing fails: paths still point into it
};
extern KeshFolderProblem kesh_home_problem, kesh_desktop_problem;

// Paths. Each writes a whole path into out, which holds 1024 characters; a
// path that would not fit goes into KESH_NOWHERE (logged), cut when even
// that does not fit: never empty.
// The per-user folder + name: -home (made when missing, one level), else
// $HOME/.harrowmint/<title>/ (both made when missing; $HOME never is). When
// the folder cannot be used (HOME unset or empty, the path too long, not a
// folder, not writable) that is said once on standard error and the path
// goes into KESH_NOWHERE: nothing is kept that run. A folder that only
// cannot be written is still used for reading: the path points into it.
void kesh_prefix_with_appdata_path(const char *name, char *out);
// The executable's folder + name; "./" + name when it cannot be read.
void kesh_prefix_with_program_path(const char *name, char *out);
// The desktop folder + name: -desktop or desktop_path, else $HOME/Desktop,
// made when missing (one level, never its parents). When it cannot be used
// that is said once on standard error and the path goes into KESH_NOWHERE.
void kesh_prefix_with_desktop_path(const char *name, char *out);
// The working folder + name; the bare name when it cannot be read.
void kesh_prefix_with_current_path(const char *name, char *out);
// 1 when the path points into KESH_NOWHERE: a path that could not be built,
// which names no file; 0 otherwise.
int kesh_is_nowhere(const char *path);
// Creates one folder with mode 0755; the host's result.
int kesh_mkdir(const char *path);
// Removes a file; the host's result.
int kesh_remove(const char *path);

// Clipboard (needs the host's video subsystem).
// 0 when the host took the text; 1 without a video subsystem or when the
// host refused it.
int kesh_set_clipboard_text(const char *text);
// Takes the text and does nothing with it. Returns 0.
int kesh_set_clipboard_text_preemptive(const char *text);
// A kesh_malloc copy of the clipboard's text, empty when none (null only
// when the copy cannot be allocated); free it with kesh_free.
char *kesh_get_clipboard_text();
// 1 when the clipboard holds text.
int kesh_has_clipboard_text();
// Writes the clipboard's text to a file: 0, or 1 when there is no text or
// the file cannot be written.
int kesh_save_clipboard_to_file(const char *path);
// Puts a file's first MiB on the clipboard as text: 0, or 1 when the file
// cannot be read or the host did not take the text.
int kesh_load_clipboard_from_file(const char *path);

// Directory search. 0 when an entry was found, 1 when none (or the folder
// cannot be opened). A pattern "*.ext" filters on names ending in ".ext",
// ignoring case; any other pattern lets every name through.
int kesh_find_first(const char *folder, const char *pattern, KeshFind *find, int mode_mask);
int kesh_find_next(KeshFind *find);
// Closes the folder; null is ignored. Returns 0.
int kesh_find_close(KeshFind *find);
// 1 when the folder can be opened and lists a folder entry.
int kesh_directory_exists(const char *path);
// 1 when the file opens for reading through kesh_fopen (so files of the
// virtual disk count).
int kesh_file_exists(const char *path);
// 1 when anything on disk holds the name: a file (readable or not), a
// folder, a link (a dangling one too), a FIFO or a device. The test of a
// name that a new file must not replace; any thread.
int kesh_path_taken(const char *path);

// Dates and time.
// Local time t as "%Y-%m-%d %H:%M:%S" in out (32 bytes); the length, 0 when
// t has no local time.
int kesh_print_date(time_t t, char *out);
// Today as year * 10000 + month * 100 + day, each part also stored where its
// pointer is not null; 0 (outputs untouched) when local time is unavailable.
int kesh_get_date(int *year, int *month, int *day);
int kesh_get_date_at(time_t t, int *year, int *month, int *day);
// Now as local time (local 1) or UTC (local 0); all 0 when unavailable.
void kesh_get_datetime(KeshDateTime *out, int local);
void kesh_get_datetime_at(time_t t, KeshDateTime *out, int local);
// Milliseconds since the host library started.
int kesh_get_time();
void kesh_delay(int ms);
// Remembers the process's CPU time.
void kesh_timer_start();
// Nanoseconds of process CPU time since kesh_timer_start.
int64_t kesh_timer_end();
