// A fresh temporary folder that is removed with everything in it.
#pragma once

#include <map>
#include <set>
#include <string>

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::string &path() const { return path_; }
    // path() + "/" + name
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The whole content of a file; empty when it cannot be read.
std::string read_file(const std::string &path);
// Writes text to a file, replacing it; false when it cannot be written.
bool write_file(const std::string &path, const std::string &text);
// What is under a path, told apart: "nothing", "folder", "FIFO", "link to
// TARGET", or "file MODE BYTES" (its bytes "" when it cannot be read).
std::string what_is(const std::string &path);
// The key lines of a config.txt text as key -> value, the value without
// its trailing comment and blanks.
std::map<std::string, std::string> config_values(const std::string &text);
// Every file and folder under a folder, as paths relative to it; empty when
// the folder does not exist.
std::set<std::string> folder_tree(const std::string &root);
