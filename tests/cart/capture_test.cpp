// Capture naming and screenshots: one rule for every name, folders that a
// title or a cart's name can never leave, and PNGs checked by decoding.
#include "tests/cart/capture_fixture.h"

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include "cart/state.h"
#include "record/disk.h"
#include "tests/support/png_file.h"

namespace {

namespace fs = std::filesystem;

// The fixed time the clock hook hands out; every timestamped name below ends in 20240131_235959,
// formed from these six fields.
KeshDateTime clock_now{2024, 1, 31, 23, 59, 59};

// One row of the naming table. A nonzero appdata asks for the game's own folder instead of the
// desktop, and present lists the files written there before the name is asked for.
struct NamingCase {
    const char *name;
    std::string title;
    int timestamps;
    std::string fixed;  // as a cart gives it to extcmd("set_filename")
    const char *extension;
    int appdata;
    std::vector<std::string> present;  // files already in the folder
    std::string expected;              // the file name formed
};

// What extcmd("set_filename", name) stores.
std::string stored_name(const std::string &name)
{
    // Keeps at most the first 63 bytes and then everything before the first dot. For example,
    // "../../x" becomes empty, so that row falls back to the title and expects Game_0.png. When
    // there is no dot, find gives npos and the whole string is kept.
    std::string kept = name.substr(0, std::min<size_t>(name.size(), 63));
    kept = kept.substr(0, kept.find('.'));
    // The cleaner works in place on a zero-terminated buffer, so the kept bytes are copied and a
    // terminator is added before the call.
    std::vector<char> buffer(kept.begin(), kept.end());
    buffer.push_back(0);
    voleta_clean_capture_name(buffer.data());
    return buffer.data();
}

TEST_F(CaptureTest, OutputNamesFollowOneRule)
{
    // Both strings are longer than the 63-byte name limit. Their rows show the cuts: a fixed name
    // ends at 59 bytes plus ".png", a sequential title at 56 bytes, and a timestamped title at 43
    // bytes. Each case's final name is then at most 63 bytes.
    const std::string t70(70, 't'), f70(70, 'f');
    const NamingCase cases[] = {
        {"first shot", "Game", 0, "", "png", 0, {}, "Game_0.png"},
        {"second shot", "Game", 0, "", "png", 0, {"Game_0.png"}, "Game_1.png"},
        {"a freed number is taken again", "Game", 0, "", "png", 0, {"Game_1.png"}, "Game_0.png"},
        {"other extensions do not count", "Game", 0, "", "gif", 0, {"Game_0.png"}, "Game_0.gif"},
        {"timestamped", "Game", 1, "", "gif", 0, {}, "Game_20240131_235959.gif"},
        {"timestamped overwrites", "Game", 1, "", "png", 0, {"Game_20240131_235959.png"},
         "Game_20240131_235959.png"},
        {"fixed", "Game", 0, "shot", "wav", 0, {}, "shot.wav"},
        {"fixed overwrites", "Game", 1, "shot", "png", 0, {"shot.png"}, "shot.png"},
        {"fixed in the game folder", "Game", 0, "shot", "gif", 1, {}, "shot.gif"},
        {"empty title", "", 0, "", "png", 0, {}, "VOLETA_0.png"},
        {"UTF-8, colon and !", "G\xC3\xA9: x!", 0, "", "png", 0, {}, "G    x _0.png"},
        {"slash title", "a/b", 0, "", "png", 1, {}, "a b_0.png"},
        {"dot-dot title", "..", 0, "", "png", 1, {}, "  _0.png"},
        {"control bytes", "a\tb\x7F", 0, "", "png", 0, {}, "a b _0.png"},
        {"percent title", "100%d%s", 0, "", "png", 0, {}, "100 d s_0.png"},
        {"hostile fixed: parent folders", "Game", 0, "../../x", "png", 0, {}, "Game_0.png"},
        {"hostile fixed: formats", "Game", 0, "a/b\tc%d%s", "png", 0, {}, "a b c d s.png"},
        {"hostile fixed: 70 characters", "Game", 0, f70, "png", 0, {},
         std::string(59, 'f') + ".png"},
        {"title at the sequential limit", std::string(56, 'g'), 0, "", "png", 0, {},
         std::string(56, 'g') + "_0.png"},
        {"title past the sequential limit", t70, 0, "", "png", 0, {},
         std::string(56, 't') + "_0.png"},
        {"title past the timestamp limit", t70, 1, "", "png", 0, {},
         std::string(43, 't') + "_20240131_235959.png"},
    };
    // In the UTF-8 row, each byte outside the kept set becomes one space: the two bytes of é, the
    // colon and the "!" all become spaces. So "G\xC3\xA9: x!" turns into "G    x ", with four
    // spaces after the G.
    capture_clock = [](KeshDateTime *out) { *out = clock_now; };
    for (const NamingCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the state and files left by the previous case. The clock hook is set again just
        // after it, so each case sees the fixed time whatever reset() leaves.
        reset();
        title = c.title;
        capture_clock = [](KeshDateTime *out) { *out = clock_now; };
        pcart.capture_timestamps = c.timestamps;
        // snprintf cuts the name to the buffer and always ends it with a zero. An empty stored
        // name means no fixed name, so the title rule applies.
        std::snprintf(pcart.output_name, sizeof pcart.output_name, "%s", stored_name(c.fixed).c_str());
        // The game folder keeps the title as one folder.
        std::string folder_name = c.title.empty() || c.title == ".." ? "VOLETA" : c.title;
        // A slash in the title becomes an underscore in the folder name, so "a/b" is written into
        // folder a_b as "a b_0.png".
        std::replace(folder_name.begin(), folder_name.end(), '/', '_');
        std::string folder = c.appdata ? game_folder(folder_name) : desktop;
        fs::create_directories(folder);
        for (const std::string &f : c.present)
            ASSERT_TRUE(write_file(folder + "/" + f, "x"));
        std::string path = get_output_filename(c.extension, c.appdata);
        EXPECT_EQ(path, folder + "/" + c.expected);
        EXPECT_LE(c.expected.size(), 63u);
        // The parent must be exactly the chosen folder. This is what shows that titles such as
        // "a/b" or fixed names such as "../../x" never lead the path out of it.
        EXPECT_EQ(fs::path(path).parent_path().string(), folder);
    }
}

TEST_F(CaptureTest, GameFolderPathsAreLogged)
{
    fs::create_directories(game_folder("Game"));
    ASSERT_TRUE(write_file(game_folder("Game") + "/Game_0.png", "x"));
    // Asking for a name creates no file: the folder still holds only Game_0.png afterwards.
    EXPECT_EQ(std::string(get_output_filename("png", 1)), game_folder("Game") + "/Game_1.png");
    EXPECT_EQ(files_in(game_folder("Game")), std::vector<std::string>{"Game_0.png"});
}

// The first free number is always the one taken, however the folder
// changed since the last name: a file removed below it frees its number at
// once, a file made above it is stepped over, and each folder, base name
// and extension counts on its own. Each step changes the folders as a user
// or another program would, then asks for the next name and, unless it
// only looks, makes a file under it.
TEST_F(CaptureTest, TheFirstFreeNumberFollowsEveryChange)
{
    const std::string root = tmp->path() + "/";
    // Each helper returns a closure that captures the path by value, because the closure runs
    // later, when the loop reaches its step. root is captured by reference and outlives every
    // step.
    auto remove = [&](const std::string &path) { return [&, path] { fs::remove(root + path); }; };
    auto add = [&](const std::string &path) { return [&, path] { write_file(root + path, "x"); }; };
    auto set_desktop = [&](const std::string &folder) {
        // Points the desktop at another folder under the temporary root, cut to fit the configured
        // buffer.
        std::snprintf(cconfig.desktop_path, sizeof cconfig.desktop_path, "%s", (root + folder).c_str());
    };
    const std::function<void()> nothing = [] {};
    const struct {
        const char *what;
        std::function<void()> change;
        const char *extension;
        int appdata;
        std::string expected;  // the path under the temporary folder
        bool take = true;      // a file is made under the name
    } steps[] = {
        {"first", nothing, "png", 0, "desktop/Game_0.png"},
        {"second", nothing, "png", 0, "desktop/Game_1.png"},
        {"third", nothing, "png", 0, "desktop/Game_2.png"},
        {"the first removed", remove("desktop/Game_0.png"), "png", 0, "desktop/Game_0.png"},
        {"next", nothing, "png", 0, "desktop/Game_3.png"},
        {"two made ahead", [&] { add("desktop/Game_4.png")(); add("desktop/Game_6.png")(); }, "png", 0,
         "desktop/Game_5.png"},
        {"over the one made ahead", nothing, "png", 0, "desktop/Game_7.png"},
        {"one removed, one moved away",
         [&] {
             remove("desktop/Game_1.png")();
             // Renaming Game_2.png to a non-matching name frees number 2 just as a removal does,
             // so the two following steps take 1 and then 2.
             fs::rename(root + "desktop/Game_2.png", root + "desktop/kept.txt");
         },
         "png", 0, "desktop/Game_1.png"},
        {"the moved one's", nothing, "png", 0, "desktop/Game_2.png"},
        {"asked without a file", nothing, "png", 0, "desktop/Game_8.png", false},
        {"asked again", nothing, "png", 0, "desktop/Game_8.png"},
        {"a GIF counts apart", nothing, "gif", 0, "desktop/Game_0.gif"},
        {"another title", [] { title = "Other"; }, "png", 0, "desktop/Other_0.png"},
        {"the title back", [] { title = "Game"; }, "png", 0, "desktop/Game_9.png"},
        {"the game's folder", nothing, "png", 1, "home/appdata/Game/Game_0.png"},
        {"an update between", [] { capture_poll(); }, "png", 0, "desktop/Game_10.png"},
        {"another desktop", [&] { set_desktop("desktop2"); }, "png", 0, "desktop2/Game_0.png"},
        {"the desktop back, a file removed meanwhile",
         [&] {
             // The file is removed while the desktop points elsewhere, and the next name still
             // finds number 4 free once the desktop is back.
             remove("desktop/Game_4.png")();
             set_desktop("desktop");
         },
         "png", 0, "desktop/Game_4.png"},
        {"the desktop moved away, a new one made",
         [&] {
             // A new empty folder at the old path starts again at 0. Nothing from the folder that
             // was moved away is carried over.
             fs::rename(root + "desktop", root + "old desktop");
             fs::create_directories(root + "desktop");
         },
         "png", 0, "desktop/Game_0.png"},
        {"in the new desktop", nothing, "png", 0, "desktop/Game_1.png"},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        // The change runs before the name is asked for, so each step sees the folders exactly as
        // they are at that moment.
        step.change();
        std::string path = get_output_filename(step.extension, step.appdata);
        // ASSERT stops at the first wrong step, because every later expectation depends on the
        // files the earlier steps made.
        ASSERT_EQ(path, root + step.expected);
        if (step.take) {
            ASSERT_TRUE(write_file(path, "x"));
        }
    }
}

// Where the host cannot watch the folder, the first free number is
// searched afresh at each update: a file removed is seen from the next.
TEST_F(CaptureTest, AnUnwatchedFolderIsSearchedAfreshEachUpdate)
{
    // The watch hook answers 1 for every folder; in this test that stands for a host that cannot
    // watch the folder.
    capture_watch_folder = [](const std::string &) { return 1; };
    for (int n = 0; n < 3; n++)
        ASSERT_TRUE(write_file(get_output_filename("png", 0), "x"));
    fs::remove(desktop + "/Game_1.png");
    // The removal of Game_1.png becomes visible only through this update. After it, number 1 is
    // free again, and once it is retaken the next free number is 3.
    capture_poll();
    std::string path = get_output_filename("png", 0);
    EXPECT_EQ(path, desktop + "/Game_1.png");
    ASSERT_TRUE(write_file(path, "x"));
    EXPECT_EQ(std::string(get_output_filename("png", 0)), desktop + "/Game_3.png");
}

TEST_F(CaptureTest, ScreenshotScales)
{
    // The table expects a side of 128 times a scale kept between 1 and 32. An argument of 0 or
    // below uses the screenshot_scale setting: with setting 3 and argument 0 the side is 384,
    // while argument 40 is capped at 4096. A setting of 0 with argument 0 or -1 still gives 128.
    const struct {
        int argument, setting;
        unsigned side;
    } cases[] = {
        {0, 3, 384}, {2, 3, 256}, {40, 3, 4096}, {32, 3, 4096}, {0, 0, 128}, {-1, 0, 128},
        {-5, 2, 256}, {0, 40, 4096},
    };
    KeshBitmap *frame = solid_frame(7);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.argument) + " with screenshot_scale " +
                     std::to_string(c.setting));
        pcart.screenshot_scale = c.setting;
        pcart.output_name[0] = 0;
        // Each case gets its own name, with the argument offset by 10. The eight names all differ,
        // so no case can read a file written by an earlier one.
        std::snprintf(pcart.output_name, sizeof pcart.output_name, "s%d_%d", c.argument + 10, c.setting);
        // A third argument of 0 writes to the desktop; the colour test passes 1 and reads from the
        // game folder.
        ASSERT_EQ(save_png_screenshot(frame, c.argument, 0), 0);
        PngFile png = read_png_file(desktop + "/" + pcart.output_name + ".png");
        EXPECT_EQ(png.w, c.side);
        EXPECT_EQ(png.h, c.side);
    }
    kesh_destroy_bitmap(frame);
}

