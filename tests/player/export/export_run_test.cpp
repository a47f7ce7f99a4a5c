// Whole exports in the test process after the player's own start-up: the
// folders, files, modes and archives on disk, what the console shows, the
// ways an export stops or stays incomplete, and the exported Linux folder
// booting in our own player.
#include "cart/export.h"
#include "cart/export_icon.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include <zip.h>

#include "cart/state.h"
#include "console/state.h"
#include "framework/disk.h"
#include "framework/mem.h"
#include "framework/pod.h"
#include "player/data_pod.h"
#include "tests/cart/export/export_fixture.h"
#include "tests/player/export/export_session.h"
#include "tests/support/command.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Names the output "game", then carts game.vt and level.vt, -i 1, -s 2 and -e readme.txt.
// WholeExport expects the icon drawn from sprites 1, 2, 17 and 18 and readme.txt copied into every
// platform folder. The invalid-argument cases in ArgumentChecksStopBeforeAnyWrite leave out parts
// of this.
const char *const EXPORT_ARGS = "game level.vt -i 1 -s 2 -e readme.txt";

// The head cart prints a line, writes one to its output file "t" and
// loads the second cart, which prints and shuts the player down.
std::map<std::string, std::string> game_files()
{
    // The second argument gives only the head cart sprite rows. The -i 1 icon is then built from
    // colour-7 pixels, which WholeExport reads back.
    return {{"game.vt", text_cart("printh(\"head cart runs\")\n"
                                  "printh(\"head cart file\", \"t\")\n"
                                  "load(\"level.vt\")",
                                  true)},
            {"level.vt", text_cart("printh(\"level cart runs\")\nextcmd(\"shutdown\")")},
            {"readme.txt", "read me\n"}};
}

// Each pair is a line the console shows and the number PrintedLines records with it. The order is
// the count, the output folder, the four platform folders, the four archives and then "ok".
const std::vector<std::pair<std::string, int>> FULL_RUN_LINES = {
    {"exporting 2 carts\n", 6}, {"game.bin", 12},        {"game.bin/windows", 14},
    {"game.bin/linux", 14},     {"game.bin/game.app", 14}, {"game.bin/raspi", 14},
    {"game_windows.zip", 12},   {"game_linux.zip", 12},  {"game_osx.zip", 12},
    {"game_raspi.zip", 12},     {"ok", 6},
};

// folder_contents maps each relative path to its bytes, or to "/" for a folder. The keys alone are
// therefore every file and folder, with no contents.
std::set<std::string> paths_of(const std::map<std::string, std::string> &tree)
{
    std::set<std::string> out;
    for (const auto &entry : tree)
        out.insert(entry.first);
    return out;
}

// The whole tree expected under game.bin. Any missing or extra path fails the comparison in
// WholeExport.
std::set<std::string> expected_paths()
{
    std::set<std::string> want = {
        "windows", "windows/data.pod", "windows/game.exe", "windows/SDL2.dll", "windows/readme.txt",
        "linux", "linux/data.pod", "linux/game", "linux/game.png", "linux/readme.txt",
        "raspi", "raspi/data.pod", "raspi/game", "raspi/game_dyn", "raspi/game_64", "raspi/game.png",
        "raspi/readme.txt",
        "game_windows.zip", "game_linux.zip", "game_osx.zip", "game_raspi.zip",
        "game.app", "game.app/readme.txt", "game.app/Contents", "game.app/Contents/Info.plist",
        "game.app/Contents/MacOS", "game.app/Contents/MacOS/data.pod", "game.app/Contents/MacOS/game",
        "game.app/Contents/Resources", "game.app/Contents/Resources/game.icns",
        "game.app/Contents/Frameworks",
    };
    std::string fw = "game.app/Contents/Frameworks/SDL2.framework";
    for (const std::string &base : {fw, fw + "/Versions/A", fw + "/Versions/Current"}) {
        want.insert(base);
        want.insert(base + "/Resources");
        want.insert(base + "/Resources/Info.plist");
        want.insert(base + "/SDL2");
    }
    want.insert(fw + "/Versions");
    // Only the two version folders get a _CodeSignature. The framework root does not.
    for (const std::string &base : {fw + "/Versions/A", fw + "/Versions/Current"}) {
        want.insert(base + "/_CodeSignature");
        want.insert(base + "/_CodeSignature/CodeResources");
    }
    return want;
}

