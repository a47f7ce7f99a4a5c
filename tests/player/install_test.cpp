// Cart installers over fixture pods and tables, and the cache names of
// forum carts.
#include "player/install.h"

#include "cart/state.h"
#include "console/console_print.h"
#include "console/state.h"
#include "framework/disk.h"
#include "framework/kesh.h"
#include "framework/mem.h"
#include "framework/pod.h"
#include "framework/pod_file.h"
#include "player/vantry_data.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Filled by the print observer that SetUp installs, as "colour text" per print; printed() joins
// the lines and empties the list.
std::vector<std::string> lines;

// Rewound to 0 after writing, so a reader of the item starts at its first byte.
KeshStream *file_item(const std::string &bytes)
{
    KeshStream *s = kesh_create_buffer((int)bytes.size());
    kesh_fwrite(bytes.data(), 1, (int)bytes.size(), s);
    s->pos = 0;
    return s;
}

std::string pod_bytes(KeshPod *pod)
{
    // The buffer starts empty and grows while the pod is saved; its bytes let a pod be nested as a
    // file item of another pod.
    KeshStream *s = kesh_create_buffer(0);
    kesh_save_pod_file("", pod, s);
    std::string bytes((const char *)s->data, (size_t)s->size);
    kesh_destroy_buffer(s);
    return bytes;
}

// A pod of file items holding the texts, from slot 0.
KeshPod *pod_of(const std::vector<std::string> &items)
{
    KeshPod *pod = kesh_create_pod(0);
    for (const std::string &item : items)
        cpod_add_item(pod, KESH_ITEM_FILE, file_item(item));
    return pod;
}

// The two carts differ only in the letter they print, so each installed file can be traced to its
// source.
const std::string CART_A = "voleta cartridge\nversion 42\n__lua__\nprinth('a')\n";
const std::string CART_B = "voleta cartridge\nversion 42\n__lua__\nprinth('b')\n";

// A data pod whose item 3 holds the demo pod and item 6 the games pod.
KeshPod *fixture_data_pod()
{
    KeshPod *demos = pod_of({CART_A, CART_B});
    // Slot 0 is empty, matching the tables below, whose entry 0 is empty; the carts sit in slots 1
    // and 2.
    KeshPod *games = pod_of({"", CART_A, CART_B});
    KeshPod *data = pod_of({"0", "1", "2", pod_bytes(demos), "4", "5", pod_bytes(games)});
    // The data pod holds copies of the serialised bytes, so the nested pods can be freed here.
    kesh_destroy_pod(demos);
    kesh_destroy_pod(games);
    return data;
}

// The list ends at the empty name: two demo carts, from slots 0 and 1 of the demo pod.
const char *const fixture_demo_fn[] = {"a.vt", "b.vt", ""};
// A number ("12345") and a text id ("text_lid-2") take the two kinds of cache folder checked in
// CacheNames.
const char *const fixture_lid[] = {"", "12345", "text_lid-2", ""};
const char *const fixture_name[] = {"", "game a", "game b"};
const char *const fixture_fn[] = {"", "a.vt", "b.vt"};

class Install : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(tmp / "home/carts");
        // Written with a trailing slash; the cache names in CacheNames expect the bbs folder right
        // under home/.
        std::snprintf(cconfig.home_path, sizeof cconfig.home_path, "%s/", (tmp / "home").c_str());
        std::snprintf(pcart.root_path, sizeof pcart.root_path, "%s/",
                      (tmp / "home/carts").c_str());
        lines.clear();
        voleta_print_observer = [](const char *text, int colour) {
            lines.push_back(std::to_string(colour) + " " + text);
        };
    }
    void TearDown() override
    {
        voleta_print_observer = nullptr;
        cconfig.home_path[0] = 0;
        pcart.root_path[0] = 0;
    }
    std::string printed()
    {
        std::string out;
        for (auto &l : lines)
            out += l + "\n";
        lines.clear();
        return out;
    }
    TempFolder tmp;
};