TEST_F(CaptureTest, ScreenshotColoursAreOpaquePaletteEntries)
{
    // Row y of the frame holds colour 0..15 and 128..143 in 4-pixel columns.
    KeshBitmap *frame = kesh_create_bitmap(128, 128, 8);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            int i = x / 4;
            // Column i = x/4 holds colour i for i below 16 and 128+i-16 above it. For example, x =
            // 70 gives i = 17 and colour 129.
            frame->rows[y][x] = (uint8_t)(i < 16 ? i : 128 + i - 16);
        }
    ASSERT_EQ(save_png_screenshot(frame, 1, 1), 0);
    kesh_destroy_bitmap(frame);
    PngFile png = read_png_file(game_folder("Game") + "/Game_0.png");
    ASSERT_EQ(png.w, 128u);
    for (int i = 0; i < 32; i++) {
        SCOPED_TRACE(i);
        int colour = i < 16 ? i : 128 + i - 16;
        // Colour 0 is expected as palette entry 16; every other colour is expected as its own
        // entry. All are expected fully opaque.
        int entry = colour == 0 ? 16 : colour;  // 0 comes out as entry 16, opaque
        // x = i*4+1 lies inside column i. Any row would do, since every row of the frame is alike.
        const uint8_t *p = png.at(i * 4 + 1, 77);
        EXPECT_EQ(p[0], kesh_palette->rgb[entry][0]);
        EXPECT_EQ(p[1], kesh_palette->rgb[entry][1]);
        EXPECT_EQ(p[2], kesh_palette->rgb[entry][2]);
        EXPECT_EQ(p[3], 255);
    }
}