// The archive's entries must be the folder's files and folders, byte for
// byte, under the prefix, with their modes.
void expect_archive_is_folder(const std::string &zip, const std::string &folder,
                              const std::string &prefix)
{
    SCOPED_TRACE(zip);
    std::map<std::string, ZipEntry> entries = read_zip(zip);
    ASSERT_FALSE(entries.empty());
    std::map<std::string, std::string> want;
    for (const auto &[rel, bytes] : folder_contents(folder))
        want[prefix + rel + (bytes == "/" ? "/" : "")] = bytes;
    std::map<std::string, std::string> got;
    for (const auto &[name, e] : entries) {
        SCOPED_TRACE(name);
        EXPECT_EQ(e.opsys, ZIP_OPSYS_UNIX);
        // With the UNIX opsys, the upper 16 bits of the external attributes hold the file type and
        // mode.
        uint32_t mode = e.attributes >> 16;
        // The search starts one before the end, so a folder's own trailing slash is skipped. For
        // example, "game_linux/game" gives "game" and "game.app/Contents/" gives "Contents/". A
        // name without a slash gives npos + 1 = 0, the whole name.
        std::string base = name.substr(name.find_last_of('/', name.size() - 2) + 1);
        if (name.back() == '/') {
            EXPECT_EQ(mode, 040775u);
            got[name] = "/";
            continue;
        }
        // Folders were handled above, so only file entries must be deflated.
        EXPECT_EQ(e.method, ZIP_CM_DEFLATE);
        bool executable = base == "game" || base == "game.exe" || base == "game_dyn" ||
                          base == "game_64" || base == "SDL2" || base == "CodeResources";
        EXPECT_EQ(mode, executable ? 0100775u : 0100644u);
        got[name] = e.bytes;
    }
    // Whole maps are compared, so an extra entry, a missing one or changed bytes all fail.
    EXPECT_TRUE(got == want);
}

