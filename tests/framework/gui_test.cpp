// The GUI element manager through the real input stage: a scripted host
// (pointer, buttons, clock) and recording handlers, each row a script of
// passes against the messages received in order.
#include "framework/gfx.h"
#include "framework/gui.h"
#include "framework/kesh.h"
#include "framework/platform/audio_device.h"
#include "framework/platform/keys0.h"
#include "framework/platform/sdl2.h"
#include "framework/pod.h"
#include "framework/platform/video.h"
#include "tests/platform/framework_run.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

// One message as a handler saw it: the element's slot, the message number, then its three
// arguments, so rows compare whole messages with ==.
struct Msg {
    int slot, message, a, b, c;
    bool operator==(const Msg &o) const
    {
        return slot == o.slot && message == o.message && a == o.a && b == o.b && c == o.c;
    }
};

// Lets gtest print a mismatched message as {slot, message, a, b, c} rather than as raw bytes.
std::ostream &operator<<(std::ostream &os, const Msg &m)
{
    return os << "{" << m.slot << ", " << m.message << ", " << m.a << ", " << m.b << ", " << m.c
              << "}";
}

// Shared log filled by record: handlers are plain function pointers with no context, so every
// recorded message lands here, in arrival order; SetUp and each script empty it.
std::vector<Msg> received;

// Handler that logs each call; the argument order is (a, b, c, message), and the slot is looked up
// from the element's position in the kesh_gui pool.
void record(KeshGuiElement *e, int a, int b, int c, int message)
{
    received.push_back({cpod_get_item_index(kesh_gui, e), message, a, b, c});
}

// One pass: the clock, the pointer in page pixels, the host's buttons (SDL
// bits: 1 left, 2 middle, 4 right), wheel steps, and a press and release
// of a host button (1 left, 2 middle, 3 right) inside the pump.
struct Pass {
    int t, x, y;
    uint32_t buttons;
    // Added to kesh_state.wheel_y before the pump; the total builds up across passes, so
    // MessageTables zeroes it per row.
    int wheel = 0;
    // Zero means no extra event; 1, 2 or 3 pushes a down and an up of that host button in the same
    // pump, so the pointer state polled by the pass never shows it held.
    int quick = 0;
};

// A 128 x 128 page in a 580 x 540 window, shown at (34, 14, 512, 512).
class Gui : public ::testing::Test {
protected:
    FrameworkRun run{{"-windowed", "1"}};
    FakeHost host;
    // The elements' target bitmap; 8 bits deep and one row high.
    KeshBitmap *wide = nullptr;  // 640 wide: double-click radius 10

    void SetUp() override
    {
        // 512 / 128 gives a scale of 4, so page (20, 20) is host (114, 94) once pass adds the
        // offsets.
        kesh_set_window_size(580, 540);
        run.open_page();
        kesh_keys_init();
        wide = kesh_create_bitmap(640, 1, 8);
        received.clear();
    }
    void TearDown() override
    {
        // Elements are cleared before the bitmap they target is destroyed.
        kesh_gui_clear();
        kesh_destroy_bitmap(wide);
    }

    void pass(const Pass &p)
    {
        host.time = p.t;
        // Page to host pixels: x = 20 gives 34 + 80 = 114; pass never sends fractions, so each
        // page pixel is exact.
        host.pointer_x = 34 + 4 * p.x;
        host.pointer_y = 14 + 4 * p.y;
        host.buttons = p.buttons;
        kesh_state.wheel_y += p.wheel;
        if (p.quick) {
            push(button_event(SDL_MOUSEBUTTONDOWN, p.quick));
            push(button_event(SDL_MOUSEBUTTONUP, p.quick));
        }
        // Runs the input stage and the GUI pass once, with the events pushed above and the host
        // state just set.
        kesh_handle_messages();
    }

    // The messages of the script's passes, in order.
    std::vector<Msg> script(const std::vector<Pass> &passes)
    {
        // Cleared first, so the result holds this script's messages only, not those of a setup
        // script run before it.
        received.clear();
        for (const Pass &p : passes)
            pass(p);
        return received;
    }
};