TEST_F(Install, FixtureCartsLandInTheirFolders)
{
    KeshPod *data = fixture_data_pod();
    EXPECT_EQ(install_demo_carts_from(data, fixture_demo_fn), 2);
    // Colour 14 for the heading, colour 6 for each installed cart.
    EXPECT_EQ(printed(), "14 installing demo carts to /demos/\n6 a.vt\n6 b.vt\n");
    EXPECT_EQ(read_file(tmp / "home/carts/demos/a.vt"), CART_A);
    EXPECT_EQ(read_file(tmp / "home/carts/demos/b.vt"), CART_B);

    EXPECT_EQ(install_preloaded_bbs_carts_from(data, fixture_lid, fixture_name, fixture_fn), 2);
    EXPECT_EQ(printed(), "6 game a\n6 game b\n");
    EXPECT_EQ(read_file(tmp / "home/carts/games/a.vt"), CART_A);
    EXPECT_EQ(read_file(tmp / "home/carts/games/b.vt"), CART_B);
    // Numeric ids go in the folder named by id / 10000: 12345 / 10000 = 1.
    EXPECT_EQ(read_file(tmp / "home/bbs/1/12345.vt.png"), CART_A);
    EXPECT_EQ(read_file(tmp / "home/bbs/carts/text_lid-2.vt.png"), CART_B);
    // The data pod's items are left as they were.
    KeshStream *item3 = (KeshStream *)cpod_get_item(data, 3, KESH_ITEM_FILE);
    // Installing reads the nested pods without moving the data pod's own stream.
    EXPECT_EQ(item3->pos, 0);
    kesh_destroy_pod(data);
}

TEST_F(Install, NoDemoPodSaysSoAndAMissingGameIsNotWritten)
{
    // This build's demo table is empty, and a data pod whose item 3 is a
    // cart image and without item 6 has no demo pod and no games pod.
    KeshPod *data = pod_of({"0", "1", "2", std::string(32768, '\0')});
    EXPECT_EQ(install_demo_carts_from(data, demo_fn), 0);
    EXPECT_EQ(printed(), "14 installing demo carts to /demos/\n6 no demo carts in data.pod\n");
    EXPECT_EQ(install_preloaded_bbs_carts_from(data, bbsc_lid, game_name, game_fn), 0);
    // Colour 8 marks the failure line.
    EXPECT_EQ(printed(), "8 could not write to disk\n");
    kesh_destroy_pod(data);
    // A null data pod gives the same messages as a pod without demo or games pods.
    EXPECT_EQ(install_demo_carts_from(nullptr, fixture_demo_fn), 0);
    EXPECT_EQ(install_preloaded_bbs_carts_from(nullptr, fixture_lid, fixture_name, fixture_fn), 0);
    EXPECT_EQ(printed(), "14 installing demo carts to /demos/\n6 no demo carts in data.pod\n"
                         "8 could not write to disk\n");
    EXPECT_EQ(folder_tree(tmp / "home/carts"), std::set<std::string>{});
    EXPECT_FALSE(fs::exists(tmp / "home/bbs"));
    // A games pod with fewer carts than the table: those it holds are
    // written, and the first one missing ends the installation.
    data = fixture_data_pod();
    // demo_fn from the build tables is empty, so no demo is written even from the fixture pod.
    EXPECT_EQ(install_demo_carts_from(data, demo_fn), 0);
    EXPECT_EQ(install_preloaded_bbs_carts_from(data, bbsc_lid, game_name, game_fn), 2);
    EXPECT_EQ(printed(), "14 installing demo carts to /demos/\n6 no demo carts in data.pod\n6 " +
                             std::string(game_name[1]) + "\n6 " + game_name[2] +
                             "\n8 could not write to disk\n");
    EXPECT_EQ(folder_tree(tmp / "home/carts"),
              (std::set<std::string>{"games", "games/" + std::string(game_fn[1]),
                                     "games/" + std::string(game_fn[2])}));
    kesh_destroy_pod(data);
}