TEST(ExportRun, WholeExport)
{
    ExportSession session(game_files());
    PrintedLines printed;
    ASSERT_EQ(export_bin(EXPORT_ARGS), 0);
    EXPECT_EQ(printed.lines, FULL_RUN_LINES);

    std::string out = session.carts + "/game.bin";
    std::map<std::string, std::string> tree = folder_contents(out);
    EXPECT_EQ(paths_of(tree), expected_paths());
    for (const char *player : {"windows/game.exe", "linux/game", "game.app/Contents/MacOS/game",
                               "raspi/game", "raspi/game_dyn", "raspi/game_64"})
        EXPECT_EQ(file_mode(out + "/" + player), 0775) << player;
    for (const char *folder : {"windows", "linux", "game.app", "raspi"})
        EXPECT_EQ(tree[std::string(folder) + "/readme.txt"], "read me\n") << folder;
    // The Linux player is the test build of the player itself, which ExportedLinuxFolderBoots
    // later runs.
    EXPECT_EQ(tree["linux/game"], read_file(VOLETA_PROGRAM));
    EXPECT_EQ(tree["raspi/game"], read_file(EXPORT_FIXTURES "/raspi_player"));
    EXPECT_EQ(tree["raspi/game_dyn"], read_file(EXPORT_FIXTURES "/raspi_dyn_player"));
    EXPECT_EQ(tree["raspi/game_64"], "empty");
    EXPECT_EQ(tree["windows/SDL2.dll"], read_file(EXPORT_FIXTURES "/sdl2.dll"));
    EXPECT_EQ(tree["game.app/Contents/MacOS/game"], read_file(EXPORT_FIXTURES "/mac_player"));
    EXPECT_EQ(tree["game.app/Contents/Resources/game.icns"].size(), (size_t)ICNS_FILE_SIZE);
    EXPECT_EQ(tree["game.app/Contents/Info.plist"], read_file(EXPORT_FIXTURES "/Info.plist.golden"));

    // The icon: sprites 1, 2, 17 and 18 (all colour 7) in the interface pod
    // and inside the Windows player, whose other bytes stay.
    KeshBitmap *icon = (KeshBitmap *)cpod_get_item(pcart.gui_pod, 6, KESH_ITEM_BITMAP);
    ASSERT_NE(icon, nullptr);
    // Rows hold 32-bit pixels, so this is the pixel at row 64, column 64, and its top byte must be
    // 0xFF.
    uint32_t centre = ((uint32_t *)icon->rows[64])[64];
    EXPECT_EQ(centre >> 24, 0xFFu);
    std::string exe = tree["windows/game.exe"];
    const size_t block = 20000 - 14632;
    // The block is expected to store rows from the bottom at 512 bytes each, 4 bytes per pixel.
    // Row 64 is then block row 63, and the offset is 5368 + 32256 + 256 = 37880.
    size_t o = block + (127 - 64) * 512 + 64 * 4;
    ASSERT_GT(exe.size(), o + 4);
    // The pixel is expected with its low byte first and the fourth byte 0xFF.
    EXPECT_EQ((uint8_t)exe[o], (uint8_t)centre);
    EXPECT_EQ((uint8_t)exe[o + 1], (uint8_t)(centre >> 8));
    EXPECT_EQ((uint8_t)exe[o + 2], (uint8_t)(centre >> 16));
    EXPECT_EQ((uint8_t)exe[o + 3], 0xFF);
    // The size must stay 5368 + 65536 + 1000 = 71904, and the tail after the block and everything
    // before it must still be zeros.
    EXPECT_EQ(exe.size(), (size_t)(20000 - 14632 + 65536 + 1000));
    EXPECT_EQ(exe.find_first_not_of('\0', block + 65536), std::string::npos);
    EXPECT_GE(exe.find_first_not_of('\0'), block);

    // One data.pod everywhere, which the player accepts, titled "game".
    std::string pod = tree["linux/data.pod"];
    EXPECT_EQ(tree["windows/data.pod"], pod);
    EXPECT_EQ(tree["raspi/data.pod"], pod);
    EXPECT_EQ(tree["game.app/Contents/MacOS/data.pod"], pod);
    VoletaDataPod d;
    // Starts as an empty string so the failure message prints even if the reader sets no reason.
    const char *reason = "";
    ASSERT_EQ(voleta_read_data_pod(nullptr, pod.data(), (int)pod.size(), &d, &reason), 0) << reason;
    char title[64];
    voleta_pod_text_line(d.gui, 4, 2, title, sizeof title);
    EXPECT_STREQ(title, "game");
    // Items 3 and 4 of the data part are the carts in argument order, head first.
    KeshStream *head = (KeshStream *)cpod_get_item(d.data, 3, KESH_ITEM_FILE);
    KeshStream *level = (KeshStream *)cpod_get_item(d.data, 4, KESH_ITEM_FILE);
    ASSERT_TRUE(head && level);
    EXPECT_STREQ(head->name, "game.vt");
    EXPECT_STREQ(level->name, "level.vt");
    // Released only after every use of d, including the title copied out above.
    voleta_free_data_pod(&d);

    expect_archive_is_folder(out + "/game_windows.zip", out + "/windows", "game_windows/");
    expect_archive_is_folder(out + "/game_linux.zip", out + "/linux", "game_linux/");
    expect_archive_is_folder(out + "/game_osx.zip", out + "/game.app", "game.app/");
    expect_archive_is_folder(out + "/game_raspi.zip", out + "/raspi", "game_raspi/");
}

