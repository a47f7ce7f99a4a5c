// Folder watches: the entries that leave a watched folder (removed or moved
// away) are told in order, as folder + "/" + name; entries made or moved
// in are not; a folder removed or moved away ends its watch.
#include "framework/platform/folder_watch.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class FolderWatch : public ::testing::Test {
protected:
    void SetUp() override { kesh_unwatch_folders(); }
    void TearDown() override { kesh_unwatch_folders(); }
    TempFolder tmp;
};

TEST_F(FolderWatch, EntriesThatLeaveAreTold)
{
    const std::string a = tmp / "a", b = tmp / "b";
    fs::create_directories(a);
    fs::create_directories(b);
    ASSERT_TRUE(write_file(a + "/one.png", "x"));
    ASSERT_TRUE(write_file(a + "/two.png", "x"));
    ASSERT_TRUE(write_file(b + "/three.png", "x"));
    ASSERT_EQ(kesh_watch_folder(a), 0);
    ASSERT_EQ(kesh_watch_folder(b), 0);
    ASSERT_EQ(kesh_watch_folder(a), 0);  // already: told once all the same
    EXPECT_TRUE(kesh_folder_changes().gone.empty());

    fs::remove(a + "/one.png");
    ASSERT_TRUE(write_file(a + "/new.png", "x"));             // made: not told
    fs::rename(b + "/three.png", tmp / "three.png");         // moved away
    fs::rename(tmp / "three.png", a + "/three.png");         // moved in: not told
    fs::rename(a + "/two.png", a + "/renamed.png");          // renamed: its old name left
    fs::create_directories(a + "/sub");
    fs::remove(a + "/sub");
    KeshFolderChanges changes = kesh_folder_changes();
    EXPECT_EQ(changes.gone, (std::vector<std::string>{a + "/one.png", b + "/three.png",
                                                      a + "/two.png", a + "/sub"}));
    EXPECT_TRUE(changes.lost.empty());
    EXPECT_FALSE(changes.all_lost);
    EXPECT_TRUE(kesh_folder_changes().gone.empty());
}

TEST_F(FolderWatch, AFolderThatGoesEndsItsWatch)
{
    const std::string a = tmp / "a", b = tmp / "b";
    fs::create_directories(a);
    fs::create_directories(b);
    ASSERT_EQ(kesh_watch_folder(a), 0);
    ASSERT_EQ(kesh_watch_folder(b), 0);
    fs::rename(a, tmp / "moved");
    fs::remove(b);
    KeshFolderChanges changes = kesh_folder_changes();
    EXPECT_EQ(changes.lost, (std::vector<std::string>{a, b}));
    // Made again under the same name: not watched until asked.
    fs::create_directories(a);
    ASSERT_TRUE(write_file(a + "/x.png", "x"));
    fs::remove(a + "/x.png");
    EXPECT_TRUE(kesh_folder_changes().gone.empty());
    ASSERT_EQ(kesh_watch_folder(a), 0);
    ASSERT_TRUE(write_file(a + "/y.png", "x"));
    fs::remove(a + "/y.png");
    EXPECT_EQ(kesh_folder_changes().gone, std::vector<std::string>{a + "/y.png"});
}

TEST_F(FolderWatch, WhatCannotBeWatchedSaysSo)
{
    EXPECT_EQ(kesh_watch_folder(tmp / "missing"), 1);
    ASSERT_TRUE(write_file(tmp / "file", "x"));
    EXPECT_EQ(kesh_watch_folder(tmp / "file"), 1);  // not a folder
    KeshFolderChanges changes = kesh_folder_changes();
    EXPECT_TRUE(changes.gone.empty());
    EXPECT_TRUE(changes.lost.empty());
}

}  // namespace