// The element most rows use: slot 0 at (10, 10), 40 x 30.
int add_main(KeshBitmap *target)
{
    // Slot 0 only in a fresh pool; MessageTables re-inits the GUI per row, so its ASSERT_EQ on 0
    // holds every time.
    return kesh_add_guie(target, 10, 10, 40, 30, 1, record);
}

}  // namespace

TEST_F(Gui, MessageTables)
{
    // Messages by their traces below: entering gives 3 then 1, each later pass over the element 3,
    // leaving 2; a press gives 4 and then 5 while held, on or off the element; a release gives 6,
    // a click 12 with the button bits, a second quick press 11 before 5, a double on release 15, a
    // triple 18, the wheel 16 with its total in b, and 17 after each release.
    struct Row {
        const char *name;
        std::vector<Pass> setup;   // passes whose messages are not checked
        std::vector<Pass> passes;  // the passes checked
        std::vector<Msg> expect;
    } rows[] = {
        {"enter, move, leave", {},
         {{1000, 20, 20, 0}, {1010, 25, 22, 0}, {1020, 60, 20, 0}},
         {{0, 3, 20, 20, 0}, {0, 1, 20, 20, 0}, {0, 3, 25, 22, 0}, {0, 2, 60, 20, 0}}},
        {"press, drag on and off the element, release and click",
         {{1000, 20, 20, 0}},
         {{1100, 20, 20, 1}, {1200, 30, 25, 1}, {1250, 70, 25, 1}, {1300, 30, 25, 1},
          {1350, 30, 25, 0}},
         {{0, 4, 20, 20, 1}, {0, 5, 20, 20, 1}, {0, 5, 30, 25, 1}, {0, 2, 70, 25, 1},
          {0, 5, 70, 25, 1}, {0, 1, 30, 25, 1}, {0, 5, 30, 25, 1}, {0, 6, 30, 25, 0},
          {0, 12, 30, 25, 1}, {0, 17, 30, 25, 0}}},
        {"released 19 px away: a click", {{1000, 20, 20, 0}, {1100, 20, 20, 1}},
         {{1200, 39, 20, 0}},
         {{0, 6, 39, 20, 0}, {0, 12, 39, 20, 1}, {0, 17, 39, 20, 0}}},
        {"released 20 px away: no click", {{1000, 20, 20, 0}, {1100, 20, 20, 1}},
         {{1200, 40, 20, 0}},
         {{0, 6, 40, 20, 0}, {0, 17, 40, 20, 0}}},
        {"released after 400 ms: no click", {{1000, 20, 20, 0}, {1100, 20, 20, 1}},
         {{1500, 20, 20, 0}},
         {{0, 6, 20, 20, 0}, {0, 17, 20, 20, 0}}},
        {"double click 300 ms apart, then double click on release",
         {{1000, 20, 20, 0}, {1100, 20, 20, 1}, {1150, 20, 20, 0}},
         {{1400, 20, 20, 1}, {1450, 20, 20, 0}},
         {{0, 4, 20, 20, 1}, {0, 11, 20, 20, 1}, {0, 5, 20, 20, 1}, {0, 6, 20, 20, 0},
          {0, 12, 20, 20, 1}, {0, 15, 20, 20, 1}, {0, 17, 20, 20, 0}}},
        {"second press after 399 ms: double",
         {{1000, 20, 20, 0}, {1100, 20, 20, 1}, {1150, 20, 20, 0}},
         {{1499, 20, 20, 1}},
         {{0, 4, 20, 20, 1}, {0, 11, 20, 20, 1}, {0, 5, 20, 20, 1}}},
        {"second press after 400 ms: none",
         {{1000, 20, 20, 0}, {1100, 20, 20, 1}, {1150, 20, 20, 0}},
         {{1500, 20, 20, 1}},
         {{0, 4, 20, 20, 1}, {0, 5, 20, 20, 1}}},
        {"second press at distance squared 97: double",
         {{1000, 20, 20, 0}, {1100, 20, 20, 1}, {1150, 20, 20, 0}},
         {{1300, 29, 24, 1}},
         {{0, 4, 29, 24, 1}, {0, 11, 29, 24, 1}, {0, 5, 29, 24, 1}}},
        {"second press at distance squared 100: none",
         {{1000, 20, 20, 0}, {1100, 20, 20, 1}, {1150, 20, 20, 0}},
         {{1300, 30, 20, 1}},
         {{0, 4, 30, 20, 1}, {0, 5, 30, 20, 1}}},
        {"triple click",
         {{1000, 20, 20, 0}, {1100, 20, 20, 1}, {1150, 20, 20, 0}, {1300, 20, 20, 1},
          {1350, 20, 20, 0}},
         {{1500, 20, 20, 1}},
         {{0, 4, 20, 20, 1}, {0, 18, 20, 20, 1}, {0, 11, 20, 20, 1}, {0, 5, 20, 20, 1}}},
        {"quick click, left", {{1000, 20, 20, 0}}, {{1100, 20, 20, 0, 0, 1}},
         {{0, 3, 20, 20, 0}, {0, 12, 20, 20, 1}}},
        {"quick click, middle", {{1000, 20, 20, 0}}, {{1100, 20, 20, 0, 0, 2}},
         {{0, 3, 20, 20, 0}, {0, 12, 20, 20, 4}}},
        {"quick click, right", {{1000, 20, 20, 0}}, {{1100, 20, 20, 0, 0, 3}},
         {{0, 3, 20, 20, 0}, {0, 12, 20, 20, 2}}},
        {"quick click outside the element: nothing", {{1000, 20, 20, 0}},
         {{1100, 80, 80, 0, 0, 1}, {1200, 20, 20, 0}},
         {{0, 2, 80, 80, 0}, {0, 3, 20, 20, 0}, {0, 1, 20, 20, 0}}},
        {"wheel goes to the hot element; totals wait while nothing is hot",
         {{1000, 20, 20, 0}},
         {{1100, 20, 20, 0, 2}, {1200, 80, 80, 0, -1}, {1300, 80, 80, 0, -1}, {1400, 20, 20, 0}},
         {{0, 3, 20, 20, 0}, {0, 16, 0, 2, 0}, {0, 2, 80, 80, 0}, {0, 3, 20, 20, 0},
          {0, 1, 20, 20, 0}, {0, 16, 0, -2, 0}}},
        {"drop: a press elsewhere released over the element", {{1000, 80, 80, 0}},
         {{1100, 80, 80, 1}, {1200, 20, 20, 1}, {1300, 20, 20, 0}},
         {{0, 1, 20, 20, 1}, {0, 3, 20, 20, 0}, {0, 17, 20, 20, 0}}},
    };
    // Each row gets a fresh GUI, a zeroed wheel and the element in slot 0, then runs its setup
    // unchecked before the checked passes.
    for (const Row &row : rows) {
        kesh_gui_exit();  // no click remembered from the row before
        kesh_gui_init();
        // pass only adds to wheel_y, so a row's wheel total would otherwise carry into the next
        // row.
        kesh_state.wheel_x = kesh_state.wheel_y = 0;
        ASSERT_EQ(add_main(wide), 0);
        // script clears received at its next call, so these setup messages never reach the checked
        // list.
        script(row.setup);
        EXPECT_EQ(script(row.passes), row.expect) << row.name;
    }
}

