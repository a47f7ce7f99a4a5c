// The working cart in a temporary per-user folder: installing, the sandbox
// patch, loading by name, saving with its checks, messages and backups, and
// the external change test.
#include "cart/code_tabs.h"
#include "cart/files.h"
#include "cart/state.h"
#include "cart/text.h"
#include "cart/working.h"
#include "console/console_print.h"
#include "console/mem.h"
#include "console/state.h"
#include "editors/state.h"
#include "framework/ctext.h"
#include "framework/kesh.h"
#include "record/disk.h"
#include "tests/support/child.h"
#include "tests/support/console_state.h"
#include "tests/support/printed.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// The two header lines of a text cart. Version 42 loads, while the version 99 texts below are
// treated as newer carts.
const std::string header = "voleta cartridge // https://voleta.example\nversion 42\n";

class WorkingCart : public ConsoleTest {
protected:
    void SetUp() override
    {
        ConsoleTest::SetUp();
        // home_path needs its trailing slash. The backup and cstore folders are created because
        // backups and sandbox patches are written or looked up there.
        std::snprintf(cconfig.home_path, sizeof cconfig.home_path, "%s/", home.path().c_str());
        fs::create_directory(home / "backup");
        fs::create_directory(home / "cstore");
        ASSERT_EQ(create_code_tabs(1), 0);
        pstate.headless_run = 1;  // console lines go to standard output
        // With accept_future at 0, the version 99 carts below are refused instead of loaded.
        cconfig.accept_future = 0;
    }
    void TearDown() override
    {
        destroy_code_tabs();
        // Clearing the home path keeps later tests from writing into the removed folder.
        cconfig.home_path[0] = 0;
        ConsoleTest::TearDown();
    }

    // A cart read from text; the test owns it until it is installed.
    static VoletaCart *cart_of(const std::string &text)
    {
        KeshStream *s = kesh_fopen_memory((void *)text.data(), (int)text.size());
        // The cart is read from the memory stream, which can be closed once the load returns.
        VoletaCart *cart = kesh_load_voleta_cart_from_file(s, 0);
        kesh_fclose(s);
        return cart;
    }

    std::vector<std::string> backups()
    {
        std::vector<std::string> names;
        for (const fs::directory_entry &e : fs::directory_iterator(home / "backup"))
            names.push_back(e.path().filename().string());
        // Names are sorted so that tests compare them in a fixed order.
        std::sort(names.begin(), names.end());
        return names;
    }

    TempFolder home;
};

TEST_F(WorkingCart, InstallSetsHashesNameTabsAndFilters)
{
    // "-->8" splits the code into tabs, so "b" becomes tab 1. The sfx line sets a filter mode for
    // the install to read.
    VoletaCart *cart = cart_of(header + "__lua__\na\n-->8\nb\n__sfx__\n0410" + std::string(164, '0') + "\n");
    ASSERT_NE(cart, nullptr);
    char expected_hash[41];
    hash_cart(cart, expected_hash);
    // The cursor, selection, current tab and run_param are set here so that the checks below can
    // show install resetting them.
    pcart.code_tabs[3]->cursor = 1;
    pcart.code_tabs[3]->sel_start = 1;
    peditor.current_tab = 1;
    std::strcpy(pcart.run_param, "old");
    // Installing hands the cart to the working slot, and the loaded and saved hashes must equal
    // the hash taken before install.
    prepare_loaded_cart(cart, "/some/game.vt");
    EXPECT_EQ(pitem[0].cart, cart);
    EXPECT_EQ(cart->legacy_applied, 1);
    EXPECT_STREQ(pcart.loaded_hash, expected_hash);
    EXPECT_STREQ(pcart.saved_hash, expected_hash);
    EXPECT_STREQ(pcart.cart_file, "/some/game.vt");
    EXPECT_STREQ(pcart.code_tabs[1]->text, "b");
    EXPECT_EQ(peditor.current_tab, 0);
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(pcart.code_tabs[i]->cursor, 0);
        EXPECT_EQ(pcart.code_tabs[i]->sel_start, -1);
        EXPECT_EQ(pcart.code_tabs[i]->sel_end, -1);
    }
    EXPECT_EQ(pcart.sfx_filters, 1);  // mode 04: filter bit 0x04
    EXPECT_STREQ(pcart.run_param, "");
    // Filter bits outside 0x126 do not count; a running cart keeps run_param.
    std::strcpy(pcart.run_param, "kept");
    pstate.cart_running = 1;
    // Mode 08 sets only a bit outside 0x126, so the filter count stays 0. Because a cart is
    // running, run_param is not cleared.
    prepare_loaded_cart(cart_of(header + "__sfx__\n0810" + std::string(164, '0') + "\n"), nullptr);
    EXPECT_EQ(pcart.sfx_filters, 0);
    EXPECT_STREQ(pcart.run_param, "kept");
    // A null cart installs nothing and leaves the working cart as it was.
    prepare_loaded_cart(nullptr, "x");  // nothing
    EXPECT_NE(pitem[0].cart, nullptr);
}

