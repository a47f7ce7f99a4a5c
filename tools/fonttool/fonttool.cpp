// fonttool: builds the console font from its text source.
//   fonttool pod SOURCE.txt OUT.pod
//       writes a pod file of 256 8-bit bitmap items, item c the glyph of
//       code c (3 x 5 below 0x80, 7 x 5 from it; lit 255, unlit 0), with
//       compressed bitmap chunks, through OUT.pod.tmp so that a failure
//       leaves OUT.pod as it was. The source's form is in font_source.h.
//   fonttool sheet FONT.pod OUT.png [SCALE]
//       draws the font as the console prints it into a PNG, every pixel
//       SCALE x SCALE (1-16, default 4); see sheet.h.
// Faults print "FILE:LINE: message" (or "FILE: message") and exit 1.
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/pod.h"
#include "framework/pod_file.h"
#include "tools/fonttool/font_source.h"
#include "tools/fonttool/sheet.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: fonttool pod SOURCE.txt OUT.pod\n"
                         "       fonttool sheet FONT.pod OUT.png [SCALE]\n");
    return 1;
}

int report(const std::string &file, int line, const std::string &message)
{
    if (line > 0)
        std::fprintf(stderr, "%s:%d: %s\n", file.c_str(), line, message.c_str());
    else
        std::fprintf(stderr, "%s: %s\n", file.c_str(), message.c_str());
    return 1;
}

int make_pod(const std::string &source, const std::string &out)
{
    std::string bytes;
    FontSourceError error;
    if (!font_source_pod_bytes(source, &bytes, &error))
        return report(source, error.line, error.message);
    std::string tmp = out + ".tmp";
    FILE *f = std::fopen(tmp.c_str(), "wb");
    bool failed = !f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size();
    failed = (f && std::fclose(f) != 0) || failed;
    if (failed || std::rename(tmp.c_str(), out.c_str()) != 0) {
        std::remove(tmp.c_str());
        return report(out, 0, "cannot write the pod file");
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    kesh_config_default();
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "pod" && argc == 4)
        return make_pod(argv[2], argv[3]);
    if (command == "sheet" && (argc == 4 || argc == 5)) {
        char *end = nullptr;
        long scale = argc == 5 ? std::strtol(argv[4], &end, 10) : 4;
        if ((end && *end) || scale < 1 || scale > 16)
            return usage();
        return make_font_sheet(argv[2], argv[3], (int)scale);
    }
    return usage();
}