TEST_F(Gui, OverlappingElementsAndElevation)
{
    // a spans (10..50, 10..40) and b (30..70, 20..50); at (35, 25) both contain the pointer and b,
    // added later, gets the messages.
    int a = kesh_add_guie(wide, 10, 10, 40, 30, 1, record);
    int b = kesh_add_guie(wide, 30, 20, 40, 30, 1, record);
    EXPECT_EQ(script({{1000, 35, 25, 0}}),
              (std::vector<Msg>{{b, 3, 35, 25, 0}, {b, 1, 35, 25, 0}}));
    // After elevation the next pass moves the hot element from b (2) to a (3, 1) although b was
    // added later.
    kesh_gui_elevate_element(kesh_get_gui_element(a));
    EXPECT_EQ(script({{1100, 36, 25, 0}, {1200, 37, 25, 0}}),
              (std::vector<Msg>{{b, 2, 36, 25, 0}, {a, 3, 36, 25, 0}, {a, 1, 36, 25, 0},
                                {a, 3, 37, 25, 0}}));
    EXPECT_EQ(kesh_gui_cursor_element(), a);
    // Leaving ends the elevation.
    EXPECT_EQ(script({{1300, 60, 45, 0}, {1400, 35, 25, 0}}),
              (std::vector<Msg>{{b, 3, 60, 45, 0}, {b, 1, 60, 45, 0}, {a, 2, 60, 45, 0},
                                {b, 3, 35, 25, 0}}));
    EXPECT_EQ(kesh_gui_cursor_element(), b);
    // The wheel goes to the hot element only.
    EXPECT_EQ(script({{1500, 35, 25, 0, -3}}),
              (std::vector<Msg>{{b, 3, 35, 25, 0}, {b, 16, 0, -3, 0}}));
}