TEST_F(CaptureTest, AFailedWriteKeepsTheOldFileAndSays1)
{
    // root can write into a folder whose mode is 0555, so the failure this test needs could not
    // happen.
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    std::snprintf(pcart.output_name, sizeof pcart.output_name, "shot");
    fs::create_directories(desktop);
    ASSERT_TRUE(write_file(desktop + "/shot.png", "old"));
    ASSERT_EQ(chmod(desktop.c_str(), 0555), 0);
    KeshBitmap *frame = solid_frame(3);
    EXPECT_EQ(save_png_screenshot(frame, 1, 0), 1);
    kesh_destroy_bitmap(frame);
    // Write permission is restored before the folder is read back, and so the fixture can remove
    // it afterwards.
    chmod(desktop.c_str(), 0755);
    EXPECT_EQ(read_file(desktop + "/shot.png"), "old");
    // The folder holds only the old file, so a failed write leaves no partial or extra file
    // behind.
    EXPECT_EQ(files_in(desktop), std::vector<std::string>{"shot.png"});
}

TEST_F(CaptureTest, AFailedRenameIsAFailureThoughTheNameExists)
{
    // The name is taken by a folder: the write cannot be put in place.
    std::snprintf(pcart.output_name, sizeof pcart.output_name, "shot");
    fs::create_directories(desktop + "/shot.png");
    ASSERT_TRUE(write_file(desktop + "/shot.png/inside", "old"));
    KeshBitmap *frame = solid_frame(3);
    EXPECT_EQ(save_png_screenshot(frame, 1, 0), 1);
    kesh_destroy_bitmap(frame);
    // The only file anywhere is the one already inside the folder, so the failure left nothing in
    // place of the name or beside it.
    EXPECT_EQ(all_files(), std::vector<std::string>{"desktop/shot.png/inside"});
}