TEST(ExportRun, SecondExportReplacesTheArchives)
{
    ExportSession session(game_files());
    ASSERT_EQ(export_bin(EXPORT_ARGS), 0);
    std::string out = session.carts + "/game.bin";
    int error = 0;
    zip_t *zip = zip_open((out + "/game_linux.zip").c_str(), 0, &error);
    ASSERT_NE(zip, nullptr);
    // The literal outlives the archive, so libzip is told not to free the buffer.
    zip_source_t *s = zip_source_buffer(zip, "extra", 5, 0);
    ASSERT_GE(zip_file_add(zip, "game_linux/extra.txt", s, 0), 0);
    ASSERT_EQ(zip_close(zip), 0);
    // Confirms the extra entry is really in the archive. The final comparison then proves the
    // second export rebuilt it instead of adding to it.
    ASSERT_EQ(read_zip(out + "/game_linux.zip").count("game_linux/extra.txt"), 1u);
    ASSERT_EQ(export_bin(EXPORT_ARGS), 0);
    expect_archive_is_folder(out + "/game_linux.zip", out + "/linux", "game_linux/");
}

TEST(ExportRun, ArgumentChecksStopBeforeAnyWrite)
{
    // Cases covered: no output name at all, only an option, no icon with no label to fall back on,
    // 17 carts against the limit of 16, and an unknown option.
    const struct {
        std::string args;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {"no output file"}},
        {"-i 1", {"no output file"}},
        {"game", {"no icon found", "please capture a label or use -i"}},
        {"a b c d e f g h i j k l m n o p q -i 1", {"too many carts! max: 16"}},
        {"game -Q", {"bad argument"}},
    };
    ExportSession session(game_files());
    // A snapshot of the whole per-user folder. Each failing case must leave it exactly as it was,
    // carts included.
    std::set<std::string> before = paths_of(folder_contents(session.home));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        PrintedLines printed;
        EXPECT_EQ(export_bin(c.args.c_str()), 1);
        EXPECT_EQ(printed.texts(), c.lines);
        EXPECT_EQ(paths_of(folder_contents(session.home)), before);
    }
}

TEST(ExportRun, NoRuntimeTemplates)
{
    ExportSession session(game_files());
    KeshStream *garbage = kesh_create_buffer(16);
    cbuffer_add_data(garbage, "not a pod", 9);
    // Item 7 is first left out as an empty raw item, then replaced by bytes that are not a pod.
    // Both must fail the same way.
    for (bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "item 7 no pod" : "no item 7");
        KeshStream *templates = (KeshStream *)pcart.data_pod->items[7];
        pcart.data_pod->items[7] = replace ? garbage : nullptr;
        int kind = pcart.data_pod->kinds[7];
        if (!replace)
            pcart.data_pod->kinds[7] = KESH_ITEM_RAW;
        PrintedLines printed;
        EXPECT_EQ(export_bin(EXPORT_ARGS), 1);
        // Put back straight after the call, before any check. The next pass and the session's own
        // shutdown then see the real templates and kind again.
        pcart.data_pod->items[7] = templates;
        pcart.data_pod->kinds[7] = kind;
        EXPECT_EQ(printed.lines, (std::vector<std::pair<std::string, int>>{
                                     {"exporting 2 carts\n", 6}, {"runtime templates not found", 8}}));
        // The count is printed first, but the templates are checked before game.bin is made.
        EXPECT_FALSE(fs::exists(session.carts + "/game.bin"));
    }
    // Freed only here: the pod held this buffer just for the call and no longer refers to it.
    kesh_fclose(garbage);
}

