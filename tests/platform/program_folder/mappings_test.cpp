// The mapping files of the program's folder and of the per-user folder,
// line by line against the log. This program lives in a folder of its own,
// as its test writes a mapping file beside it that every framework run there
// would read.
#include "framework/platform/joystick.h"
#include "tests/platform/fake_joy.h"
#include "tests/platform/framework_run.h"
#include "tests/platform/log_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

TEST(JoystickMappings, LinesOfTheFilesAgainstTheLog)
{
    const std::string long_line = "L" + std::string(1100, 'x') + ",long";
    struct Line {
        std::string text;
        const char *logged;  // the log line's start, or null for none
    } lines[] = {
        {"abc,Pad,a:b0", "added controller mapping: abc,Pad,a:b0"},
        {"abc,Pad,a:b1", "updated controller mapping: abc,Pad,a:b1"},
        {"garbage", "failed to add controller mapping: garbage"},
        {"  // x", nullptr},
        {"/x,y", nullptr},
        {"", nullptr},
        {"   def,Two  ", "added controller mapping: def,Two"},
        // Only its first 1022 characters, without the comma (the log line is
        // too long to be written); the rest is not a line of its own.
        {long_line, "[debug string too long!]"},
        {"ghi,Three", "added controller mapping: ghi,Three"},
    };
    TempFolder home;
    std::string text;
    for (const Line &l : lines)
        text += l.text + "\n";
    ASSERT_TRUE(write_file(home / "sdl_controllers.txt", text));
    // The program's folder comes first.
    std::string program_file = std::string(TEST_PROGRAM_FOLDER) + "/sdl_controllers.txt";
    ASSERT_TRUE(write_file(program_file, "first,One\n"));
    FakeJoy joy;
    std::vector<std::string> log;
    {
        FrameworkRun run({}, home.path());
        log = log_lines(run.log());
    }
    std::remove(program_file.c_str());
    EXPECT_TRUE(holds_run(log, {"Reading controller mappings: " + program_file,
                                " added controller mapping: first,One",
                                "Reading controller mappings: " + home / "sdl_controllers.txt"}));
    int first = 0;
    while (first < (int)log.size() &&
           log[first].find("Reading controller mappings: " + home.path()) == std::string::npos)
        first++;
    std::vector<std::string> got;
    for (int i = first + 1; i < (int)log.size() && log[i].find("searching") == std::string::npos;
         i++)
        got.push_back(log[i].substr(log[i].find_first_not_of(' ')));
    std::vector<std::string> want;
    for (const Line &l : lines)
        if (l.logged)
            want.push_back(l.logged);
    ASSERT_EQ(got.size(), want.size()) << testing::PrintToString(got);
    for (size_t i = 0; i < want.size(); i++)
        EXPECT_EQ(got[i], want[i]);
    // The built-in mappings come first, each GUID once.
    std::vector<std::string> want_guids;
    for (int i = 0; i < controller_db_mapping_count; i++) {
        std::string m = controller_db_mapping[i];
        std::string guid = m.substr(0, m.find(','));
        if (std::find(want_guids.begin(), want_guids.end(), guid) == want_guids.end())
            want_guids.push_back(guid);
    }
    want_guids.insert(want_guids.end(), {"first", "abc", "def", "ghi"});
    EXPECT_EQ(joy.guids, want_guids);
}

}  // namespace
