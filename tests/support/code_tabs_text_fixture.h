// The console-text fixture with 16 empty code tabs, the first current, and
// the VM finding tab lines through them as a run points it: for the tests of
// what the cart program's text and its runtime print.
#pragma once

#include "cart/code_tabs.h"
#include "cart/tab_lines.h"
#include "tests/support/console_text_fixture.h"
#include "vm/host.h"

class CodeTabsTextTest : public ConsoleTextTest {
protected:
    void SetUp() override
    {
        ConsoleTextTest::SetUp();
        kept_host = vm_host;
        vm_host.find_tab_line = find_tab_line;
        ASSERT_EQ(create_code_tabs(1), 0);
        for (int i = 0; i < 16; i++)
            set_code_tab_text(i, "");
        set_code_tab_current(0);
    }
    void TearDown() override
    {
        vm_host = kept_host;
        destroy_code_tabs();
        ConsoleTextTest::TearDown();
    }

private:
    VmHost kept_host;
};