TEST_F(Install, AFileThatCannotBeWrittenEndsTheInstallation)
{
    // Folders that are files: nothing can be created in them (root would
    // write past permissions).
    write_file(tmp / "home/carts/demos", "x");
    write_file(tmp / "home/carts/games", "x");
    KeshPod *data = fixture_data_pod();
    EXPECT_EQ(install_demo_carts_from(data, fixture_demo_fn), 0);
    EXPECT_EQ(printed(), "14 installing demo carts to /demos/\n8 could not write to disk\n");
    // Nothing is written, not even the first game's forum cache file.
    EXPECT_EQ(install_preloaded_bbs_carts_from(data, fixture_lid, fixture_name, fixture_fn), 0);
    EXPECT_EQ(printed(), "8 could not write to disk\n");
    EXPECT_FALSE(fs::exists(tmp / "home/bbs/1/12345.vt.png"));
    EXPECT_EQ(read_file(tmp / "home/carts/demos"), "x");
    EXPECT_EQ(read_file(tmp / "home/carts/games"), "x");
    // A forum id that names no file writes no games/ copy either.
    fs::remove(tmp / "home/carts/games");
    // "../x" gives no cache name, as ".." and "a/b" do in CacheNames, so the game is skipped
    // entirely.
    const char *const bad_lid[] = {"", "../x", ""};
    EXPECT_EQ(install_preloaded_bbs_carts_from(data, bad_lid, fixture_name, fixture_fn), 0);
    EXPECT_EQ(printed(), "8 could not write to disk\n");
    EXPECT_FALSE(fs::exists(tmp / "home/carts/games/a.vt"));
    const char *const many[] = {"a.vt", "b.vt", "c.vt", ""};
    fs::remove(tmp / "home/carts/demos");
    // The pod holds only a and b: both are written, and c, which the pod lacks, ends the run with
    // the failure line.
    EXPECT_EQ(install_demo_carts_from(data, many), 2);
    EXPECT_EQ(printed(),
              "14 installing demo carts to /demos/\n6 a.vt\n6 b.vt\n8 could not write to disk\n");
    EXPECT_FALSE(fs::exists(tmp / "home/carts/demos/c.vt"));
    kesh_destroy_pod(data);
}

// Numeric ids go under id / 10000 (20001 gives 2, 2147483647 gives 214748); other ids go under
// carts/; labels always go under labels/; nfo names gain "temp-", and "007" gives temp-7.
TEST_F(Install, CacheNames)
{
    std::string bbs = tmp / "home/bbs/";
    struct Case {
        const char *lid;
        int kind;
        std::string name;
    } cases[] = {
        {"12345", BBS_CART_FILE, bbs + "1/12345.vt.png"},
        {"9999", BBS_CART_FILE, bbs + "0/9999.vt.png"},
        {"007", BBS_NFO_FILE, bbs + "0/temp-7.nfo"},
        {"2147483647", BBS_CART_FILE, bbs + "214748/2147483647.vt.png"},
        {"lamps-3", BBS_CART_FILE, bbs + "carts/lamps-3.vt.png"},
        {"lamps-3", BBS_NFO_FILE, bbs + "carts/temp-lamps-3.nfo"},
        {"lamps-3", BBS_LABEL_FILE, bbs + "labels/lamps-3.png"},
        {"12345", BBS_LABEL_FILE, bbs + "labels/12345.png"},
        {"", BBS_CART_FILE, ""},
        {"..", BBS_CART_FILE, ""},
        {"a/b", BBS_NFO_FILE, ""},
        {"a b", BBS_LABEL_FILE, ""},
        {"..", BBS_LABEL_FILE, ""},
        {"2147483648", BBS_CART_FILE, bbs + "214748/2147483648.vt.png"},
        {"123456789012", BBS_NFO_FILE, bbs + "12345678/temp-123456789012.nfo"},
        {"123456789012", BBS_LABEL_FILE, bbs + "labels/123456789012.png"},
        {"1234567890123456789", BBS_CART_FILE, ""},
        {"Caps", BBS_CART_FILE, ""},
    };
    // Together with the 127-character lid below, this shows where the length limit falls: 127
    // characters give a name, 128 give none.
    std::string long_lid(128, 'a');
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.lid) + " " + std::to_string(c.kind));
        EXPECT_EQ(get_bbs_cart_filename_ex(c.lid, c.kind), c.name);
    }
    EXPECT_EQ(get_bbs_cart_filename(long_lid.c_str()), std::string());
    EXPECT_EQ(get_bbs_cart_filename(std::string(127, 'a').c_str()),
              bbs + "carts/" + std::string(127, 'a') + ".vt.png");
    EXPECT_EQ(get_bbs_cart_filename("12345"), bbs + "1/12345.vt.png");
    EXPECT_EQ(get_bbs_cart_filename_nfo("12345"), bbs + "1/temp-12345.nfo");
    EXPECT_EQ(get_bbs_cart_filename_legacy(20001, BBS_NFO_FILE), bbs + "2/temp-20001.nfo");
    // A negative id gives no name.
    EXPECT_EQ(get_bbs_cart_filename_legacy(-1, BBS_CART_FILE), std::string());
    // The folders are made; nothing else is.
    for (const char *folder : {"0", "1", "2", "214748", "12345678", "carts", "labels"})
        EXPECT_TRUE(fs::is_directory(bbs + folder)) << folder;
    // Seven entries, so nothing beyond these folders was created.
    EXPECT_EQ(folder_tree(tmp / "home/bbs").size(), 7u);
}

}  // namespace