TEST(ExportRun, PlatformFolderThatCannotBeMade)
{
    ExportSession session(game_files());
    fs::create_directories(session.carts + "/game.bin");
    // A plain file where the linux folder should go.
    ASSERT_TRUE(write_file(session.carts + "/game.bin/linux", "in the way"));
    PrintedLines printed;
    EXPECT_EQ(export_bin(EXPORT_ARGS), 1);
    // The folder is made before its heading; every write into it fails.
    const std::vector<std::pair<std::string, int>> want = {
        {"exporting 2 carts\n", 6},           {"game.bin", 12},
        {"game.bin/windows", 14},             {"could not write linux", 6},
        {"game.bin/linux", 14},               {"could not write readme.txt", 6},
        {"could not write data.pod", 6},      {"could not write game", 6},
        {"could not write game.png", 6},      {"game.bin/game.app", 14},
        {"game.bin/raspi", 14},               {"game_windows.zip", 12},
        {"game_linux.zip", 12},               {"could not write game_linux.zip", 6},
        {"game_osx.zip", 12},
        {"game_raspi.zip", 12},               {"export incomplete", 8},
    };
    EXPECT_EQ(printed.lines, want);
    std::string out = session.carts + "/game.bin";
    // The failure stays with Linux. The other platforms and their archives are still written.
    for (const char *path : {"windows/game.exe", "game.app/Contents/MacOS/game", "raspi/game_64",
                             "game_windows.zip", "game_osx.zip", "game_raspi.zip"})
        EXPECT_TRUE(fs::exists(out + "/" + path)) << path;
    // The file in the way is neither removed nor overwritten.
    EXPECT_EQ(read_file(out + "/linux"), "in the way");
}

TEST(ExportRun, ExtraFiles)
{
    ExportSession session(game_files());
    ASSERT_TRUE(write_file(session.home + "/secret.txt", "secret"));
    TempFolder out;
    PrintedLines printed;
    // Names are taken from the carts folder, so readme.txt is copied from session.carts.
    EXPECT_EQ(save_extras(out.path().c_str(), "readme.txt"), 0);
    EXPECT_EQ(read_file(out / "readme.txt"), "read me\n");
    // A source that cannot be read is skipped without a word; a name that
    // climbs out of the carts' root stays inside it.
    EXPECT_EQ(save_extras(out.path().c_str(), "missing.txt"), 0);
    EXPECT_EQ(save_extras(out.path().c_str(), "../secret.txt"), 0);
    // Only readme.txt arrived. Neither the missing name nor the climbing one left anything behind.
    EXPECT_EQ(paths_of(folder_contents(out.path())), std::set<std::string>{"readme.txt"});
    // A destination folder that does not exist fails the call, and it is said on the console.
    EXPECT_EQ(save_extras((out / "none").c_str(), "readme.txt"), 1);
    EXPECT_EQ(printed.texts(), std::vector<std::string>{"could not write readme.txt"});
}

TEST(ExportRun, ExportedLinuxFolderBoots)
{
    ExportSession session(game_files());
    ASSERT_EQ(export_bin(EXPORT_ARGS), 0);
    TempFolder run_home;
    std::string game = session.carts + "/game.bin/linux/game";
    // A separate process on the exported copy. Sanitizer reports end with status 86, dummy SDL
    // drivers need no display or sound, and fresh -home and -desktop folders keep its files inside
    // run_home.
    CommandRun run = run_command("ASAN_OPTIONS=exitcode=86 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "
                                 "timeout 120 " + program_words(game) + " -home " +
                                 shell_arg(run_home / "h2") + " -desktop " + shell_arg(run_home / "d2") +
                                 " 2>/dev/null");
    // Status 0 only if the level cart's shutdown ended the run. A timeout or a sanitizer report
    // gives another status.
    EXPECT_EQ(run.status, 0) << run.output;
    size_t head = run.output.find("head cart runs\n");
    size_t level = run.output.find("level cart runs\n");
    EXPECT_NE(head, std::string::npos) << run.output;
    EXPECT_NE(level, std::string::npos) << run.output;
    // The head cart must run first and then load the level cart.
    EXPECT_LT(head, level);
    // The output folder is named after the title, which became the name.
    EXPECT_EQ(read_file(run_home / "h2/appdata/game/t.vtl"), "head cart file\n");
}

} // namespace
