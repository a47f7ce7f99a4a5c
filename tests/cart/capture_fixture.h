// Captures in the test process: a fresh console with the desktop and
// per-user folders in a temporary folder, the game's title and the clock
// set by the test, a palette whose entries are told apart, and an empty
// frame ring.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cart/capture.h"
#include "cart/capture_names.h"
#include "cart/gif.h"
#include "cart/paths.h"
#include "cart/state.h"
#include "console/state.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/platform/folder_watch.h"
#include "framework/platform/p_common.h"
#include "framework/platform/video.h"
#include "tests/support/console_state.h"
#include "tests/support/temp_folder.h"

class CaptureTest : public ConsoleTest {
protected:
    std::optional<TempFolder> tmp;
    std::string desktop, home;
    KeshPalette saved_palette{};
    static inline std::string title;

    void SetUp() override
    {
        ConsoleTest::SetUp();
        pcart.screenshot_scale = 3;
        pcart.gif_scale = 3;
        pcart.gif_len = 16;
        tmp.emplace();
        desktop = *tmp / "desktop";
        home = *tmp / "home";
        std::snprintf(cconfig.desktop_path, sizeof cconfig.desktop_path, "%s", desktop.c_str());
        std::snprintf(cconfig.home_path, sizeof cconfig.home_path, "%s/", home.c_str());
        title = "Game";
        file_output_title_source = [] { return title.c_str(); };
        capture_clock = nullptr;
        saved_palette = *kesh_palette;
        // Entry i is (i, 255 - i, 7i mod 256): every entry differs.
        for (int i = 0; i < 256; i++)
            kesh_palette->rgb[i][0] = (uint8_t)i, kesh_palette->rgb[i][1] = (uint8_t)(255 - i),
            kesh_palette->rgb[i][2] = (uint8_t)(i * 7);
        reset_video();
        capture_names_forget();
    }

    void TearDown() override
    {
        capture_names_forget();
        capture_watch_folder = kesh_watch_folder;
        reset_video();
        gif_free_all();
        *kesh_palette = saved_palette;
        cconfig.desktop_path[0] = cconfig.home_path[0] = 0;
        file_output_title_source = nullptr;
        capture_clock = nullptr;
        tmp.reset();
        ConsoleTest::TearDown();
    }

    // The game's output folder for a title as the capture folder names it.
    std::string game_folder(const std::string &folder_name) const
    {
        return home + "/appdata/" + folder_name;
    }

    // The names of the regular files directly in a folder, sorted.
    static std::vector<std::string> files_in(const std::string &folder)
    {
        std::vector<std::string> names;
        std::error_code e;
        for (const auto &f : std::filesystem::directory_iterator(folder, e))
            if (f.is_regular_file())
                names.push_back(f.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Every regular file anywhere under the temporary folder.
    std::vector<std::string> all_files() const
    {
        std::vector<std::string> names;
        for (const auto &f : std::filesystem::recursive_directory_iterator(tmp->path()))
            if (f.is_regular_file())
                names.push_back(f.path().string().substr(tmp->path().size() + 1));
        std::sort(names.begin(), names.end());
        return names;
    }
};

// A 128x128 8-bit frame filled with one colour.
inline KeshBitmap *solid_frame(int colour)
{
    KeshBitmap *b = kesh_create_bitmap(128, 128, 8);
    std::fill(b->pixels, b->pixels + 128 * 128, (uint8_t)colour);
    return b;
}
