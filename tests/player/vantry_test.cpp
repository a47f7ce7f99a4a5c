// The cartridge browser's data: favourites, ids and cache names, clean-up,
// the local folder and label palettes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cart/state.h"
#include "framework/gfx.h"
#include "framework/stable.h"
#include "player/vantry_data.h"
#include "tests/player/vantry_fixture.h"

namespace {

// A favourites line in the file's own format.
std::string line(const char *lid, const char *mid, int catsub, const char *author,
                 const char *path, const char *title)
{
    char text[1024];
    // Each field is padded with trailing spaces to a fixed width and led by a bar, so the reader
    // under test must trim the padding to get back the bare values.
    std::snprintf(text, sizeof text, "|%-20s |%-20s |%-6d |%-16s |%-20s |%s\n", lid, mid, catsub,
                  author, path, title);
    return text;
}

// Each case writes the favourites file, builds the lists from it and compares list 1. The expected
// lines put the kind first, then lid, mid, catsub, author, path and title, separated by colons.
// For example, "SomeOne.Twenty_Char" is lowered, has its dot turned into an underscore and is cut
// to the 16 characters "someone_twenty_c". A catsub past the int range stops at 2147483647.
TEST_F(VantryTest, FavouritesReadAsWrittenAndCleanedUp)
{
    const struct {
        const char *name;
        std::string file;
        std::string items;  // listing(1)
    } cases[] = {
        {"padding trimmed", line("1234", "5678", 0, "someone", "", "my game"),
         "1:1234:5678:0:someone::my game\n"},
        {"a duplicate lid keeps the first",
         line("77", "", 0, "a", "", "first") + line("77", "", 0, "b", "", "second"),
         "1:77::0:a::first\n"},
        {"lid 0 without path is dropped", line("0", "", 0, "a", "", "zero"), ""},
        {"bar in the title field", "|5 | | 0 | | |\x8b" "A|B\n", "1:5::0:::" " a\n"},
        {"author cut and lowered", line("6", "", 0, "SomeOne.Twenty_Char", "", "t"),
         "1:6::0:someone_twenty_c::t\n"},
        {"path only", line("", "", 3, "", "carts/x.vt", "x"), "1:::3::carts/x.vt:x\n"},
        {"same path twice", line("", "", 0, "", "a.vt", "1") + line("", "", 0, "", "a.vt", "2"),
         "1:::0::a.vt:1\n"},
        {"invalid lid: by path", line("../x", "../y", 0, "", "p.vt", "p"), "1:::0::p.vt:p\n"},
        {"invalid lid without path", line("Bad", "", 0, "", "", "p"), ""},
        {"comment and blank lines", "# note\n\n  |1 | | 0 | | | indented\n" +
                                        line("8", "", 0, "", "", "eight"),
         "1:8::0:::eight\n"},
        {"CR line ends", "|9 |  |2 |  |  |nine\r\n", "1:9::2:::nine\n"},
        {"catsub saturates", "|9 | |99999999999 | | |n\n", "1:9::2147483647:::n\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The lists are emptied before each build so that each listing comes from that case's file
        // alone.
        vantry_free_lists();
        ASSERT_TRUE(write_file(favourites(), c.file));
        vantry_build_lists();
        EXPECT_EQ(listing(1), c.items);
    }
}

TEST_F(VantryTest, MessyFavouritesFileSurvivesASaveWhole)
{
    std::string file = "// favourites\n";
    file += "|" + std::string(600, 'X') + "\n";  // 600 characters: a lid cut, still invalid
    file += line("1", "", 0, "", "", std::string(700, 't').c_str());
    file += "# comment\n";
    file += line("../../etc", "", 0, "", "", "escape");
    // Generates 3000 valid lines with lids 100000 to 102999 and catsubs cycling through 0 to 6.
    for (int i = 0; i < 3000; i++)
        file += line(std::to_string(100000 + i).c_str(), "m", i % 7, "author", "", "game");
    file += line("2", "", 0, "", "", "after a long line");
    ASSERT_TRUE(write_file(favourites(), file));
    vantry_build_lists();
    std::string first = listing(1);
    // The count of 3002 is the 700-character title line, the 3000 generated lines and lid "2". The
    // 600-X line and the "../../etc" line have invalid lids and no path, so both are dropped.
    EXPECT_EQ(vantry_list[1].count, 3002);
    // The title is stored cut to 127 characters.
    EXPECT_EQ(std::string(vantry_list[1].items[0].title), std::string(127, 't'));
    // Index 3001 is the last item. Lid "2" being there shows that reading goes on past the
    // over-long lines.
    EXPECT_EQ(std::string(vantry_list[1].items[3001].lid), "2");
    // A path with "|" would split its line: that one item is left out.
    VantryItem *odd = add_vantry_item(1, 0);
    odd->kind = VANTRY_CART;
    std::strcpy(odd->path, "a|b.vt");
    // The odd item was added after first was taken. The reloaded listing can only equal first if
    // the save leaves this item out and writes every other item back as it was read.
    ASSERT_EQ(save_vantry_favourites(), 0);
    vantry_free_lists();
    vantry_build_lists();
    EXPECT_EQ(listing(1), first);
}

TEST_F(VantryTest, TextCleanUp)
{
    char title[128] = "\x8b" "A|B  ";
    sanitise_title_string(title);
    EXPECT_STREQ(title, " a_b");
    char author[128] = "SomeOne.TwentyLetters";
    // The return value is 21, the length of the input, while the text itself is lowered, has its
    // dot made an underscore and is cut to 16 characters.
    EXPECT_EQ(sanitise_author_string(author), 21);
    EXPECT_STREQ(author, "someone_twentyle");
    char text[128] = "Ab\x1b\x90|";
    clean_voleta_string(text);
    // Unlike the title clean-up, this one keeps the bar. Each of the two bytes after "b" becomes a
    // space.
    EXPECT_STREQ(text, "ab  |");
    VantryItem item{};
    // The folders and the whole ".vt.png" ending are removed. The "x.qz" case shows that any
    // extension goes.
    get_title_from_filename(&item, "carts/sub/game.vt.png");
    EXPECT_STREQ(item.title, "game");
    get_title_from_filename(&item, "x.qz");
    EXPECT_STREQ(item.title, "x");
}

// A messy file kept by hand, saved once: the golden file holds the lines
// in the file's own format.
TEST_F(VantryTest, MessyFavouritesSaveAsTheGoldenFile)
{
    // The messy fixture is saved without a build beforehand, so the saved lines are expected to
    // match the golden fixture byte for byte.
    ASSERT_TRUE(write_file(favourites(), read_file(PLAYER_FIXTURES "/favourites_messy.txt")));
    ASSERT_EQ(save_vantry_favourites(), 0);
    EXPECT_EQ(read_file(favourites()), read_file(PLAYER_FIXTURES "/favourites_golden.txt"));
}

// A numeric id goes in the folder named by its value divided by 10000: 12345 gives "1", 9999 gives
// "0" and 2147483648 gives "214748". Other valid ids go in "carts", and the nfo name adds "temp-".
// Invalid ids give empty names.
TEST_F(VantryTest, IdsAndCacheNames)
{
    const struct {
        const char *id;
        bool valid;
        std::string cart;  // relative to the per-user folder; "" for none
        std::string nfo;
    } cases[] = {
        {"12345", true, "bbs/1/12345.vt.png", "bbs/1/temp-12345.nfo"},
        {"9999", true, "bbs/0/9999.vt.png", "bbs/0/temp-9999.nfo"},
        {"my_cart-3", true, "bbs/carts/my_cart-3.vt.png", "bbs/carts/temp-my_cart-3.nfo"},
        {"", false, "", ""},
        {"../x", false, "", ""},
        {"a/b", false, "", ""},
        {"a b", false, "", ""},
        // Numbers past 32 bits keep their folder of ten-thousands.
        {"2147483648", true, "bbs/214748/2147483648.vt.png", "bbs/214748/temp-2147483648.nfo"},
        {"123456789012345678", true, "bbs/12345678901234/123456789012345678.vt.png",
         "bbs/12345678901234/temp-123456789012345678.nfo"},  // 18 digits
        {"1234567890123456789", false, "", ""},  // 19
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(vantry_valid_id(c.id), c.valid);
        std::string cart = get_bbs_cart_filename(c.id);
        std::string nfo = get_bbs_cart_filename_nfo(c.id);
        EXPECT_EQ(cart, c.cart.empty() ? "" : home / c.cart);
        EXPECT_EQ(nfo, c.nfo.empty() ? "" : home / c.nfo);
        if (!c.cart.empty()) {
            auto folder = std::filesystem::path(cart).parent_path();
            // Getting the name also creates its folder, as this check requires.
            EXPECT_TRUE(std::filesystem::is_directory(folder));
        }
    }
    // Ids of up to 127 characters are valid and 128 are not. An upper-case letter makes an id
    // invalid.
    EXPECT_TRUE(vantry_valid_id(std::string(127, 'a').c_str()));
    EXPECT_FALSE(vantry_valid_id(std::string(128, 'a').c_str()));
    EXPECT_FALSE(vantry_valid_id("Caps"));
    char field[128] = "x";
    // "0" is stored as an empty id, just as lid 0 counts as no lid when favourites are read.
    vantry_set_id(field, "0");
    EXPECT_STREQ(field, "");
    // A trailing "-4" is removed; an id without such a suffix comes back unchanged.
    EXPECT_STREQ(strip_lid_version("abc-4"), "abc");
    EXPECT_STREQ(strip_lid_version("abc"), "abc");
}

// Toggled favourites are inserted just after the "[update]" entry, newest first. The path toggled
// second therefore sits above lid 4321.
TEST_F(VantryTest, TogglesKeepTheUpdateEntryFirst)
{
    vantry_build_lists();
    VantryItem *entry = add_vantry_item(1, 0);
    entry->kind = VANTRY_UPDATE;
    std::strcpy(entry->title, "[update]");
    // The lid toggle takes its title from running_item. The path toggle takes "my" from the
    // filename.
    running_item = VantryItem{};
    std::strcpy(running_item.lid, "4321");
    std::strcpy(running_item.title, "running one");
    running_item.kind = VANTRY_CART;

    vantry_toggle_favourite_ingame("4321", "");
    vantry_toggle_favourite_ingame("", "carts/my.vt.png");
    EXPECT_EQ(listing(1), "3:::0:::[update]\n"
                          "1:::0::carts/my.vt.png:my\n"
                          "1:4321::0:::running one\n");
    EXPECT_TRUE(is_favourite("4321", ""));
    EXPECT_TRUE(is_favourite("", "carts/my.vt.png"));
    // Each toggle saves the file. The file holds the favourites in list order, without the update
    // entry.
    EXPECT_EQ(read_file(favourites()),
              line("", "", 0, "", "carts/my.vt.png", "my") + line("4321", "", 0, "", "", "running one"));
    vantry_toggle_favourite_ingame("4321", "");
    EXPECT_FALSE(is_favourite("4321", ""));
    EXPECT_EQ(listing(1), "3:::0:::[update]\n1:::0::carts/my.vt.png:my\n");

    // From a browser list: the current cart, flags set again.
    VantryItem *cart = add_vantry_item(2, 0);
    cart->kind = VANTRY_CART;
    std::strcpy(cart->lid, "55");
    std::strcpy(cart->title, "from new");
    cart->label = kesh_create_bitmap(128, 128, 8);
    cart->label->rows[3][3] = 133;
    list_index = 2;
    vantry_list[2].cursor = 1;  // after the list's "[update]" entry
    // Acts on the item under the cursor of list_index. The item is flagged and copied into list 1
    // at index 1, after the update entry. The copy has its own label bitmap and a palette
    // extracted from it, and a label file is written under bbs/labels.
    vantry_toggle_favourite();
    EXPECT_EQ(vantry_list[2].items[1].favourite, 1);
    ASSERT_EQ(vantry_list[1].count, 3);
    const VantryItem &added = vantry_list[1].items[1];
    EXPECT_STREQ(added.lid, "55");
    ASSERT_NE(added.label, nullptr);
    EXPECT_NE(added.label, vantry_list[2].items[1].label);
    EXPECT_EQ(added.label->rows[3][3], 133);
    // Colour 133 lands in slot 5, as in the LabelPalettes case "its own slot when free".
    EXPECT_EQ(added.label_palette[5], 133);
    EXPECT_TRUE(std::filesystem::exists(home / "bbs/labels/55.png"));
    // Toggling the same cursor item again clears the flag and removes the copy, so list 1 is back
    // to 2 items.
    vantry_toggle_favourite();
    EXPECT_EQ(vantry_list[2].items[1].favourite, 0);
    EXPECT_EQ(vantry_list[1].count, 2);
}

TEST_F(VantryTest, ItemAccessStaysInsideTheList)
{
    vantry_build_lists();
    add_vantry_item(3, 0)->kind = VANTRY_CART;
    list_index = 0;  // an empty current list does not decide
    // After the add, list 3 holds two items, so index 1 is the last one that reaches a real item.
    EXPECT_NE(get_vantry_item(3, 1), &dummy_vantry_item);
    EXPECT_EQ(get_vantry_item(3, 2), &dummy_vantry_item);
    EXPECT_EQ(get_vantry_item(3, -1), &dummy_vantry_item);
    EXPECT_EQ(get_vantry_item(99, 0), &dummy_vantry_item);
    // A change made through the dummy does not carry over: the next out-of-range lookup, on the
    // empty list 0, reads kind 0 again.
    dummy_vantry_item.kind = 7;
    EXPECT_EQ(get_vantry_item(0, 0)->kind, 0);
    vantry_list[3].cursor = 9;
    list_index = 3;
    // The cursor is pulled back to the list's last index, so 9 becomes 1.
    validate_current_list();
    EXPECT_EQ(vantry_list[3].cursor, 1);
}

TEST_F(VantryTest, LocalFolderListing)
{
    TempFolder root;
    std::snprintf(pcart.root_path, sizeof pcart.root_path, "%s/", root.path().c_str());
    for (const char *name : {"b.vt", "A.vt.png", ".hidden.vt", "notes.txt", "z.VT", "sub/c.vt"})
        ASSERT_TRUE(write_file(root / name, "") || std::string(name) == "sub/c.vt");
    std::filesystem::create_directories(root / "Zed");
    std::filesystem::create_directories(root / "sub");
    ASSERT_TRUE(write_file(root / "sub/c.vt", ""));
    // A name that would make a path over 127 characters is left out.
    ASSERT_TRUE(write_file(root / ("sub/" + std::string(130, 'l') + ".vt"), ""));
    ASSERT_TRUE(write_file(root / ("sub/" + std::string(120, 'k') + ".vt"), ""));
    vantry_build_lists();
    populate_vantry_list_from_directory(0, "");
    // Folders come first, as kind 2, then files. ".VT" in capitals is accepted, while the hidden
    // cart and notes.txt are left out.
    EXPECT_EQ(listing(0), "2:::0::Zed:Zed\n"
                          "2:::0::sub:sub\n"
                          "1:::0::A.vt.png:A\n"
                          "1:::0::b.vt:b\n"
                          "1:::0::z.VT:z\n");
    // The ".vt.png" item and the ".vt" item get different icons.
    EXPECT_EQ(get_icon_for_item(&vantry_list[0].items[2]), 180);
    EXPECT_EQ(get_icon_for_item(&vantry_list[0].items[3]), 177);
    // The list is cleared so that the second listing does not add to the first.
    clear_vantry_list(0);
    populate_vantry_list_from_directory(0, "sub/");
    // In a subfolder, a ".." entry comes first and every path keeps the "sub/" prefix.
    EXPECT_EQ(listing(0), "2:::0:::..\n"
                          "1:::0::sub/c.vt:c\n"
                          "1:::0::sub/" + std::string(120, 'k') + ".vt:" + std::string(120, 'k') +
                              "\n");
    EXPECT_EQ(vantry_list[0].items[0].icon, 185);
}

// Each colour from 128 upward used by the label gets a slot in label_palette, recorded in
// label_remap at colour minus 128. 133 keeps slot 5 unless the label uses 5, in which case it goes
// to 2. Slots 0, 1, 6 and 7 are never given: 128 gets 2 and 135 gets 5. In the last case 2 is used
// and 3 is among the least used, so 130 gets 3.
TEST_F(VantryTest, LabelPalettes)
{
    const struct {
        const char *name;
        std::vector<int> colours;  // used by the label
        std::vector<std::pair<int, int>> slots;  // second-set colour -> slot
    } cases[] = {
        {"colour 5 taken by the label", {0, 5, 133}, {{133, 2}}},
        {"its own slot when free", {133}, {{133, 5}}},
        {"never 0, 1, 6 or 7", {128, 129, 134, 135}, {{128, 2}, {129, 3}, {134, 4}, {135, 5}}},
        {"the least used colour", {2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 14, 15, 130},
         {{130, 3}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VantryItem item{};
        item.label = kesh_create_bitmap(128, 128, 8);
        // The first colour fills; the others one pixel each (colour 2 in the
        // last case twice, so that 3 is the least used).
        for (size_t k = 0; k < c.colours.size(); k++)
            for (int y = 0; y < 128; y++)
                for (int x = 0; x < 128; x++)
                    if (k == 0 || (y == 0 && x == (int)k) || (c.colours[k] == 2 && y == 1 && x < 2))
                        item.label->rows[y][x] = (uint8_t)c.colours[k];
        extract_label_palette(&item);
        for (auto [colour, slot] : c.slots) {
            EXPECT_EQ(item.label_remap[colour - 128], slot) << colour;
            EXPECT_EQ(item.label_palette[slot], colour) << colour;
        }
        uint8_t before[16];
        std::memcpy(before, item.label_palette, 16);
        extract_label_palette(&item);  // once per item
        // A second extraction must leave the palette exactly as the first one made it.
        EXPECT_EQ(std::memcmp(before, item.label_palette, 16), 0);
        kesh_destroy_bitmap(item.label);
    }
}

// Values from a.nfo are cleaned as in TextCleanUp: "My GAME" becomes "my game" and "Some.One"
// becomes "some_one". The lid keeps its "-2" suffix, and the kind is set to cart.
TEST_F(VantryTest, NfoFillsItems)
{
    ASSERT_TRUE(write_file(home / "a.nfo", "lid abc-2\nmid 77\ntitle My GAME\nauthor Some.One\n"
                                           "catsub 3\n"));
    ASSERT_TRUE(write_file(home / "b.nfo", "lid ../up\nmid x y\ntitle t\n"));
    KeshStable *a = kesh_load_stable_config((home / "a.nfo").c_str());
    KeshStable *b = kesh_load_stable_config((home / "b.nfo").c_str());
    set_running_item_from_nfo(a);
    EXPECT_STREQ(running_item.lid, "abc-2");
    EXPECT_STREQ(running_item.mid, "77");
    EXPECT_STREQ(running_item.title, "my game");
    EXPECT_STREQ(running_item.author, "some_one");
    EXPECT_EQ(running_item.catsub, 3);
    EXPECT_EQ(running_item.kind, VANTRY_CART);
    VantryItem item{};
    set_item_from_nfo(&item, b);
    // The invalid lid "../up" and the mid "x y" are left empty rather than copied.
    EXPECT_STREQ(item.lid, "");
    EXPECT_STREQ(item.mid, "");
    // A null table changes nothing, so the title "t" from b.nfo stays.
    set_item_from_nfo(&item, nullptr);  // nothing without a table
    EXPECT_STREQ(item.title, "t");
    kesh_destroy_stable(a);
    kesh_destroy_stable(b);
}

}  // namespace
