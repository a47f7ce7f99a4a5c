// Sequential capture names: base_N.ext with the first N that nothing on
// disk (a file, a folder, a link...) and no pending capture holds, found
// in amortised constant time however many names are taken. For each
// folder, base name and extension it remembers where the free numbers
// start (every lower number is taken); that start is lowered as soon as a
// lower name is freed, so the first free number is always the one taken: a
// file leaving the folder (the host tells, see
// framework/platform/folder_watch.h) or a pending capture ending without
// its file. In a folder the host cannot watch the start is remembered for
// one update only. Main thread only.
#pragma once

#include <string>

// Watches a folder for files leaving it: kesh_watch_folder (tests put a
// host that cannot watch in its place).
extern int (*capture_watch_folder)(const std::string &folder);

// The path of name in the capture folder: the desktop folder (appdata 0) or
// the game's output folder (made when missing; the path is logged); ""
// when it does not fit there.
std::string capture_folder_path(const std::string &name, int appdata);
// The path of base_N.extension in the capture folder with the first free
// N; "" when a path does not fit or memory is refused.
std::string capture_sequential_path(const std::string &base, const char *extension, int appdata);
// A name handed out is free again: its capture ended without its file.
void capture_name_freed(const std::string &path);
// Once per update: the starts remembered in folders that are not watched
// are forgotten (a file may have left them).
void capture_names_next_update();
// Forgets every start and ends the watches (tests).
void capture_names_forget();
