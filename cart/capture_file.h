// A capture's file: written beside its name and put in place once whole.
// A sequential name (base_N.ext, chosen by the player) never replaces
// anything: where something took the name meanwhile (another program's
// capture, a file, a folder, a link, a FIFO), the file takes the next
// free number, and the log says which. A fixed or timestamped name
// replaces an older file of that name, as the name rule says. Any thread.
#pragma once

#include <string>

struct KeshStream;

// Where a capture goes: the path of its file, and whether its name is
// sequential.
struct CaptureName {
    std::string path;
    bool sequential = false;
};

// 1 when a sequential capture may not take path: anything is there on
// disk, or a pending capture is to write it.
int capture_path_taken(const char *path);
// Opens the write of the capture's file; null when it cannot be made (or
// the path is empty).
KeshStream *capture_file_open(const CaptureName &name);
// Puts the written file in place and frees the stream: 0 when it is there
// (a sequential one under its name or the next free number), 1 when it
// failed (no file is left, nothing is replaced). Null gives 1.
int capture_file_close(KeshStream *file, const CaptureName &name);
