// Folders watched for entries that leave them (deleted, or moved away), so
// that a caller who remembers which names a folder holds learns at once
// when one is freed. The host's inotify: one descriptor for every watch,
// read without waiting. Main thread only.
#pragma once

#include <string>
#include <vector>

// What left the watched folders since the last look.
struct KeshFolderChanges {
    std::vector<std::string> gone;  // folder + "/" + name of each entry that left
    std::vector<std::string> lost;  // folders whose watch ended (removed, moved away)
    bool all_lost = false;          // events were missed: every watch ended
};

// Watches folder (as the caller forms its files' paths, without a trailing
// "/"): 0 when it is watched (already, or now), 1 when the host cannot
// watch it (the caller then cannot rely on being told).
int kesh_watch_folder(const std::string &folder);
// What left the watched folders since the last call, in order. A folder
// whose watch ended (lost, or all_lost) is told of no more: watch it again.
// Memory refused while reading counts as missed events.
KeshFolderChanges kesh_folder_changes();
// Ends every watch.
void kesh_unwatch_folders();