TEST_F(Gui, NoDoubleClickAtStartAndAButtonHeldAtStartIsNoPress)
{
    // A fresh GUI has no earlier press, so the press at 300 gets no 11 although it lands 200 ms
    // after the first, at distance 0.
    kesh_gui_exit();
    kesh_gui_init();
    ASSERT_EQ(kesh_add_guie(wide, 0, 0, 40, 30, 1, record), 0);
    // The button is already down on the first pass, so that pass gives only entry (1, c = 1) and
    // no press; its release gives 3 and 17 but neither 6 nor 12.
    EXPECT_EQ(script({{100, 1, 1, 1}, {200, 1, 1, 0}, {300, 1, 1, 1}}),
              (std::vector<Msg>{{0, 1, 1, 1, 1},
                                {0, 3, 1, 1, 0}, {0, 17, 1, 1, 0},
                                {0, 4, 1, 1, 1}, {0, 5, 1, 1, 1}}));
}

TEST_F(Gui, AnElementWithoutTargetHasNoDoubleClick)
{
    // Same timing and position as the double-click rows, but with a null target the second press
    // gets only 4 and 5.
    ASSERT_EQ(kesh_add_guie(nullptr, 10, 10, 40, 30, 1, record), 0);
    script({{1000, 20, 20, 0}, {1100, 20, 20, 1}, {1150, 20, 20, 0}});
    EXPECT_EQ(script({{1300, 20, 20, 1}}),
              (std::vector<Msg>{{0, 4, 20, 20, 1}, {0, 5, 20, 20, 1}}));
}

namespace {

// Counters for the hooks below, reset by the test before each measured pass; lock_depth_seen holds
// kesh_audio_is_locked as a handler saw it.
int pointer_reads, clock_reads, host_locks, host_unlocks, lock_depth_seen;
// The host's own hooks, kept so the counting versions can forward to them and the test can put
// them back.
uint32_t (*real_pointer)(int *, int *);
int (*real_time)();

void counting_lock(uint32_t)
{
    host_locks++;
}

void counting_unlock(uint32_t)
{
    host_unlocks++;
}

// Handler that only samples the audio lock depth at the moment the GUI calls it.
void note_lock_depth(KeshGuiElement *, int, int, int, int)
{
    lock_depth_seen = kesh_audio_is_locked;
}

uint32_t counting_pointer(int *x, int *y)
{
    pointer_reads++;
    return real_pointer(x, y);
}

int counting_time()
{
    clock_reads++;
    return real_time();
}

}  // namespace

