// Game controllers through scripted devices: slots at start, hot-plugging,
// readings with their validation, notices, the mapping files; and SDL's own
// backend with no device.
#include "framework/disk.h"
#include "framework/kesh.h"
#include "framework/platform/joystick.h"
#include "framework/platform/keys0.h"
#include "framework/platform/p_common.h"
#include "tests/platform/fake_joy.h"
#include "tests/platform/framework_run.h"
#include "tests/platform/log_lines.h"
#include "tests/support/printed.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

FakeJoyDevice pad(int id, const char *name = "pad")
{
    FakeJoyDevice d;
    d.id = id;
    d.name = name;
    return d;
}

FakeJoyDevice stick(int id, const char *name = "stick")
{
    FakeJoyDevice d = pad(id, name);
    d.mapped = false;
    d.num_axes = 2;
    d.num_buttons = 4;
    d.num_balls = 1;
    return d;
}

TEST(Joystick, StartOpensThePresentDevicesWithTheirLogLines)
{
    FakeJoy joy;
    joy.devices = {pad(40, "Pad One"), stick(41, "Old Stick")};
    {
        FrameworkRun run;
        EXPECT_TRUE(holds_run(log_lines(run.log()),
                              {"searching for joysticks", "found 2 joysticks",
                               "connecting joystick 0", "Controller 0: Pad One",
                               " Number of Axes: 6", " Number of Buttons: 15",
                               " Number of Balls: 0", " Mapping: map of Pad One",
                               "connecting joystick 1", "Unmapped Joystick 1: Old Stick",
                               " Number of Axes: 2", " Number of Buttons: 4",
                               " Number of Balls: 1", "ok"}))
            << run.log();
        EXPECT_TRUE(metacon[0].controller && metacon[0].joystick);
        EXPECT_EQ(metacon[0].instance_id, 40);
        EXPECT_TRUE(!metacon[1].controller && metacon[1].joystick);
        EXPECT_EQ(metacon[1].instance_id, 41);
        EXPECT_EQ(kesh_count_joysticks(), 2);
        EXPECT_EQ(kesh_count_joystick_buttons(0), 0);  // a controller
        EXPECT_EQ(kesh_count_joystick_buttons(1), 4);
        EXPECT_EQ(kesh_count_joystick_buttons(2), 0);
        EXPECT_EQ(printed_by(debug_metacon_state),
                  ":: controllers:\n 0: controller\n 1: joystick\n");
    }
    // Exit closes the controller (which owns its joystick) and the plain
    // joystick, each once.
    EXPECT_EQ(joy.closes(40), (std::vector<int>{0, 1}));
    EXPECT_EQ(joy.closes(41), (std::vector<int>{1}));
    EXPECT_FALSE(metacon[0].controller || metacon[0].joystick);
}

TEST(Joystick, HotPlugKeepsTheSlotsPackedAndSetsTheNotices)
{
    FakeJoy joy;
    joy.devices = {pad(1), stick(2), pad(3)};
    FrameworkRun run;
    // The host announces every device present at start once more: nothing
    // is reopened and no notice shows.
    for (int i = 0; i < 3; i++)
        kesh_joystick_added(i);
    EXPECT_EQ(joy.handles.size(), 5u);
    EXPECT_EQ(kesh_state.controller_added, 0);

    // The first of three goes: the others move to slots 0 and 1.
    joy.devices.erase(joy.devices.begin());
    kesh_joystick_removed(1);
    EXPECT_EQ(kesh_state.controller_removed, 0x100);
    EXPECT_EQ(metacon[0].instance_id, 2);
    EXPECT_EQ(metacon[1].instance_id, 3);
    EXPECT_FALSE(metacon[2].controller || metacon[2].joystick);
    EXPECT_EQ(joy.closes(1), (std::vector<int>{0, 1}));

    // A new device at index 2 takes the free slot 2.
    joy.devices.push_back(stick(7));
    kesh_joystick_added(2);
    EXPECT_EQ(kesh_state.controller_added, 0x102);
    EXPECT_EQ(metacon[2].instance_id, 7);

    // An index whose slot is taken goes into the first free slot.
    kesh_joystick_removed(2);
    joy.devices = {pad(8), pad(3), stick(7)};  // the new device at host index 0
    kesh_joystick_added(0);
    EXPECT_EQ(metacon[0].instance_id, 3);
    EXPECT_EQ(metacon[1].instance_id, 7);
    EXPECT_EQ(metacon[2].instance_id, 8);

    // An unknown instance id, or an empty slot's 0, matches nothing.
    kesh_state.controller_removed = 0;
    std::string out = printed_by([] { kesh_joystick_removed(99); });
    EXPECT_EQ(out, "** failed to disconnect\n");
    out = printed_by([] { kesh_joystick_removed(0); });
    EXPECT_EQ(out, "** failed to disconnect\n");
    EXPECT_EQ(kesh_state.controller_removed, 0);
    EXPECT_EQ(metacon[2].instance_id, 8);
}

