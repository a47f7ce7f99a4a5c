// Build step: compiles the help pages into the console library.
//
//   helptool PAGES.txt OUT.cpp
//
// A page source that breaks a rule fails with "FILE:LINE: reason" and exit
// status 1; OUT.cpp is then left as it was.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/helptool/help_source.h"

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: helptool PAGES.txt OUT.cpp\n");
        return 1;
    }
    FILE *f = std::fopen(argv[1], "rb");
    if (!f) {
        std::fprintf(stderr, "helptool: can not read %s\n", argv[1]);
        return 1;
    }
    std::string text;
    char block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0)
        text.append(block, n);
    std::fclose(f);

    std::vector<HelpSourceTopic> topics;
    std::string error;
    if (!help_read_source(text, argv[1], topics, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::string out = help_write_table(topics);
    std::string tmp = std::string(argv[2]) + ".tmp";
    FILE *o = std::fopen(tmp.c_str(), "wb");
    if (!o || std::fwrite(out.data(), 1, out.size(), o) != out.size()) {
        if (o)
            std::fclose(o);
        std::fprintf(stderr, "helptool: can not write %s\n", argv[2]);
        return 1;
    }
    if (std::fclose(o) != 0 || std::rename(tmp.c_str(), argv[2]) != 0) {
        std::fprintf(stderr, "helptool: can not write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