TEST_F(Gui, AnEmptyPoolReadsNeitherPointerNorClockAndTakesNoLock)
{
    real_pointer = kesh_host.pointer_state;
    real_time = kesh_host.time;
    // The whole audio host table and device are saved, because the test swaps lock, unlock and the
    // device and must undo all three.
    KeshAudioHost real_audio = kesh_audio_host;
    uint32_t real_device = kesh_audio_device;
    kesh_host.pointer_state = counting_pointer;
    kesh_host.time = counting_time;
    kesh_audio_host.lock = counting_lock;
    kesh_audio_host.unlock = counting_unlock;
    kesh_audio_device = 77;  // a device as if open, so the lock reaches the host
    pointer_reads = clock_reads = host_locks = host_unlocks = 0;
    // No element yet: the pass must return before touching pointer, clock or lock.
    kesh_process_gui();
    EXPECT_EQ(pointer_reads, 0);
    EXPECT_EQ(clock_reads, 0);
    EXPECT_EQ(host_locks, 0);
    // With an element the pass reads both and runs its handlers under one lock.
    kesh_add_guie(wide, 10, 10, 40, 30, 1, note_lock_depth);
    // The pointer is still wherever the host had it, yet with one element the pass reads both and
    // locks once.
    kesh_process_gui();
    EXPECT_GT(pointer_reads, 0);
    EXPECT_GT(clock_reads, 0);
    EXPECT_EQ(host_locks, 1);
    EXPECT_EQ(host_unlocks, 1);
    // Back to depth 0 once the pass ends, so lock and unlock pair up.
    EXPECT_EQ(kesh_audio_is_locked, 0);
    // Page (20, 20), inside the element, so its handler runs during the pass and records the
    // depth.
    host.pointer_x = 34 + 4 * 20;
    host.pointer_y = 14 + 4 * 20;
    lock_depth_seen = 0;
    kesh_process_gui();
    EXPECT_EQ(lock_depth_seen, 1);
    // Restored in reverse order of the swaps above.
    kesh_audio_device = real_device;
    kesh_audio_host = real_audio;
    kesh_host.pointer_state = real_pointer;
    kesh_host.time = real_time;
}

namespace {

// Deletes itself and the element of the next slot when pressed.
void delete_self_and_neighbour(KeshGuiElement *e, int a, int b, int c, int message)
{
    // Logged before any deletion, so the press shows up even though this element is gone
    // afterwards.
    record(e, a, b, c, message);
    if (message == KESH_GUIM_PRESS) {
        int slot = cpod_get_item_index(kesh_gui, e);
        // Deletes this element, then slot - 1, the element added just before it.
        kesh_delete_guie(slot);
        kesh_delete_guie(slot - 1);
        // A new element in a freed slot waits for the next pass.
        kesh_add_guie(nullptr, 0, 0, 128, 128, 1, record);
    }
}

}  // namespace

TEST_F(Gui, HandlersMayDeleteElementsDuringThePass)
{
    // Three elements over one point; the top one deletes itself and the one
    // below it when pressed.
    ASSERT_EQ(kesh_add_guie(wide, 10, 10, 40, 30, 1, record), 0);
    // All three cover the same rectangle, so slot 2, added last, is the one on top that gets the
    // press.
    ASSERT_EQ(kesh_add_guie(wide, 10, 10, 40, 30, 1, record), 1);
    ASSERT_EQ(kesh_add_guie(wide, 10, 10, 40, 30, 1, delete_self_and_neighbour), 2);
    script({{1000, 20, 20, 0}});
    // Only slot 2's press (4) is delivered: no 5 follows from it, and slot 1, deleted mid-pass,
    // gets nothing.
    EXPECT_EQ(script({{1100, 20, 20, 1}}), (std::vector<Msg>{{2, 4, 20, 20, 1}}));
    // Slot 0 plus the page-wide element added by the handler.
    EXPECT_EQ(kesh_gui_num_elements(), 2);
    // The new element (in a freed slot) is on top now and hot.
    std::vector<Msg> next = script({{1200, 20, 20, 1}});
    ASSERT_FALSE(next.empty());
    // The page-wide element's first message is an entry (1).
    EXPECT_EQ(next[0].message, 1);
}

