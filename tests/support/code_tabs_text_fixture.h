// The console-text fixture with 16 empty code tabs, the first current: for
// the tests of what the cart program's text and its runtime print.
#pragma once

#include "cart/code_tabs.h"
#include "cart/tab_lines.h"
#include "tests/support/console_text_fixture.h"

class CodeTabsTextTest : public ConsoleTextTest {
protected:
    void SetUp() override
    {
        ConsoleTextTest::SetUp();
        ASSERT_EQ(create_code_tabs(1), 0);
        for (int i = 0; i < 16; i++)
            set_code_tab_text(i, "");
        set_code_tab_current(0);
    }
    void TearDown() override
    {
        destroy_code_tabs();
        ConsoleTextTest::TearDown();
    }
};