TEST(Joystick, ThePumpTakesTheJoystickEventsOnly)
{
    FakeJoy joy;
    FrameworkRun run;
    joy.devices = {pad(3)};
    auto post = [](Uint32 type, int which) {
        SDL_Event e = {};
        e.type = type;
        if (type == SDL_JOYDEVICEADDED || type == SDL_JOYDEVICEREMOVED)
            e.jdevice.which = which;
        else
            e.cdevice.which = which;
        push(e);
    };
    // A mapped device brings both kinds of event; it is opened once.
    post(SDL_JOYDEVICEADDED, 0);
    post(SDL_CONTROLLERDEVICEADDED, 0);
    kesh_handle_system_messages();
    EXPECT_EQ(metacon[0].instance_id, 3);
    EXPECT_EQ(joy.handles.size(), 2u);
    EXPECT_EQ(kesh_state.controller_added, 0x100);
    joy.devices.clear();
    post(SDL_JOYDEVICEREMOVED, 3);
    post(SDL_CONTROLLERDEVICEREMOVED, 3);
    testing::internal::CaptureStdout();
    kesh_handle_system_messages();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(kesh_state.controller_removed, 0x100);
    EXPECT_EQ(joy.closes(3), (std::vector<int>{0, 1}));
}

TEST(Joystick, BeyondEightDevicesOnlyTheNoticeComes)
{
    FakeJoy joy;
    for (int i = 0; i < 10; i++)
        joy.devices.push_back(pad(100 + i));
    FrameworkRun run;
    EXPECT_EQ(joy.handles.size(), 16u);  // eight controllers and their joysticks
    EXPECT_EQ(metacon[7].instance_id, 107);
    kesh_joystick_added(9);
    EXPECT_EQ(kesh_state.controller_added, 0x109);
    EXPECT_EQ(joy.handles.size(), 16u);
    // Slot numbers past the eight read nothing, though the host counts ten.
    joy.devices[9].buttons[0] = 1;
    int x = 1, y = 1;
    uint32_t bits = 1;
    kesh_get_joystick(9, &x, &y, &bits);
    EXPECT_EQ(x | y | (int)bits, 0);
    kesh_get_joystick_axes(8, 0, 1, &x, &y);
    EXPECT_EQ(x | y, 0);
}

TEST(Joystick, ReadingsCountOnlyOnceSeenAtRest)
{
    FakeJoy joy;
    joy.devices = {pad(5), stick(6)};
    FakeJoyDevice &p = joy.devices[0];
    p.axes[0] = -32768;  // pushed from the start
    p.axes[1] = 20000;
    p.buttons[0] = 1;    // held while plugged in
    FrameworkRun run;
    int x, y;
    uint32_t bits;
    std::string out = printed_by([] {
        int x, y;
        uint32_t bits;
        kesh_get_joystick(0, &x, &y, &bits);
        kesh_get_joystick(0, &x, &y, &bits);
    });
    // One notice in the run, for the first axis found unvalidated.
    EXPECT_EQ(out, "** x axis 0 not validated on joystick 0\n");
    kesh_get_joystick(0, &x, &y, &bits);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(bits, 0u);
    EXPECT_EQ(count_lines(log_lines(run.log()), "** button 0 not validated on joystick 0"), 1);

    // Once at rest, every reading counts, full deflection included.
    p.axes[0] = 100;
    p.axes[1] = -16383;
    p.buttons[0] = 0;
    kesh_get_joystick(0, &x, &y, &bits);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, -16383);
    p.axes[0] = -32768;
    p.axes[1] = 32767;
    p.buttons[0] = 1;
    p.buttons[14] = 1;
    out = printed_by([] {
        int x;
        kesh_get_joystick_axes(0, 0, 5, &x, nullptr);
    });
    kesh_get_joystick(0, &x, &y, &bits);
    EXPECT_EQ(x, -32768);
    EXPECT_EQ(y, 32767);
    EXPECT_EQ(bits, 0x4001u);
    EXPECT_EQ(out, "");

    // Other axes of either kind, and numbers past 31.
    p.axes[3] = 1000;
    kesh_get_joystick_axes(0, 3, 40, &x, &y);
    EXPECT_EQ(x, 1000);
    EXPECT_EQ(y, 0);

    // A controller no longer attached reads through its own joystick.
    p.attached = false;
    p.axes[0] = 7;
    kesh_get_joystick_axes(0, 0, 1, &x, &y);
    EXPECT_EQ(x, 7);

    // A plain joystick: its own buttons 0-14, no button notice.
    joy.devices[1].buttons[2] = 1;
    kesh_get_joystick(1, &x, &y, &bits);
    kesh_get_joystick(1, &x, &y, &bits);
    EXPECT_EQ(bits, 0u);
    joy.devices[1].buttons[2] = 0;
    kesh_get_joystick(1, &x, &y, &bits);
    joy.devices[1].buttons[2] = 1;
    kesh_get_joystick(1, &x, &y, &bits);
    EXPECT_EQ(bits, 4u);
    EXPECT_EQ(count_lines(log_lines(run.log()), "not validated"), 1);
}

