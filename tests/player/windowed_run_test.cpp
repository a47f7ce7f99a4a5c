// The built player in a window under an X server (Xvfb): a cart's syntax
// and runtime errors reach standard error and log.txt as well as the
// screen, and a cart named with -run that does not load says why on the
// screen, read back from the server's own frame buffer.
#include "framework/gfx.h"
#include "framework/text.h"
#include "player/data_pod.h"
#include "tests/support/command.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The player under xvfb-run with the screen's frame buffer kept as an XWD
// file in the folder; it runs until the test writes "stop" (or a minute
// passes), then is interrupted.
class WindowedRun {
public:
    // sound: the variables that choose the sound device.
    WindowedRun(const TempFolder &tmp, const std::vector<std::string> &args,
                const std::string &sound = "SDL_AUDIODRIVER=dummy")
        : tmp_(tmp)
    {
        std::string line = "ASAN_OPTIONS=exitcode=86 SDL_VIDEODRIVER=x11 " + sound +
                           " $VOLETA_EMULATOR " + shell_arg(VOLETA_PROGRAM) + " -windowed 1 -home " +
                           shell_arg(tmp / "home") + " -desktop " + shell_arg(tmp / "desktop");
        for (const std::string &a : args)
            line += " " + shell_arg(a);
        write_file(tmp / "run.sh",
                   "cd " + shell_arg(tmp.path()) + "\n" + line + " > out.txt 2> errors.txt &\n"
                   "p=$!\n"
                   "for i in $(seq 600); do [ -e stop ] && break; kill -0 $p 2> /dev/null || break; "
                   "sleep 0.1; done\n"
                   "kill -INT $p 2> /dev/null\nwait $p\n");
        std::string server = "-screen 0 640x480x24 -fbdir " + tmp.path();
        pid_ = fork();
        if (pid_ == 0) {
            execlp("xvfb-run", "xvfb-run", "-a", "-s", server.c_str(), "bash",
                   (tmp / "run.sh").c_str(), (char *)nullptr);
            _exit(127);
        }
    }
    ~WindowedRun() { stop(); }

    // Tries until test holds or the run has ended; false then.
    bool wait_for(const std::function<bool()> &test)
    {
        for (int i = 0; i < 1200; i++) {
            if (test())
                return true;
            if (waitpid(pid_, &status_, WNOHANG) == pid_) {
                pid_ = -1;
                const bool held = test();
                wait_for_server_exit();
                return held;
            }
            usleep(50000);
        }
        return false;
    }

    void stop()
    {
        if (pid_ < 0)
            return;
        write_file(tmp_ / "stop", "");
        waitpid(pid_, &status_, 0);
        pid_ = -1;
        wait_for_server_exit();
    }

    // xvfb-run ends without waiting for the server it signals; the server
    // removes its frame buffer file as it exits, and the test's folder can
    // only be removed after that (a minute at most).
    void wait_for_server_exit()
    {
        for (int i = 0; i < 1200 && access((tmp_ / "Xvfb_screen0").c_str(), F_OK) == 0; i++)
            usleep(50000);
    }

    std::string output() const { return read_file(tmp_ / "out.txt"); }
    std::string errors() const { return read_file(tmp_ / "errors.txt"); }
    std::string log() const { return read_file(tmp_ / "home/log.txt"); }
    std::string screen() const { return read_file(tmp_ / "Xvfb_screen0"); }

private:
    const TempFolder &tmp_;
    pid_t pid_ = -1;
    int status_ = 0;
};

std::string text_cart(const std::string &code)
{
    return "voleta cartridge\nversion 42\n__lua__\n" + code;
}

TEST(WindowedRun, CartErrorsReachStandardErrorAndTheLog)
{
    struct Case {
        const char *name;
        std::string code;
        std::string report;
    };
    const Case cases[] = {
        {"a syntax error", "x = = 1\n",
         "syntax error line 1 (tab 0)\nx = = 1\nunexpected symbol near '='\n"},
        {"a runtime error", "function f() return nil + 1 end\nf()\n",
         "runtime error line 1 tab 0\nfunction f() return nil + 1 end\n"
         "attempt to perform arithmetic on a nil value\nin f line 1 (tab 0)\nat line 2 (tab 0)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        ASSERT_TRUE(write_file(tmp / "cart.vt", text_cart(c.code)));
        WindowedRun run(tmp, {"-run", tmp / "cart.vt"});
        // The report's last line is logged last.
        std::string last = c.report.substr(c.report.rfind('\n', c.report.size() - 2) + 1);
        EXPECT_TRUE(run.wait_for([&] { return run.log().find("] " + last) != std::string::npos; }))
            << run.log();
        run.stop();
        EXPECT_NE(run.errors().find(c.report), std::string::npos) << run.errors();
        // Every line of the report, in order, in the log.
        std::string log = run.log();
        size_t at = log.find("] " + c.report.substr(0, c.report.find('\n')));
        ASSERT_NE(at, std::string::npos) << log;
        for (size_t start = 0; start < c.report.size();) {
            size_t end = c.report.find('\n', start);
            std::string line = "] " + c.report.substr(start, end + 1 - start);
            at = log.find(line, at);
            EXPECT_NE(at, std::string::npos) << line << log;
            start = end + 1;
        }
    }
}

// Without a sound device the cart plays on silently: the library's own
// complaints stay off the terminal, which gets the player's one line.
TEST(WindowedRun, NoSoundDeviceIsOneLine)
{
    TempFolder tmp;
    ASSERT_TRUE(write_file(tmp / "cart.vt", text_cart("printh(\"playing\")\n")));
    WindowedRun run(tmp, {"-run", tmp / "cart.vt"},
                    "SDL_AUDIODRIVER=alsa AUDIODEV=voleta_no_such_device");
    EXPECT_TRUE(run.wait_for([&] { return run.output().find("playing\n") != std::string::npos; }))
        << run.output();
    run.stop();
    EXPECT_EQ(run.errors(), "no sound device found: playing silently\n");
}

// The X server's screen as 0xRRGGBB pixels, read from its XWD file.
struct Screen {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[(size_t)y * width + x]; }
};