TEST_F(WorkingCart, SharedAreaFollowsTheMapWhenItHoldsTiles)
{
    VoletaCart *map_side = cart_of(header);
    // The map byte 0x5A holds two pixels of the shared area: the low nibble 0xA goes to pixel 6
    // and the high nibble 0x5 to pixel 7.
    map_side->map->rows[40][3] = 0x5A;
    map_side->sprite_sheet->rows[80][0] = 9;
    prepare_loaded_cart(map_side, "a.vt");
    // Map row 40 cell 3 is sheet row 80, pixels 6 and 7.
    EXPECT_EQ(map_side->sprite_sheet->rows[80][6], 0xA);
    EXPECT_EQ(map_side->sprite_sheet->rows[80][7], 0x5);
    // The map holds tiles, so the shared area is taken from it, and the sheet pixel written at
    // column 0 is replaced by 0.
    EXPECT_EQ(map_side->sprite_sheet->rows[80][0], 0);
    VoletaCart *sheet_side = cart_of(header);
    // This map is empty, so the map follows the sheet instead. Pixel 6 set to 3, with pixel 7 at
    // 0, becomes the map byte 3.
    sheet_side->sprite_sheet->rows[80][6] = 3;
    prepare_loaded_cart(sheet_side, "b.vt");
    EXPECT_EQ(sheet_side->map->rows[40][3], 3);
}

TEST_F(WorkingCart, SandboxPatchAppliesOnlyItsMaskedBytes)
{
    VoletaCart *cart = cart_of(header + "__lua__\nx=1\n");
    char hash[41];
    hash_cart(cart, hash);
    // The patch changes sprite-sheet bytes 0 and 1 and a flag, but marks only
    // byte 1 and the flag.
    VoletaCart *patch = kesh_create_voleta_cart();
    voleta_poke(nullptr, patch, 0x0000, 0x11);
    voleta_poke(nullptr, patch, 0x0001, 0x22);
    voleta_poke(nullptr, patch, 0x3005, 0x33);
    // The mask is cleared so that only the two bits set below mark bytes. Byte 1 is bit 1 of mask
    // byte 0, and byte 0x3005 is bit 5 of mask byte 0x600.
    std::memset(patch->change_mask, 0, sizeof patch->change_mask);
    patch->change_mask[0] = 0x02;
    patch->change_mask[0x3005 >> 3] = 1 << (0x3005 & 7);
    // The patch file is named after the hash of the unpatched cart.
    std::string patch_path = home / ("cstore/__" + std::string(hash) + ".vt");
    ASSERT_EQ(kesh_save_voleta_cart(patch, patch_path.c_str()), 0);
    kesh_destroy_voleta_cart(patch);
    prepare_loaded_cart(cart, nullptr);
    // Without a name the cart's file is its patch file.
    EXPECT_EQ(std::string(pcart.cart_file), patch_path);
    // Byte 0 differs in the patch but is not masked, so it keeps the cart's 0.
    EXPECT_EQ(voleta_peek(nullptr, cart, 0x0000), 0);
    EXPECT_EQ(voleta_peek(nullptr, cart, 0x0001), 0x22);
    EXPECT_EQ(voleta_peek(nullptr, cart, 0x3005), 0x33);
    EXPECT_STREQ(pcart.saved_hash, hash);  // hashed before the patch
}

