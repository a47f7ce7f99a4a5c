// The directory listing and the command line's leftovers.
#include "runtime/command_line.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cart/paths.h"
#include "console/console_print.h"
#include "console/state.h"
#include "framework/platform/p_common.h"
#include "runtime/state.h"

// Slot 0 holds the line being typed and slots 1 on the stored commands, newest first; commands
// counts them up to 256.
char command_history[COMMAND_HISTORY_SIZE][256];
int commands;
int command_history_pos;

namespace {

// File-type bits of a find's mode; is_folder compares the top four bits.
constexpr int FOLDER_MODE = 0x4000;
constexpr int FILE_MODE = 0x8000;

// The search of the listing in progress.
KeshFind listing_find;

bool is_folder(int mode)
{
    return (mode & 0xF000) == FOLDER_MODE;
}

} // namespace

// Advances the listing one entry per call: listing_state carries the open search from folders to
// files across calls, and listing_lines_left limits how many lines print before "--more--".
void voleta_list_files(const char *path)
{
    // A zero line budget stops the listing without closing its search.
    if (prun.listing_lines_left == 0)
        return;
    if (prun.listing_state == LISTING_NONE) {
        if (!path)
            return;
        std::string folder = resolve_to_host_filename(path);
        // A trailing "*" from the resolved path is dropped so the folder is searched.
        if (!folder.empty() && folder.back() == '*')
            folder.pop_back();
        char shown[1024];
        normalise_voleta_path(path, shown);
        char heading[1100];
        std::snprintf(heading, sizeof heading, "directory: %s", shown[0] ? shown : "/");
        voleta_print_col(heading, 12);
        if (folder.empty() || !kesh_directory_exists(folder.c_str())) {
            voleta_print("not found");
            return;
        }
        prun.listing_state = LISTING_FOLDERS;
        // A failed first search goes straight to the files; "." and ".." are never printed.
        if (kesh_find_first(folder.c_str(), "*", &listing_find, FOLDER_MODE) != 0)
            prun.listing_state = LISTING_FOLDERS_DONE;
        else if (std::strcmp(listing_find.name, ".") != 0 && std::strcmp(listing_find.name, "..") != 0) {
            voleta_print_col(listing_find.name, 14);
            prun.listing_lines_left--;
        }
    } else if (prun.listing_state == LISTING_FOLDERS) {
        if (kesh_find_next(&listing_find) != 0) {
            prun.listing_state = LISTING_FOLDERS_DONE;
        } else if (std::strcmp(listing_find.name, ".") != 0 && std::strcmp(listing_find.name, "..") != 0) {
            voleta_print_col(listing_find.name, 14);
            prun.listing_lines_left--;
        }
    }
    if (prun.listing_state == LISTING_FOLDERS_DONE || prun.listing_state == LISTING_FILES) {
        int found;
        if (prun.listing_state == LISTING_FOLDERS_DONE) {
            // The folder is copied before closing, because the file search reuses listing_find.
            std::string folder = listing_find.folder;
            kesh_find_close(&listing_find);
            prun.listing_state = LISTING_FILES;
            found = kesh_find_first(folder.c_str(), "*", &listing_find, FILE_MODE) == 0;
        } else {
            found = kesh_find_next(&listing_find) == 0;
        }
        if (!found) {
            kesh_find_close(&listing_find);
            prun.listing_state = LISTING_NONE;
        } else if (std::strstr(listing_find.name, ".vt")) {
            voleta_print(listing_find.name);
            prun.listing_lines_left--;
        } else if (!is_folder(listing_find.mode) && std::strcmp(prun.listing_filter, "*") == 0) {
            voleta_print_col(listing_find.name, 5);
            prun.listing_lines_left--;
        }
    }
    // "--more--" marks a listing stopped by its budget with entries left.
    if (prun.listing_lines_left == 0 && prun.listing_state != LISTING_NONE)
        voleta_print_col("--more--", 12);
}

void voleta_close_listing()
{
    if (prun.listing_state != LISTING_NONE)
        kesh_find_close(&listing_find);
    prun.listing_state = LISTING_NONE;
}

int store_command(const char *text)
{
    // An empty line or a repeat of the newest stored command is not stored, and the count returns
    // unchanged.
    if (!text[0] || (commands > 0 && std::strcmp(text, command_history[1]) == 0))
        return commands;
    // Entries move one slot down from the end, the last slot's entry dropping off; each source is
    // zero-ended at byte 255 before its copy.
    for (int k = COMMAND_HISTORY_SIZE - 2; k >= 1; k--) {
        command_history[k - 1][255] = 0;
        std::memcpy(command_history[k], command_history[k - 1], 256);
    }
    std::snprintf(command_history[1], 256, "%s", text);
    // Slot 0 is emptied for the next line.
    command_history[0][0] = 0;
    commands = commands + 1 < 256 ? commands + 1 : 256;
    return commands;
}

void tab_completion()
{
    char *line = command_history[0];
    char *word = std::strrchr(line, ' ');
    word = word ? word + 1 : line;
    char *name = std::strrchr(word, '/');
    name = name ? name + 1 : word;
    // The word's folder part, through its last slash, is resolved; with no slash it is the empty
    // string.
    std::string folder = resolve_to_host_filename(std::string(word, name).c_str());
    if (folder.empty())
        return;
    size_t typed = std::strlen(name);
    std::vector<std::string> matches;
    std::vector<bool> folders;
    KeshFind find;
    for (int r = kesh_find_first(folder.c_str(), "*", &find, 0xF000); r == 0; r = kesh_find_next(&find))
        if (find.name[0] != '.' && std::strncmp(find.name, name, typed) == 0) {
            matches.push_back(find.name);
            folders.push_back(is_folder(find.mode));
        }
    kesh_find_close(&find);
    if (matches.empty())
        return;
    // The prefix shared by all matches: "sprite" and "spring" after "sp" give "spri".
    std::string common = matches[0];
    for (const std::string &m : matches) {
        size_t n = 0;
        while (n < common.size() && n < m.size() && common[n] == m[n])
            n++;
        common.resize(n);
    }
    // A single folder match gets a "/" added.
    if (matches.size() == 1 && folders[0])
        common += "/";
    // A longer prefix replaces the typed name in place, the room ending at byte 255 of the line;
    // otherwise every match is listed.
    if (common.size() > typed) {
        size_t room = 255 - (name - line);
        std::snprintf(name, room + 1, "%s", common.c_str());
        return;
    }
    voleta_print_2_col("%d files", (int)matches.size(), 0, 14);
    for (const std::string &m : matches)
        voleta_print(m.c_str());
}

int visual_strlen(const char *text)
{
    int n = 0;
    // Bytes from 128 up count as two columns.
    for (const unsigned char *p = (const unsigned char *)text; *p; p++)
        n += *p >= 128 ? 2 : 1;
    return n;
}

int is_input_char(int c)
{
    // Escape (27) and codes up to 15 are not typed characters.
    return c != 27 && c > 15;
}
