// The code tabs: creation, and the working cart's code split into them and
// joined again.
#include "cart/code_tabs.h"
#include "cart/state.h"
#include "console/state.h"
#include "editors/state.h"
#include "framework/ctext.h"
#include "record/disk.h"
#include "tests/support/console_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Each test starts with a fresh set of tabs, made with width argument 1. They are built after the
// base console state and destroyed before it is torn down.
class CodeTabs : public ConsoleTest {
protected:
    void SetUp() override
    {
        ConsoleTest::SetUp();
        ASSERT_EQ(create_code_tabs(1), 0);
    }
    void TearDown() override
    {
        destroy_code_tabs();
        ConsoleTest::TearDown();
    }

    // Only slots 0 to 15 are read, because slot 16 is the same tab as slot 0.
    std::vector<std::string> tab_texts()
    {
        std::vector<std::string> texts;
        for (int i = 0; i < 16; i++)
            texts.push_back(pcart.code_tabs[i]->text);
        return texts;
    }
};

TEST_F(CodeTabs, CreatedWithTheirGeometry)
{
    // Each pair is a width argument and the tab width it should give. The expected widths are four
    // times the argument, held between 4 and 16: -1 gives 4, 3 gives 12, 9 gives 16.
    const int widths[][2] = {{-1, 4}, {0, 4}, {1, 4}, {3, 12}, {4, 16}, {9, 16}};
    for (const auto &w : widths) {
        // This runs while the tabs made in SetUp or the previous pair still exist, so each call
        // must rebuild all 16 tabs.
        ASSERT_EQ(create_code_tabs(w[0]), 0);
        for (int i = 0; i < 16; i++) {
            KeshCtext *tab = pcart.code_tabs[i];
            ASSERT_NE(tab, nullptr);
            EXPECT_EQ(tab->capacity, 65538);
            EXPECT_EQ(tab->char_width, 4);
            EXPECT_EQ(tab->line_height, 6);
            EXPECT_EQ(tab->font_mode, 0);
            EXPECT_EQ(tab->tab_width, w[1]) << w[0];
        }
        // Slot 16 is an alias of slot 0, not a seventeenth tab.
        EXPECT_EQ(pcart.code_tabs[16], pcart.code_tabs[0]);
    }
    // After destroying, every slot, including alias slot 16, must be null, and a second destroy
    // must do nothing.
    destroy_code_tabs();
    for (KeshCtext *tab : pcart.code_tabs)
        EXPECT_EQ(tab, nullptr);
    destroy_code_tabs();  // nothing left to destroy
}

// Puts "\n-->8\n" between parts, never before the first or after the last: {"a","b"} gives
// "a\n-->8\nb".
std::string joined(const std::vector<std::string> &parts)
{
    std::string text;
    for (size_t i = 0; i < parts.size(); i++)
        text += (i ? "\n-->8\n" : "") + parts[i];
    return text;
}

TEST_F(CodeTabs, SplitAndMergeTable)
{
    std::vector<std::string> seventeen;
    for (int i = 0; i < 17; i++)
        seventeen.push_back(std::string("p") + std::to_string(i));
    struct Case {
        const char *name;
        std::string code;
        int current_tab;
        std::vector<std::string> tabs;  // the first tabs; the rest empty
        std::string merged;
    };
    // A separator only splits when it stands on its own line. Tab 15 keeps everything after the
    // 15th separator. Merge drops empty tabs after both the last text and the current tab: with
    // current tab 3, "a" comes back with three separators.
    const Case cases[] = {
        {"no separator", "a\nb", 0, {"a\nb"}, "a\nb"},
        {"empty", "", 0, {}, ""},
        {"separators at start and end", "\n-->8\nabc\n-->8\n", 0, {"", "abc", ""}, "\n-->8\nabc"},
        {"a separator's text without its line ends", "a-->8\nb", 0, {"a-->8\nb"}, "a-->8\nb"},
        {"empty tabs before a later one", "a\n-->8\n\n-->8\nc", 0, {"a", "", "c"},
         "a\n-->8\n\n-->8\nc"},
        {"more than 15 separators", joined(seventeen), 0,
         {"p0", "p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9", "p10", "p11", "p12", "p13",
          "p14", "p15\n-->8\np16"},
         joined(seventeen)},
        {"current tab past the last text", "a", 3, {"a"}, "a\n-->8\n\n-->8\n\n-->8\n"},
        {"current tab within the text", "a\n-->8\nb", 0, {"a", "b"}, "a\n-->8\nb"},
    };
    for (const Case &c : cases) {
        std::strcpy(pitem[0].cart->code, c.code.c_str());
        peditor.current_tab = c.current_tab;
        split_code_to_tabs();
        std::vector<std::string> expected = c.tabs;
        expected.resize(16);
        EXPECT_EQ(tab_texts(), expected) << c.name;
        // Overwriting the code with "stale" checks that merge rebuilds the whole code rather than
        // keeping old bytes.
        std::strcpy(pitem[0].cart->code, "stale");
        merge_code_from_tabs();
        EXPECT_EQ(std::string(pitem[0].cart->code), c.merged) << c.name;
    }
}

TEST_F(CodeTabs, MergeStopsAtTheCodeBuffer)
{
    // Two full tabs join to more than a code buffer holds: the join is cut
    // at 65537 characters, which saving refuses as over the size limit.
    for (int i = 0; i < 2; i++) {
        std::memset(pcart.code_tabs[i]->text, 'a' + i, 65000);
        pcart.code_tabs[i]->text[65000] = 0;
    }
    merge_code_from_tabs();
    std::string code = pitem[0].cart->code;
    // The 65537 characters are 65000 from tab 0, 6 of separator and 531 from tab 1.
    EXPECT_EQ(code.size(), 65537u);
    EXPECT_EQ(code.substr(64998, 9), "aa\n-->8\nb");
}

TEST_F(CodeTabs, NothingWithoutTabs)
{
    // With no tabs, split and merge leave the code as it was.
    destroy_code_tabs();
    std::strcpy(pitem[0].cart->code, "a\n-->8\nb");
    split_code_to_tabs();
    merge_code_from_tabs();
    EXPECT_STREQ(pitem[0].cart->code, "a\n-->8\nb");
    pcart.glyph_escaping = 1;
    update_punycode_encoding();  // no tab to reach
    pcart.glyph_escaping = 0;
}

TEST_F(CodeTabs, EveryTabCopiesAndPastesWithTheGlyphEscapingMode)
{
    // The mode goes to all 16 tabs at each call, and back again.
    for (int mode : {1, 0, 1}) {
        // The sequence 1, 0, 1 checks that the tabs' font mode follows the setting both on and
        // off.
        pcart.glyph_escaping = mode;
        update_punycode_encoding();
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(pcart.code_tabs[i]->font_mode, mode) << "tab " << i;
    }
    pcart.glyph_escaping = 0;
}

} // namespace