uint32_t big_endian(const std::string &b, size_t at)
{
    return (uint32_t)(uint8_t)b[at] << 24 | (uint32_t)(uint8_t)b[at + 1] << 16 |
           (uint32_t)(uint8_t)b[at + 2] << 8 | (uint8_t)b[at + 3];
}

// Empty unless a 32-bit TrueColor picture, as Xvfb keeps one at depth 24.
Screen read_xwd(const std::string &b)
{
    Screen s;
    if (b.size() < 100)
        return s;
    uint32_t header = big_endian(b, 0), width = big_endian(b, 16), height = big_endian(b, 20);
    uint32_t byte_order = big_endian(b, 28), bpp = big_endian(b, 44), line = big_endian(b, 48);
    uint32_t colours = big_endian(b, 76);
    size_t start = header + (size_t)colours * 12;
    if (bpp != 32 || width > 4096 || height > 4096 || start + (size_t)line * height > b.size())
        return s;
    s.width = (int)width;
    s.height = (int)height;
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            size_t p = start + (size_t)y * line + x * 4;
            uint32_t v = byte_order ? big_endian(b, p)
                                    : (uint32_t)(uint8_t)b[p] | (uint32_t)(uint8_t)b[p + 1] << 8 |
                                          (uint32_t)(uint8_t)b[p + 2] << 16;
            s.pixels.push_back(v & 0xFFFFFF);
        }
    }
    return s;
}

// Whether the screen shows the text as the system font draws it, at some
// whole scale: its pixels all of one colour, those around them in its box
// all of another.
bool shows_text(const Screen &s, const KeshBitmap *mask, int w, int h)
{
    for (int scale = 1; scale <= 4; scale++) {
        for (int y = 0; y + h * scale <= s.height; y++) {
            for (int x = 0; x + w * scale <= s.width; x++) {
                uint32_t ink = 0, paper = 0;
                bool have_ink = false, have_paper = false, match = true;
                for (int my = 0; my < h && match; my++) {
                    for (int mx = 0; mx < w && match; mx++) {
                        uint32_t v = s.at(x + mx * scale, y + my * scale);
                        bool on = mask->rows[my][mx] != 0;
                        uint32_t &want = on ? ink : paper;
                        bool &have = on ? have_ink : have_paper;
                        if (!have)
                            want = v, have = true;
                        match = v == want && (!have_ink || !have_paper || ink != paper);
                    }
                }
                if (match && have_ink && have_paper)
                    return true;
            }
        }
    }
    return false;
}

TEST(WindowedRun, ACartThatDoesNotLoadSaysWhyOnTheScreen)
{
    VoletaDataPod pod;
    const char *reason = "";
    ASSERT_EQ(voleta_read_data_pod(DATA_POD, nullptr, 0, &pod, &reason), 0) << reason;
    const std::string why = "no such file";
    // The text in the system font, and the row of blank pixels below it.
    const int w = 4 * (int)why.size(), h = 6;
    KeshBitmap *mask = kesh_create_bitmap(w, h, 8);
    kesh_clear_bitmap(mask);
    kesh_draw_text_ex(mask, why.c_str(), pod.font, 0, 0, KESH_TEXT_COLOUR, 1);

    TempFolder tmp;
    WindowedRun run(tmp, {"-run", tmp / "nosuch.vt"});
    bool shown = run.wait_for([&] { return shows_text(read_xwd(run.screen()), mask, w, h); });
    run.stop();
    EXPECT_TRUE(shown);
    EXPECT_NE(run.errors().find("could not load " + (tmp / "nosuch.vt") + ": " + why + "\n"),
              std::string::npos)
        << run.errors();
    kesh_destroy_bitmap(mask);
    voleta_free_data_pod(&pod);
}

}  // namespace
