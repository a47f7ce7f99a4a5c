// Helpers of the exporter tests.
#include "tests/cart/export/export_fixture.h"

#include <filesystem>
#include <sys/stat.h>
#include <zip.h>

#include "console/console_print.h"
#include "record/cart.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Where observe records lines: the lines vector of the PrintedLines constructed last, or null. A
// second PrintedLines takes it over, and destroying either clears it and the observer.
std::vector<std::pair<std::string, int>> *printed_target;

// Installed as the console's print observer; appends each text with its colour, and drops it when
// no target is set.
void observe(const char *text, int colour)
{
    if (printed_target)
        printed_target->emplace_back(text, colour);
}

} // namespace

PrintedLines::PrintedLines()
{
    printed_target = &lines;
    voleta_print_observer = observe;
}

PrintedLines::~PrintedLines()
{
    voleta_print_observer = nullptr;
    printed_target = nullptr;
}

std::vector<std::string> PrintedLines::texts() const
{
    std::vector<std::string> out;
    for (const auto &l : lines)
        out.push_back(l.first);
    return out;
}

// True only when one recorded line matches both the text exactly and the colour.
bool PrintedLines::has(const std::string &text, int colour) const
{
    for (const auto &l : lines)
        if (l.first == text && l.second == colour)
            return true;
    return false;
}

const KeshPalette &test_palette()
{
    // Built on the first call and shared by every later call. Channels wrap to 8 bits: entry 30
    // has red 300, stored as 44, and entry 201 has blue -1, stored as 255.
    static KeshPalette p = [] {
        KeshPalette q{};
        for (int i = 0; i < 256; i++) {
            q.rgb[i][0] = (uint8_t)(10 * i);
            q.rgb[i][1] = (uint8_t)(100 + i);
            q.rgb[i][2] = (uint8_t)(200 - i);
        }
        return q;
    }();
    return p;
}

uint32_t opaque_colour(int v)
{
    const uint8_t *c = test_palette().rgb[v];
    // Packs alpha 0xFF, then red, green and blue from the high byte down: entry 1, with (10, 101,
    // 199), gives 0xFF0A65C7.
    return 0xFF000000u | (uint32_t)c[0] << 16 | (uint32_t)c[1] << 8 | c[2];
}

VoletaCart *sheet_cart()
{
    VoletaCart *cart = kesh_create_voleta_cart();
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            // k numbers the 8x8 sprites row by row, 16 to a row: pixel (17, 9) lies in sprite 2 +
            // 16 = 18 and gets colour 1 + 18 % 15 = 4. Only the corner pixels get colour 0.
            int k = x / 8 + y / 8 * 16;
            bool corner = x % 8 == 0 && y % 8 == 0;
            cart->sprite_sheet->rows[y][x] = corner ? 0 : (uint8_t)(1 + k % 15);
        }
    return cart;
}

KeshBitmap *blank_icon()
{
    return kesh_create_bitmap(128, 128, 32);
}

std::map<std::string, std::string> folder_contents(const std::string &root)
{
    std::map<std::string, std::string> out;
    std::error_code ec;
    // The error_code forms throw nothing; the walk stops at the first error, and a root that
    // cannot be opened gives an empty map.
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it); it.increment(ec)) {
        std::string rel = fs::relative(it->path(), root).string();
        out[rel] = it->is_directory() ? "/" : read_file(it->path().string());
    }
    return out;
}

int file_mode(const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return -1;
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type bits.
    return (int)(st.st_mode & 07777);
}

std::map<std::string, ZipEntry> read_zip(const std::string &path)
{
    std::map<std::string, ZipEntry> out;
    int error = 0;
    zip_t *zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!zip)
        return out;
    zip_int64_t n = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < n; i++) {
        zip_stat_t st;
        // An entry whose stat fails is skipped, not recorded.
        if (zip_stat_index(zip, (zip_uint64_t)i, 0, &st) != 0)
            continue;
        ZipEntry e;
        // The result of this call is not checked.
        zip_file_get_external_attributes(zip, (zip_uint64_t)i, 0, &e.opsys, &e.attributes);
        e.method = st.comp_method;
        // An entry that cannot be opened is still recorded, with its method and empty bytes.
        if (zip_file_t *f = zip_fopen_index(zip, (zip_uint64_t)i, 0)) {
            e.bytes.resize(st.size);
            zip_int64_t got = zip_fread(f, e.bytes.data(), st.size);
            // Shrinks to the bytes actually read; a failed read returns a negative count and
            // leaves the bytes empty.
            e.bytes.resize(got < 0 ? 0 : (size_t)got);
            zip_fclose(f);
        }
        out[st.name] = e;
    }
    // Closes the archive without writing anything back to it.
    zip_discard(zip);
    return out;
}
