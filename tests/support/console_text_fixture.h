// The fixture of the console-text tests: a fresh console, every console
// line recorded as (text, colour, appended to the
// error text), and a block font whose glyphs are solid 3x5 blocks (so a
// character lights columns 4i..4i+2 of five rows, and a text row is 6 high).
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "console/console_print.h"
#include "console/print.h"
#include "console/state.h"
#include "framework/gfx.h"
#include "framework/mem.h"
#include "framework/pod.h"
#include "tests/support/picture.h"

struct Printed {
    std::string text;
    int colour;
    bool appended;
    bool operator==(const Printed &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const Printed &p)
{
    return os << "{\"" << p.text << "\", " << p.colour << (p.appended ? ", appended}" : "}");
}

class ConsoleTextTest : public DrawTest {
protected:
    struct Seen {
        std::string text;
        int colour;
        int error_size;  // of the error text before the line
    };
    static inline std::vector<Seen> seen;

    static int error_size() { return pstate.error_text ? pstate.error_text->size : 0; }
    static void observe(const char *text, int colour) { seen.push_back({text, colour, error_size()}); }

    void SetUp() override
    {
        DrawTest::SetUp();
        seen.clear();
        voleta_print_observer = observe;
    }
    void TearDown() override
    {
        voleta_print_observer = nullptr;
        kesh_destroy_buffer(pstate.error_text);
        pstate.error_text = nullptr;
        font_pod = nullptr;
        kesh_destroy_pod(block_font);
        block_font = nullptr;
        DrawTest::TearDown();
    }

    // The lines printed since the set-up; each appended when the error
    // text grew after it.
    static std::vector<Printed> printed()
    {
        std::vector<Printed> lines;
        for (size_t i = 0; i < seen.size(); i++) {
            int after = i + 1 < seen.size() ? seen[i + 1].error_size : error_size();
            lines.push_back({seen[i].text, seen[i].colour, after > seen[i].error_size});
        }
        return lines;
    }
    static std::string error_text()
    {
        return pstate.error_text ? std::string((const char *)pstate.error_text->data, pstate.error_text->size) : "";
    }

    KeshPod *block_font = nullptr;
    void use_block_font()
    {
        block_font = kesh_create_pod(256);
        for (int c = 0; c < 256; c++) {
            KeshBitmap *g = kesh_create_bitmap(3, 5, 8);
            for (int y = 0; y < 5; y++)
                for (int x = 0; x < 3; x++)
                    g->rows[y][x] = 1;
            cpod_add_item(block_font, KESH_ITEM_BITMAP, g);
        }
        font_pod = block_font;
    }
};