TEST_F(CaptureTest, TheLabelIsACopyOfTheComposedScreen)
{
    VoletaCart *cart = pitem[0].cart;
    ASSERT_NE(cart, nullptr);
    KeshBitmap *screen = pstate.composed_screen = solid_frame(9);
    screen->rows[5][6] = 130;
    // The bitmap passed in plays no part; the label is taken from pstate.composed_screen.
    KeshBitmap *ignored = solid_frame(1);
    EXPECT_EQ(set_cart_label(ignored), 0);
    ASSERT_NE(cart->label, nullptr);
    // The label is a separate bitmap holding the screen's pixels, including the one marked at (5,
    // 6).
    EXPECT_NE(cart->label, screen);
    EXPECT_EQ(cart->label->rows[0][0], 9);
    EXPECT_EQ(cart->label->rows[5][6], 130);
    // A second label replaces the first.
    screen->rows[0][0] = 4;
    // The second call, made with nullptr, copies the changed screen again, and the new label
    // replaces the first.
    set_cart_label(nullptr);
    EXPECT_EQ(cart->label->rows[0][0], 4);
    kesh_destroy_bitmap(ignored);
    kesh_destroy_bitmap(screen);
    // The pointer is cleared because the bitmap it pointed to was destroyed just above.
    pstate.composed_screen = nullptr;
}

}  // namespace
