// The log files printh writes, kept between calls: each folder formed and
// made once (again when what it is formed from changes or a write failed),
// each file's descriptor kept open for appending with its size in memory.
// Every line reaches the file before the call returns; once a frame each
// kept path is checked to still name its open file, so a file removed or
// renamed meanwhile is created again.
#pragma once

#include <cstdint>
#include <string>

// The most log files kept open at once: the least recently written is
// closed to open another, so a cart naming many files holds few
// descriptors.
constexpr int PRINTH_OPEN_MAX = 16;

// The folder log files go to (the game's output folder, or the desktop
// folder with to_desktop), ending with "/"; "" when it cannot be used.
// Formed and made the first time, and again when the per-user or desktop
// folder, the home or the cart's title changed, or after a failed write;
// a folder that cannot be used stays so until then.
const std::string &printh_folder(int to_desktop);

// Finds or opens the log file path (the folder of to_desktop and a name)
// for appending: its real parent folder lies inside the folder's, no
// symbolic link is followed and it is (or becomes) a regular file. The
// path is logged the first time it is seen. The kept file's number, -1
// when it may not be written, -2 when adding bytes (after emptying it with
// overwrite) would take it past PRINTH_FILE_SIZE_MAX (nothing created).
int printh_open_file(int to_desktop, const std::string &path, int64_t adding, int overwrite);
// Writes line to a file printh_open_file gave, emptying it first with
// overwrite; false when the write failed (the file is closed and its
// folder formed again at the next call).
bool printh_write_file(int file, const std::string &line, int overwrite);

// Once a frame: closes each kept file whose path no longer names it
// (removed, renamed, replaced), so the next write creates it again, and
// reads the size of the others afresh.
void printh_check_open_files();
// Closes every kept file: the end of a run.
void printh_close_files();
// How many files are kept open.
int printh_open_file_count();