// Install tells a missing patch from a damaged one, which is kept as it is
// and reported on the console in colour 8.
TEST_F(WorkingCart, InstallWithAMissingAppliedOrDamagedPatch)
{
    // The observer is a plain function pointer, so the captureless lambda records into a static
    // vector instead of capturing a local one.
    static std::vector<std::pair<std::string, int>> lines;
    voleta_print_observer = [](const char *text, int colour) { lines.push_back({text, colour}); };
    struct Case {
        const char *name;
        std::string patch;  // "-": no file
        const char *log;
        int byte;
        bool reported;
    } cases[] = {
        {"missing", "-", "  not found\n", 0, false},
        {"applied", header + "__gfx__\n77\n__change_mask__\n01" + std::string(4286, '0') + "\n",
         "  found\n", 0x77, false},
        {"damaged", "garbage\n", "  damaged\n", 0, true},
        {"newer", "voleta cartridge // https://voleta.example\nversion 99\n", "  damaged\n", 0,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VoletaCart *cart = cart_of(header + "__lua__\nx=1\n");
        char hash[41];
        hash_cart(cart, hash);
        std::string patch_path = home / ("cstore/__" + std::string(hash) + ".vt");
        // Every case loads the same text, so all share one patch path. The file from the previous
        // case is removed first.
        fs::remove(patch_path);
        if (c.patch != "-") {
            ASSERT_TRUE(write_file(patch_path, c.patch));
        }
        FILE *log = std::tmpfile();
        kesh_state.log_file = log;
        lines.clear();
        printed_by([&] { prepare_loaded_cart(cart, nullptr); });
        // The log file is detached before it is read and closed, so nothing writes to a closed
        // file.
        kesh_state.log_file = nullptr;
        std::rewind(log);
        std::string logged(1 << 16, 0);
        logged.resize(std::fread(logged.data(), 1, logged.size(), log));
        std::fclose(log);
        EXPECT_NE(logged.find("looking for sandboxed cart patch: " + patch_path), std::string::npos);
        EXPECT_NE(logged.find(c.log), std::string::npos) << logged;
        EXPECT_EQ(voleta_peek(nullptr, pitem[0].cart, 0), c.byte);
        auto reported = std::find(lines.begin(), lines.end(),
                                  std::pair<std::string, int>{"cstore data damaged: not applied", 8});
        EXPECT_EQ(reported != lines.end(), c.reported);
        if (c.patch != "-") {
            // A damaged or newer patch file is kept byte for byte, not removed or rewritten.
            EXPECT_EQ(read_file(patch_path), c.patch);
        }
    }
    voleta_print_observer = nullptr;
}

TEST_F(WorkingCart, NamesAndLoadingByName)
{
    const char *variants[][2] = {
        {"game", "game.vt"},          {"game.png", "game.vt.png"}, {"game.rom", "game.vt.rom"},
        {"game.VT.png", "game.VT.png"}, {"dir.x/game.lua", "dir.x/game.lua.vt"},
        {"a/b.vt", "a/b.vt"},
    };
    char out[1024];
    for (const auto &v : variants) {
        // ".vt" goes before ".png" or ".rom" and is not added again when already present, in
        // either case. A dot in a folder name does not count, so "game.lua" becomes "game.lua.vt".
        inject_vt_extention(v[0], out);
        EXPECT_STREQ(out, v[1]) << v[0];
    }
    std::string game = home / "game";
    write_file(game + ".vt", header + "__lua__\nloaded\n");
    EXPECT_EQ(load_working_cart(game.c_str()), 0);
    EXPECT_EQ(std::string(pcart.cart_file), game + ".vt");
    EXPECT_STREQ(pitem[0].cart->code, "loaded");
    EXPECT_EQ(load_working_cart((home / "none").c_str()), 1);
    // A newer version stops the search at once.
    write_file(game + ".png", header + "__lua__\nother\n");
    // The bare name "game" holds a version 99 cart. The load fails on it even though game.vt and
    // game.png both exist, and the working cart keeps "loaded".
    write_file(game, "voleta cartridge\nversion 99\n");
    CartLoadResult result;
    EXPECT_EQ(load_working_cart(game.c_str(), &result), 1);
    EXPECT_EQ(result.text.status, TEXT_CART_FUTURE);
    EXPECT_EQ(result.text.version, 99);
    EXPECT_STREQ(pitem[0].cart->code, "loaded");
}

TEST_F(WorkingCart, SaveWritesTheVtVariantAndBacksUpAnotherFile)
{
    prepare_loaded_cart(cart_of(header + "__lua__\nfirst\n"), nullptr);
    std::string game = home / "game";
    // The name without an extension is saved as game.vt, and cart_file becomes that path. The file
    // is new, so no backup is made.
    EXPECT_EQ(save_working_cart(game.c_str()), 0);
    EXPECT_EQ(read_file(game + ".vt"), header + "__lua__\nfirst\n");
    EXPECT_EQ(std::string(pcart.cart_file), game + ".vt");
    EXPECT_TRUE(backups().empty());
    // Saving over an existing file of another name copies it first.
    write_file(home / "other.vt", "old bytes");
    EXPECT_EQ(save_working_cart((home / "other.vt").c_str()), 0);
    std::vector<std::string> names = backups();
    ASSERT_EQ(names.size(), 1u);
    // The backup name is a 15-character prefix followed by "_other.vt", and it holds the old
    // bytes.
    EXPECT_EQ(names[0].size(), std::string("20260101_000000_other.vt").size());
    EXPECT_EQ(names[0].substr(15), "_other.vt");
    EXPECT_EQ(read_file(home / ("backup/" + names[0])), "old bytes");
    // Saving to the cart's own file again makes no backup.
    EXPECT_EQ(save_working_cart((home / "other.vt").c_str()), 0);
    EXPECT_EQ(backups().size(), 1u);
}

TEST_F(WorkingCart, SizeChecksAndTheirMessages)
{
    prepare_loaded_cart(cart_of(header), nullptr);
    // Code that does not compress: a text save warns and writes, an image
    // form is refused.
    std::string noise;
    // A fixed linear congruential sequence gives 20000 bytes from 1 to 255. With no zero byte,
    // strcpy copies them all, and they do not compress below the 15616-byte limit.
    uint32_t x = 12345;
    for (int i = 0; i < 20000; i++) {
        x = x * 1103515245 + 12345;
        noise += char(1 + (x >> 16) % 255);
    }
    std::strcpy(pcart.code_tabs[0]->text, noise.c_str());
    std::string out = printed_by([&] { EXPECT_EQ(save_working_cart((home / "big").c_str()), 0); });
    EXPECT_NE(out.find("warning: compressed code too big\nto be exported or saved as png\n"
                       "20000 / 15616 bytes\n(saving .vt anyway)\n"),
              std::string::npos)
        << out;
    EXPECT_TRUE(fs::exists(home / "big.vt"));
    // The .png name is refused with exit code 1, and no file is written.
    out = printed_by([&] { EXPECT_EQ(save_working_cart((home / "big.png").c_str()), 1); });
    EXPECT_EQ(out, "compressed code size too large\n\n20000 / 15616 bytes\n");
    EXPECT_FALSE(fs::exists(home / "big.vt.png"));
    // A join past 65536 characters is over the size limit.
    std::memset(pcart.code_tabs[0]->text, 'a', 65000);
    pcart.code_tabs[0]->text[65000] = 0;
    std::strcpy(pcart.code_tabs[1]->text, std::string(1000, 'b').c_str());
    out = printed_by([&] { EXPECT_EQ(save_working_cart((home / "long").c_str()), 1); });
    EXPECT_EQ(out, "program over size limit\n\n");
    EXPECT_FALSE(fs::exists(home / "long.vt"));
}

TEST_F(WorkingCart, QuickSaveReports)
{
    prepare_loaded_cart(cart_of(header + "__lua__\nq\n"), nullptr);
    std::snprintf(pcart.root_path, sizeof pcart.root_path, "%s/", home.path().c_str());
    fs::create_directory(home / "games");
    std::snprintf(pcart.cart_file, sizeof pcart.cart_file, "%s/games/q.vt", home.path().c_str());
    // The folder is shown from the current folder within the root folder.
    EXPECT_EQ(printed_by([] { do_quick_save(1); }), "saved games/q.vt\n");
    std::strcpy(pcart.current_dir, "games/");
    EXPECT_EQ(printed_by([] { do_quick_save(1); }), "saved q.vt\n");
    EXPECT_EQ(read_file(home / "games/q.vt"), header + "__lua__\nq\n");
    // With 0, the report goes to message_text instead of the console.
    do_quick_save(0);
    EXPECT_STREQ(pstate.message_text, "saved q.vt");
    pcart.cart_file[0] = 0;
    // An empty cart_file makes the save return 1.
    EXPECT_EQ(printed_by([] { EXPECT_EQ(do_quick_save(1), 1); }), "please speficy a filename\n");
    do_quick_save(0);
    EXPECT_STREQ(pstate.message_text, "*** no filename. not saved! ***");
    // A cart under the bbs folder is refused before anything is written.
    std::snprintf(pcart.cart_file, sizeof pcart.cart_file, "%s/bbs/x.vt", home.path().c_str());
    EXPECT_EQ(printed_by([] { do_quick_save(1); }), "can not overwrite bbs cart\n");
}

// A save that cannot be written keeps the old file, cart_file and
// saved_hash, says so, and leaves no temporary file.
TEST_F(WorkingCart, FailedSavesLeaveEverythingAsItWas)
{
    std::string folder = home / "locked";
    fs::create_directory(folder);
    std::string file = folder + "/game.vt";
    write_file(file, "old");
    prepare_loaded_cart(cart_of(header + "__lua__\nnew code\n"), file.c_str());
    std::string saved_hash = pcart.saved_hash;
    // The attempt returns 0 only if the save returned 1, printed "save failed" and left cart_file
    // and saved_hash as they were. It changes the code first, so there is something new to save.
    auto attempt = [&] {
        std::strcpy(pitem[0].cart->code, "changed");
        split_code_to_tabs();
        testing::internal::CaptureStdout();
        int result = do_quick_save(1);
        std::string out = testing::internal::GetCapturedStdout();
        bool same = out == "save failed\n" && std::string(pcart.cart_file) == file &&
                    std::string(pcart.saved_hash) == saved_hash;
        return result == 1 && same ? 0 : 1;
    };
    // The folder is made read-only while home stays writable.
    chmod(home.path().c_str(), 0755);
    chmod(folder.c_str(), 0555);
    // The child runs unprivileged, so the read-only folder also stops a run started as root.
    EXPECT_EQ(run_in_child(attempt, {.unprivileged = true}), 0);
    // Write access is restored, so the second run fails only because of its 40-byte file size
    // limit, which the header alone exceeds.
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(run_in_child(attempt, {.file_size = 40}), 0);
    EXPECT_EQ(read_file(file), "old");
    // The folder still holds only game.vt, so no temporary file was left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(WorkingCart, ExternalChanges)
{
    std::string file = home / "ext.vt";
    prepare_loaded_cart(cart_of(header + "__lua__\nmine\n"), nullptr);
    EXPECT_EQ(save_working_cart(file.c_str()), 0);
    // Right after the save, the file matches the working cart.
    EXPECT_EQ(detect_external_changes(), 0);
    // The same cart with another label is no change.
    write_file(file, header + "__lua__\nmine\n__label__\n1\n");
    // A file that differs only in its label is not treated as a change.
    EXPECT_EQ(detect_external_changes(), 0);
    write_file(file, header + "__lua__\ntheirs\n");
    EXPECT_EQ(detect_external_changes(), 1);
    fs::remove(file);
    // A removed file counts as no external change.
    EXPECT_EQ(detect_external_changes(), 0);
    // The working cart still matches its saved hash, so there are no unsaved changes and the
    // confirmation returns 0.
    EXPECT_EQ(detect_unsaved_changes(), 0);
    EXPECT_EQ(unsaved_changes_confirmation(), 0);
}

TEST_F(WorkingCart, BackupsByCopyAndByWriter)
{
    prepare_loaded_cart(cart_of(header + "__lua__\nb\n"), nullptr);
    // With 1 as the second argument, the named file is copied. A file that does not exist fails
    // with 1 and leaves no backup.
    EXPECT_EQ(save_backup_ex((home / "none.vt").c_str(), 1, 0), 1);
    EXPECT_TRUE(backups().empty());
    // With 0, the working cart itself is written under the file's base name. The folder x need not
    // exist.
    EXPECT_EQ(save_backup_ex((home / "x/game.vt").c_str(), 0, 0), 0);
    EXPECT_EQ(read_file(home / "backup/game.vt"), header + "__lua__\nb\n");
    EXPECT_EQ(save_backup_on_run(), 0);
    EXPECT_EQ(read_file(home / "backup/last_run.vt"), header + "__lua__\nb\n");
    // An empty path makes the backup untitled.vt.
    EXPECT_EQ(save_backup_ex("", 0, 0), 0);
    EXPECT_TRUE(fs::exists(home / "backup/untitled.vt"));
}

} // namespace