TEST(Joystick, ARepluggedDeviceStartsUnvalidated)
{
    FakeJoy joy;
    joy.devices = {pad(5)};
    FrameworkRun run;
    int x;
    kesh_get_joystick_axes(0, 0, 1, &x, nullptr);
    joy.devices[0].axes[0] = 30000;
    kesh_get_joystick_axes(0, 0, 1, &x, nullptr);
    EXPECT_EQ(x, 30000);
    kesh_joystick_removed(5);
    joy.devices = {pad(6)};
    joy.devices[0].axes[0] = 30000;
    kesh_joystick_added(0);
    testing::internal::CaptureStdout();
    kesh_get_joystick_axes(0, 0, 1, &x, nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(x, 0);
}

// ---- sdl_controllers.txt ----

// The mapping file in the sources, its comment lines left out.
std::vector<std::string> asset_mappings()
{
    std::vector<std::string> lines;
    std::string text = read_file(MAPPINGS_SOURCE), line;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line[0] != '#')
            lines.push_back(line);
    }
    return lines;
}

TEST(JoystickMappings, EveryBuiltInMappingReachesSdl)
{
    const std::vector<std::string> lines = asset_mappings();
    ASSERT_GT(lines.size(), 300u);
    ASSERT_EQ(controller_db_mapping_count, (int)lines.size());
    TempFolder home;
    kesh_joy_host_use_sdl();
    FrameworkRun run({}, home.path());
    EXPECT_EQ(count_lines(log_lines(run.log()), " failed to add controller mapping"), 0);
    // The last line of each GUID is the one SDL keeps; "xinput" names no
    // device GUID of its own.
    std::map<std::string, std::string> name_of;
    for (const std::string &m : lines) {
        size_t comma = m.find(',');
        name_of[m.substr(0, comma)] = m.substr(comma + 1, m.find(',', comma + 1) - comma - 1);
    }
    name_of.erase("xinput");
    int found = 0;
    for (const auto &[guid, name] : name_of) {
        SCOPED_TRACE(guid);
        char *mapping = SDL_GameControllerMappingForGUID(SDL_JoystickGetGUIDFromString(guid.c_str()));
        ASSERT_NE(mapping, nullptr);
        EXPECT_EQ(std::string(mapping).rfind(guid + "," + name + ",", 0), 0u) << mapping;
        SDL_free(mapping);
        found++;
    }
    EXPECT_EQ(found, (int)lines.size() - 2);  // the two "xinput" lines
}

TEST(JoystickMappings, ARefusedBuiltInMappingIsSkippedWithALogLine)
{
    TempFolder home;
    FakeJoy joy;
    FrameworkRun run({}, home.path());
    joy.guids.clear();
    const std::string before = run.log();
    const char *const mappings[] = {"aa,One,a:b0", "not a mapping", "bb,Two,a:b0"};
    add_controller_mappings(mappings, 3);
    std::vector<std::string> log = log_lines(run.log().substr(before.size()));
    EXPECT_EQ(count_lines(log, " failed to add controller mapping: not a mapping"), 1);
    EXPECT_EQ(count_lines(log, " added"), 0);  // built-in ones are added quietly
    EXPECT_EQ(joy.guids, (std::vector<std::string>{"aa", "bb"}));
}

TEST(JoystickMappings, APerUserFileIsCreatedWithTheCommentLine)
{
    TempFolder home;
    FakeJoy joy;
    {
        FrameworkRun run({}, home.path());
    }
    EXPECT_EQ(read_file(home / "sdl_controllers.txt"),
              "// add SDL2 game controller mappings to this file\n");
}

TEST(JoystickMappings, SdlsOwnBackendAddsAndRefuses)
{
    TempFolder home;
    ASSERT_TRUE(write_file(home / "sdl_controllers.txt",
                           "03000000aa550000bb66000000000000,Test Pad,a:b0,b:b1,"
                           "platform:Linux,\nnot a mapping\n"));
    kesh_joy_host_use_sdl();
    std::vector<std::string> log;
    {
        FrameworkRun run({}, home.path());
        log = log_lines(run.log());
    }
    EXPECT_EQ(count_lines(log, " added controller mapping: 03000000aa55"), 1);
    EXPECT_EQ(count_lines(log, " failed to add controller mapping: not a mapping"), 1);
}

}  // namespace