TEST_F(Gui, AFullPoolRefusesAndHighSlotsStayReachable)
{
    // Slots are handed out in order from 0 while the pool fills.
    for (int i = 0; i < KESH_GUI_SLOTS; i++)
        ASSERT_EQ(kesh_add_guie(wide, 10, 10, 40, 30, 1, record), i);
    EXPECT_EQ(kesh_add_guie(wide, 10, 10, 40, 30, 1, record), -1);
    // After deletions live elements sit above the count.
    for (int i = 0; i < 1000; i++)
        kesh_delete_guie(i);
    // Slots 0 to 999 are deleted and 24 remain, so the live slots are 1000 to 1023 and 1024 lies
    // outside the pool.
    EXPECT_EQ(kesh_gui_num_elements(), 24);
    script({{1000, 20, 20, 0}});
    // The last entry of order is the top element, which is the one the pointer finds.
    int top = kesh_gui->order[kesh_gui->count - 1];
    EXPECT_GE(top, 1000);
    EXPECT_EQ(kesh_gui_cursor_element(), top);
    received.clear();
    // Only the live slot 1010 is delivered; the empty slot, 1024 and -1 are dropped without a
    // call.
    kesh_gui_message_ex(1010, 42, 1, 2, 3);
    kesh_gui_message_ex(5, 42, 1, 2, 3);     // empty slot
    kesh_gui_message_ex(1024, 42, 1, 2, 3);  // outside the pool
    kesh_gui_message_ex(-1, 42, 1, 2, 3);
    EXPECT_EQ(received, (std::vector<Msg>{{1010, 42, 1, 2, 3}}));
    EXPECT_EQ(kesh_get_gui_element(5), nullptr);
    EXPECT_EQ(kesh_get_gui_element(1024), nullptr);
}

TEST_F(Gui, FocusBroadcastAndKeys)
{
    // a and b have flags 4, all has 7, other has 2.
    int a = kesh_add_guie(wide, 0, 0, 10, 10, 4, record);
    int b = kesh_add_guie(wide, 20, 0, 10, 10, 4, record);
    int all = kesh_add_guie(wide, 40, 0, 10, 10, 7, record);
    int other = kesh_add_guie(wide, 60, 0, 10, 10, 2, record);
    EXPECT_EQ(kesh_gui_get_keyboard_focus(), nullptr);
    kesh_gui_set_keyboard_focus(kesh_get_gui_element(b));
    EXPECT_EQ(kesh_gui_get_keyboard_focus(), kesh_get_gui_element(b));
    // The key goes to the focused element b and to all; a, with b's flags but no focus, and other
    // get nothing.
    kesh_gui_key_event('x');
    EXPECT_EQ(received, (std::vector<Msg>{{b, 9, 'x', 0, 0}, {all, 9, 'x', 0, 0}}));
    kesh_gui_set_keyboard_focus(kesh_get_gui_element(a));
    // Focusing a takes the focus flag off b, so only one element holds it.
    EXPECT_EQ(kesh_get_gui_element(b)->flags & KESH_GUIE_FOCUS, 0);
    received.clear();
    kesh_gui_key_event(8);
    EXPECT_EQ(received, (std::vector<Msg>{{a, 9, 8, 0, 0}, {all, 9, 8, 0, 0}}));

    host.pointer_x = 34 + 4 * 5;
    host.pointer_y = 14 + 4 * 6;
    host.buttons = 4;  // right
    // Updates the pointer state without a GUI pass: page (5, 6), right button held.
    kesh_handle_system_messages();
    received.clear();
    // Reaches a and b but not all, whose flags are 7; a, b and c carry the pointer's page x, y and
    // button bits, the right button showing as 2.
    kesh_gui_broadcast(7, 4);
    EXPECT_EQ(received, (std::vector<Msg>{{a, 7, 5, 6, 2}, {b, 7, 5, 6, 2}}));
    received.clear();
    // With 0 every one of the four elements gets the message.
    kesh_gui_broadcast(30, 0);
    EXPECT_EQ(received.size(), 4u);
    received.clear();
    kesh_gui_message(other, 31);
    // A message to one slot carries the same pointer state as the broadcast.
    EXPECT_EQ(received, (std::vector<Msg>{{other, 31, 5, 6, 2}}));
}
