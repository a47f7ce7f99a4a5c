// Temporary folders and whole-file helpers for tests.
#include "tests/support/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

TempFolder::TempFolder()
{
    const char *tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the six X in place with a
    // unique suffix and creates the folder with mode 0700.
    std::string pattern = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/voleta-test-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    // The error_code form keeps the destructor from throwing; a failed removal is ignored.
    std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool write_file(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out);
}

std::string what_is(const std::string &path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return "nothing";
    if (S_ISLNK(st.st_mode))
        return "link to " + std::filesystem::read_symlink(path).string();
    if (S_ISDIR(st.st_mode))
        return "folder";
    if (S_ISFIFO(st.st_mode))
        return "FIFO";
    // The mode is printed in decimal, not octal: 0644 appears as "420".
    return "file " + std::to_string(st.st_mode & 07777) + " " + read_file(path);
}

std::map<std::string, std::string> config_values(const std::string &text)
{
    std::istringstream in(text);
    std::map<std::string, std::string> values;
    for (std::string line; std::getline(in, line);) {
        // Empty lines and lines starting with '/' are skipped.
        if (line.empty() || line[0] == '/')
            continue;
        // The key is everything before the first space, and a line with no space maps to "". "size
        // 3 // pixels" gives size -> "3". A repeated key keeps its last value.
        size_t space = line.find(' ');
        std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        value = value.substr(0, value.find("//"));
        value.erase(value.find_last_not_of(' ') + 1);
        values[line.substr(0, space)] = value;
    }
    return values;
}

std::set<std::string> folder_tree(const std::string &root)
{
    std::set<std::string> out;
    std::error_code e;
    // Only the existence check avoids throwing; the directory iterator throws on a folder it
    // cannot read.
    if (std::filesystem::exists(root, e))
        for (auto &entry : std::filesystem::recursive_directory_iterator(root))
            out.insert(std::filesystem::relative(entry.path(), root).string());
    return out;
}
