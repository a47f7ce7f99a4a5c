// printh's log files: the name rule, the per-game and desktop folders they
// stay inside, and the limits on their number and size.
#pragma once

#include <cstddef>
#include <cstdint>

// What a write to a log file came to.
enum PrinthResult {
    PRINTH_WRITTEN = 0,
    PRINTH_BAD_NAME,       // "printh: bad log file name"
    PRINTH_TOO_MUCH,       // "printh: too much log data (10mb max)"
    PRINTH_TOO_MANY_FILES, // "too many printh files"
    PRINTH_NOT_WRITTEN,    // "printh: could not write file" (a message)
};

// Bytes printh may write between two rate-limit resets (the total stays
// at most this), the files it may write to, and the size no log file
// passes.
constexpr int32_t PRINTH_BYTES_MAX = 0x9FFFFF;
constexpr int PRINTH_FILES_MAX = 64;
constexpr int64_t PRINTH_FILE_SIZE_MAX = 0xA00000;

// The log file name of a cart's name into out (1024 bytes): the name with
// its extension when that is one of the log extensions, else with ".vtl"
// appended. 1 (out "") when the name holds ".." or a character other than
// a-z, 0-9, space, ".", "/" and "_", or would not fit; else 0.
int get_vtl_log_file_name(const char *name, char *out);

// Writes the escaped text (length bytes of text; a zero byte before the end
// leaves the line break off) and a line break to the log file, replacing
// it when overwrite is set, in the game's output folder or the desktop
// folder. The file must lie inside that folder (real paths compared, no
// symbolic link followed) and its whole host path fit 1024 bytes.
PrinthResult printh_to_file(const char *text, size_t length, const char *file, int overwrite,
                            int to_desktop);
// The runtime error text of a result; null for PRINTH_WRITTEN and
// PRINTH_NOT_WRITTEN.
const char *printh_error_text(PrinthResult result);

// The byte total and the files written since the last reset; emptied once
// a minute by reset_rate_limits.
int32_t printh_bytes_written();
int printh_files_written();
void clear_printh_rate_limit();
