// Carts given as a sharing address on the command line, end to end: under
// -x the address's code and sprites replace the named cart's, and in a boot
// they run at the boot's end in place of the head cart.
#include "cart/url.h"
#include "console/state.h"
#include "record/cart.h"
#include "tests/support/command.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

const char *const PIXELS = "printh(sget(0,0)..' '..sget(5,0)..' '..sget(100,3)..' '"
                           "..sget(127,126)..' '..sget(0,127))\n";

// The address's two values of a cart that prints a marker and five pixels,
// with a sheet of runs of 2, 5 and 70 pixels and one pixel in row 126.
void fixture_values(std::string *code, std::string *gfx)
{
    VoletaCart *cart = kesh_create_voleta_cart();
    std::string text = std::string("printh('url program')\n") + PIXELS;
    std::memcpy(cart->code, text.c_str(), text.size() + 1);
    uint8_t *p = cart->sprite_sheet->pixels;
    std::memset(p, 3, 2);
    std::memset(p + 2, 7, 5);
    std::memset(p + 3 * 128 + 100, 12, 70);
    p[126 * 128 + 127] = 9;
    std::string url;
    ASSERT_EQ(build_cart_url(cart, &url), 0);
    kesh_destroy_voleta_cart(cart);
    size_t c = url.find("?c="), g = url.find("&g=");
    ASSERT_NE(g, std::string::npos);
    *code = url.substr(c + 3, g - c - 3);
    *gfx = url.substr(g + 3);
}

std::string single_quoted(const std::string &text)
{
    return "'" + text + "'";  // the values and paths here hold no quote
}

TEST(UrlRun, AddressValuesReplaceTheNamedCart)
{
    std::string code, gfx;
    fixture_values(&code, &gfx);
    struct Case {
        const char *name;
        std::string args;
        std::string output;
    } cases[] = {
        {"both values", "-url_code " + single_quoted(code) + " -url_gfx " + single_quoted(gfx),
         "url program\n3 7 12 9 0\n"},
        // Nothing decodes: the code is empty and nothing runs.
        {"code of characters outside the alphabet", "-url_code '!!**' -url_gfx " + single_quoted(gfx), ""},
        // One invalid character: four pixels of colour 15 over the base sheet.
        {"one invalid sprite character", "-url_code " + single_quoted(code) + " -url_gfx '!'",
         "url program\n15 0 0 0 0\n"},
        {"sprites only: the base cart's code", "-url_gfx " + single_quoted(gfx), "base\n3 7 12 9 0\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        ASSERT_TRUE(write_file(tmp / "url_base.lua", std::string("printh('base')\n") + PIXELS));
        CommandRun run = run_command(
            "cd " + single_quoted(tmp.path()) + " && ASAN_OPTIONS=exitcode=86 SDL_VIDEODRIVER=dummy "
            "SDL_AUDIODRIVER=dummy " + program_words(VOLETA_PROGRAM) + " -x url_base.lua " + c.args +
            " -home " + single_quoted(tmp / "home") + " -desktop " + single_quoted(tmp / "desktop") +
            " 2>/dev/null");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, "RUNNING: url_base.lua\n\n" + c.output);
    }
}

TEST(UrlRun, ABootRunsTheAddressInsteadOfTheHeadCart)
{
    std::string code, gfx;
    fixture_values(&code, &gfx);
    TempFolder tmp;
    fs::copy_file(VOLETA_PROGRAM, tmp / "voleta");
    fs::copy_file(BOOT_DATA_POD, tmp / "data.pod");
    // Job control keeps SIGINT's default for the program in the background.
    std::string script =
        "set -m\ncd " + single_quoted(tmp.path()) + "\n"
        "ASAN_OPTIONS=exitcode=86 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy $VOLETA_EMULATOR ./voleta -url_code " +
        single_quoted(code) + " -home home -desktop desktop -windowed 1 > out.txt 2> /dev/null &\n"
        "p=$!\n"
        "for i in $(seq 600); do grep -q 'url program' out.txt && break; sleep 0.1; done\n"
        "sleep 0.5\nkill -INT $p\n"
        "for i in $(seq 100); do kill -0 $p 2> /dev/null || break; sleep 0.1; done\n"
        "kill -KILL $p 2> /dev/null\nwait $p\necho $?\n";
    ASSERT_TRUE(write_file(tmp / "run.sh", script));
    CommandRun run = run_command("bash " + single_quoted(tmp / "run.sh"));
    // The interrupt ends the run through its exit path: 128 + SIGINT.
    EXPECT_EQ(std::atoi(run.output.c_str()), 128 + SIGINT);
    std::string out = read_file(tmp / "out.txt");
    // The base sheet of a boot is blank: only the code came from the address.
    EXPECT_NE(out.find("url program\n0 0 0 0 0\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("head"), std::string::npos) << out;
}

} // namespace
