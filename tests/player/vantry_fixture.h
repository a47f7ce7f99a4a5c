// The cartridge browser's lists over a temporary per-user folder, with the
// console palette read, built afresh for each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "console/state.h"
#include "framework/disk.h"
#include "framework/palette_source.h"
#include "framework/platform/video.h"
#include "player/state.h"
#include "player/vantry.h"
#include "tests/support/temp_folder.h"

// Fixture base for the browser tests: each test gets its own temporary home folder, set as the
// console's home path with a trailing slash, and the browser lists are freed both before and after
// it.
class VantryTest : public ::testing::Test {
protected:
    TempFolder home;

    void SetUp() override
    {
        // Frees any lists left by an earlier test, so each test starts from empty lists.
        vantry_free_lists();
        app.kiosk_icons = 0;
        std::snprintf(cconfig.home_path, sizeof cconfig.home_path, "%s/", home.path().c_str());
        int line = 0;
        // A nonzero return fails SetUp, and the test body then does not run.
        ASSERT_EQ(kesh_read_palette_source(VOLETA_PALETTE_SOURCE, kesh_palette, &line), 0);
    }

    void TearDown() override
    {
        vantry_free_lists();
        // Resets running_item to a value-initialised item, so none carries over into the next
        // test.
        running_item = VantryItem{};
        // Clears the home path that SetUp pointed at this test's folder.
        cconfig.home_path[0] = 0;
    }

    std::string favourites() const { return home / "favourites.txt"; }

    // The list's items as "kind:lid:mid:catsub:author:path:title" lines.
    static std::string listing(int list)
    {
        std::string out;
        // Walks items in list order, one line per item, with kind and catsub written as decimal
        // numbers.
        for (int i = 0; i < vantry_list[list].count; i++) {
            const VantryItem &it = vantry_list[list].items[i];
            out += std::to_string(it.kind) + ":" + it.lid + ":" + it.mid + ":" +
                   std::to_string(it.catsub) + ":" + it.author + ":" + it.path + ":" + it.title +
                   "\n";
        }
        return out;
    }
};
