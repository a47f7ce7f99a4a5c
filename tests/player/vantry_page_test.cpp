// The online lists' pages decoded into lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/mem.h"
#include "player/vantry_data.h"
#include "player/vantry_page.h"
#include "tests/player/vantry_fixture.h"
#include "tests/support/list_page.h"

namespace {

class VantryPageTest : public VantryTest {
protected:
    std::string page = home / "page.pip.png";

    void SetUp() override
    {
        VantryTest::SetUp();
        vantry_build_lists();
    }

    static std::vector<ListPageCell> carts(int n)
    {
        std::vector<ListPageCell> cells(n);
        for (int i = 0; i < n; i++) {
            cells[i].number = 1 + i;
            cells[i].post = 500 + i;
            cells[i].title = "Cart " + std::to_string(i);
            cells[i].lid = "c" + std::to_string(i);
        }
        return cells;
    }

    // Kinds of the list's items, one digit each.
    static std::string kinds(int list)
    {
        std::string out;
        for (int i = 0; i < vantry_list[list].count; i++)
            out += std::to_string(vantry_list[list].items[i].kind);
        return out;
    }
};

TEST_F(VantryPageTest, FullAndPartialPages)
{
    // Start-up without cache files: only the entries.
    for (int l = 2; l < 7; l++)
        EXPECT_EQ(kinds(l), "3") << l;
    EXPECT_EQ(kinds(7), "6");
    EXPECT_STREQ(vantry_list[7].items[0].title, "[search]");

    ASSERT_TRUE(write_list_page(page, carts(32)));
    EXPECT_EQ(populate_vantry_list_from_png_file(2, page.c_str(), 0), 0);
    EXPECT_EQ(kinds(2), "3" + std::string(32, '1') + "5");
    EXPECT_EQ(vantry_list[2].entry_flag, 1);
    EXPECT_STREQ(vantry_list[2].items[1].title, "cart 0");
    EXPECT_STREQ(vantry_list[2].items[33].title, "[load more]");
    ASSERT_NE(vantry_list[2].items[33].label, nullptr);

    // Cell 20 empty: the other 31, no "[load more]".
    std::vector<ListPageCell> cells = carts(32);
    cells[20].number = 0;
    ASSERT_TRUE(write_list_page(page, cells));
    EXPECT_EQ(populate_vantry_list_from_png_file(3, page.c_str(), 0), 0);
    EXPECT_EQ(kinds(3), "3" + std::string(31, '1'));
    EXPECT_STREQ(vantry_list[3].items[21].title, "cart 21");

    // A second page appends after removing "[load more]".
    ASSERT_TRUE(write_list_page(page, carts(32)));
    EXPECT_EQ(populate_vantry_list_from_png_file(2, page.c_str(), 1), 0);
    EXPECT_EQ(kinds(2), "3" + std::string(64, '1') + "5");

    // A missing page changes nothing.
    EXPECT_EQ(populate_vantry_list_from_png_file(2, (home / "none.png").c_str(), 0), 1);
    EXPECT_EQ(populate_vantry_list_from_png_file(2, (home / "none.png").c_str(), 1), 1);
    EXPECT_EQ(vantry_list[2].count, 66);
}

TEST_F(VantryPageTest, CellTexts)
{
    std::vector<ListPageCell> cells(3);
    cells[0].number = 123, cells[0].post = 456, cells[0].catsub = 2;  // ids from the numbers
    cells[0].title = "A \x8b|Title  ", cells[0].author = "Big.Author_With_A_Long_Name";
    cells[1].number = 7, cells[1].lid = "../etc", cells[1].mid = "Bad Mid";  // invalid ids
    cells[2].numbers_text = "+9 -4";  // a missing number is 0
    cells[2].title = std::string(128, 'x');  // no end mark: cut at 127
    cells[2].lid = "lid-2", cells[2].mid = "m_1";
    ASSERT_TRUE(write_list_page(page, cells));
    EXPECT_EQ(populate_vantry_list_from_png_file(4, page.c_str(), 0), 0);
    ASSERT_EQ(vantry_list[4].count, 4);
    EXPECT_EQ(listing(4), "3:::0:::[update]\n"
                          "1:123:456:2:big_author_with_::a  _title\n"
                          "1:7:0:0:::\n"
                          "1:lid-2:m_1:0:::" + std::string(127, 'x') + "\n");
    EXPECT_EQ(vantry_list[4].items[1].catsub, 2);
    EXPECT_EQ(vantry_list[4].items[3].catsub, 0);

    // get_string_from_rgb reads the first byte of each pixel.
    uint32_t pixels[128];
    for (int i = 0; i < 128; i++)
        pixels[i] = 0xFF000000u | (uint32_t)('a' + i % 26);
    EXPECT_EQ(std::string(get_string_from_rgb(pixels)).size(), 128u);
    pixels[3] = 0xFFFFFF00u;
    EXPECT_STREQ(get_string_from_rgb(pixels), "abc");
}

TEST_F(VantryPageTest, LabelsInConsoleColours)
{
    std::vector<ListPageCell> cells(1);
    cells[0].number = 1;
    const uint8_t *a = kesh_palette->rgb[12], *b = kesh_palette->rgb[133];
    cells[0].fill = (uint32_t)a[0] << 16 | a[1] << 8 | a[2];
    cells[0].mark = (uint32_t)b[0] << 16 | b[1] << 8 | b[2];
    ASSERT_TRUE(write_list_page(page, cells));
    EXPECT_EQ(populate_vantry_list_from_png_file(5, page.c_str(), 0), 0);
    const VantryItem &it = vantry_list[5].items[1];
    ASSERT_NE(it.label, nullptr);
    EXPECT_EQ(it.label->rows[0][0], 133);
    EXPECT_EQ(it.label->rows[100][100], 12);
    EXPECT_EQ(it.label_palette[5], 133);
    EXPECT_EQ(it.label_remap[5], 5);
}

TEST_F(VantryPageTest, FavouritesAndWrongSizes)
{
    // Onto the favourites: after their items, duplicates kept, no entry.
    VantryItem *fav = add_vantry_item(1, 0);
    fav->kind = VANTRY_CART;
    std::strcpy(fav->lid, "c0");
    ASSERT_TRUE(write_list_page(page, carts(2)));
    EXPECT_EQ(populate_vantry_list_from_png_file(1, page.c_str(), 0), 0);
    EXPECT_EQ(kinds(1), "111");
    EXPECT_EQ(populate_vantry_list_from_png_file(1, (home / "none.png").c_str(), 0), 1);

    // 1024x545: refused with 2; a fresh list keeps only its entry, an
    // appended one loses its "[load more]".
    ASSERT_TRUE(write_list_page(page, carts(32)));
    EXPECT_EQ(populate_vantry_list_from_png_file(2, page.c_str(), 0), 0);
    ASSERT_TRUE(write_list_page(page, carts(32), 1024, 545));
    EXPECT_EQ(populate_vantry_list_from_png_file(2, page.c_str(), 1), 2);
    EXPECT_EQ(kinds(2), "3" + std::string(32, '1'));
    EXPECT_EQ(populate_vantry_list_from_png_file(2, page.c_str(), 0), 2);
    EXPECT_EQ(kinds(2), "3");
    EXPECT_EQ(populate_vantry_list_from_png_file(1, page.c_str(), 0), 2);
    EXPECT_EQ(kinds(1), "111");

    // A header claiming 16384x16384: refused before any large allocation.
    ASSERT_TRUE(write_file(page, png_header_only(16384, 16384)));
    int64_t calls = kesh_total_mallocs;
    EXPECT_EQ(populate_vantry_list_from_png_file(3, page.c_str(), 0), 2);
    EXPECT_LT(kesh_total_mallocs - calls, 8);  // no picture was made
    EXPECT_EQ(kinds(3), "3");

    // A file cut short is no picture: a list with items keeps them.
    ASSERT_TRUE(write_list_page(page, carts(32)));
    std::string bytes = read_file(page);
    ASSERT_TRUE(write_file(page, bytes.substr(0, bytes.size() / 2)));
    EXPECT_EQ(populate_vantry_list_from_png_file(2, page.c_str(), 0), 1);
    EXPECT_EQ(kinds(2), "3");
}

}  // namespace
