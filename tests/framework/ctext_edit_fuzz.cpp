// libFuzzer target of code-text editing: the input is a script of keys,
// mouse messages, clock steps and draws run against a field of small
// capacity hosted in a GUI element. The first byte is the capacity (0-63);
// then each step is four bytes: kind, a, b, c.
//   kind % 4 == 0: a key: character a (255 stands for -1, a key that types
//     nothing), with the editing key b % 10 (0 none: Home, Page Up, Delete,
//     End, Page Down, Right, Left, Down, Up) newly down and the modifiers
//     of kind bits 2-4 (shift, ctrl, alt) held;
//   kind % 4 == 1: mouse message a % 13 of the table below at (b - 16,
//     c - 16) with the buttons of kind bits 2-4;
//   kind % 4 == 2: the clock moves on by a * 4 ms;
//   kind % 4 == 3: the draw message.
// After every step the text must end within capacity + 1 bytes and cursor
// and selection lie inside it; the buffer is exactly that large, so the
// sanitizers see any write past it.
#include "framework/ctext_edit.h"
#include "framework/gfx.h"
#include "framework/gui.h"
#include "framework/platform/keys0.h"
#include "framework/platform/sdl2.h"
#include "framework/text.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int clock_ms = 100000;

int fuzz_time()
{
    return clock_ms;
}

const int messages[13] = {1, 2, 3, 4, 5, 6, 9, 11, 12, 15, 16, 17, 18};
const int editing_keys[10] = {0, 74, 75, 76, 77, 78, 79, 80, 81, 82};
const int modifier_keys[3] = {225, 224, 226};

void check(const KeshCtext *f, const std::vector<char> &buffer)
{
    const char *end = (const char *)std::memchr(buffer.data(), 0, buffer.size());
    if (!end)
        std::abort();
    int n = (int)(end - buffer.data());
    if (f->text != buffer.data() || n > f->capacity)
        std::abort();
    for (int v : {f->cursor, f->sel_start, f->sel_end})
        if (v < 0 || v > n)
            std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static KeshBitmap *target = nullptr;
    if (!target) {
        kesh_host.time = fuzz_time;
        kesh_text_init();
        target = kesh_create_bitmap(64, 48, 8);
    }
    if (size == 0)
        return 0;
    int capacity = data[0] & 0x3F;
    std::vector<char> buffer((size_t)capacity + 1, 0);
    kesh_gui_init();
    KeshCtext *f = kesh_create_ctext(buffer.data(), capacity);
    f->char_width = 4;
    f->line_height = 6;
    f->tab_width = 16;
    int slot = kesh_gui_add_ctext_field(target, 2, 3, 60, 40, f);
    last_insert_char_cat = -1;
    double_clicked = 0;
    std::memset(keshkey, 0, sizeof keshkey);
    std::memset(last_keshkey, 0, sizeof last_keshkey);

    for (size_t at = 1; at + 4 <= size; at += 4) {
        int kind = data[at], a = data[at + 1], b = data[at + 2], c = data[at + 3];
        int bits = (kind >> 2) & 7;
        switch (kind % 4) {
        case 0:
            for (int m = 0; m < 3; m++)
                keshkey[modifier_keys[m]] = (bits >> m) & 1;
            if (editing_keys[b % 10])
                keshkey[editing_keys[b % 10]] = 3;
            kesh_gui_key_event(a == 255 ? -1 : a);
            std::memset(keshkey, 0, sizeof keshkey);
            break;
        case 1:
            kesh_gui_message_ex(slot, messages[a % 13], b - 16, c - 16, bits);
            break;
        case 2:
            clock_ms += a * 4;
            break;
        default:
            kesh_gui_message(slot, KESH_GUIM_DRAW);
            break;
        }
        check(f, buffer);
    }
    kesh_gui_exit();
    kesh_destroy_ctext(f);
    return 0;
}
