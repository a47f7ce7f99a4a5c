// The boot of the player program end to end: a program folder with a
// data.pod whose head cart prints a line, run until the line comes, then
// interrupted.
#include "framework/extras/model.h"
#include "framework/extras/pod_chunks.h"
#include "framework/pod.h"
#include "framework/pod_file.h"
#include "tests/player/lamplighter_events.h"
#include "tests/support/command.h"
#include "tests/support/list_page.h"
#include "tests/support/loopback_http.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The status of a run that the interrupt ended: through the exit path, with
// 128 + the signal.
constexpr int INTERRUPTED = 128 + SIGINT;

struct BootRun {
    int status;
    std::string output, log;
};

// The program in a folder of its own beside the data file, with the
// arguments, until both texts show (in standard output and in log.txt) or
// the tenths of a second pass (60 seconds unless given); then SIGINT. env:
// more environment words for the program.
BootRun boot(const TempFolder &tmp, const std::string &data_pod, const std::string &args,
             const std::string &line, const std::string &log_line, int tenths = 600,
             const std::string &env = "")
{
    fs::copy_file(VOLETA_PROGRAM, tmp / "voleta");
    fs::copy_file(data_pod, tmp / "data.pod");
    std::string home = tmp / "home";
    // An empty line waits for the log alone.
    std::string wait_output = line.empty() ? "true" : "grep -qF '" + line + "' out.txt 2> /dev/null";
    // Job control keeps SIGINT's default for the program run in the
    // background; a program that does not end after it is killed.
    std::string script =
        "set -m\ncd '" + tmp.path() + "'\n"
        "ASAN_OPTIONS=exitcode=86 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " + env +
        " $VOLETA_EMULATOR ./voleta -home '" +
        home + "' -desktop '" + tmp.path() + "/desktop' -windowed 1 " + args +
        " > out.txt 2> /dev/null &\np=$!\n"
        "for i in $(seq " + std::to_string(tenths) + "); do " + wait_output +
        " && grep -qF '" + log_line +
        "' home/log.txt 2> /dev/null && break; sleep 0.1; done\n"
        "kill -INT $p\n"
        "for i in $(seq 100); do kill -0 $p 2> /dev/null || break; sleep 0.1; done\n"
        "kill -KILL $p 2> /dev/null\n"
        "wait $p\necho $?\n";
    write_file(tmp / "run.sh", script);
    CommandRun run = run_command("bash '" + (tmp / "run.sh") + "'");
    return {std::atoi(run.output.c_str()), read_file(tmp / "out.txt"), read_file(home + "/log.txt")};
}

// other.vt in tmp: a cart that says "the other cart runs" and runs on.
bool write_other_cart(const TempFolder &tmp)
{
    return write_file(tmp / "other.vt",
                      "voleta cartridge // https://voleta.example\nversion 42\n__lua__\n"
                      "printh(\"the other cart runs\")\nfunction _update() end\n");
}

TEST(BootRun, TheHeadCartRuns)
{
    TempFolder tmp;
    BootRun r = boot(tmp, BOOT_DATA_POD, "", "the head cart runs",
                     "run_cart current_filename: head.vt");
    EXPECT_EQ(r.status, INTERRUPTED);
    EXPECT_NE(r.output.find("the head cart runs\n"), std::string::npos) << r.output;
    EXPECT_NE(r.log.find("mount_embedded_cart: head.vt ("), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("run_cart current_filename: head.vt"), std::string::npos) << r.log;
}

TEST(BootRun, ACartNamedWithRunRunsInstead)
{
    for (const char *pod : {BOOT_DATA_POD, DATA_POD}) {
        SCOPED_TRACE(pod);
        TempFolder tmp;
        ASSERT_TRUE(write_other_cart(tmp));
        BootRun r = boot(tmp, pod, "-run '" + (tmp / "other.vt") + "'", "the other cart runs",
                         "run_cart current_filename: " + (tmp / "other.vt"));
        EXPECT_EQ(r.status, INTERRUPTED);
        EXPECT_NE(r.output.find("the other cart runs\n"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("the head cart runs"), std::string::npos) << r.output;
        EXPECT_EQ(r.log.find("run_cart current_filename: head.vt"), std::string::npos) << r.log;
    }
}

// A cart named with -run that does not load leaves its reason in the log;
// the head cart runs instead.
TEST(BootRun, ACartThatDoesNotLoadSaysWhyInTheLog)
{
    TempFolder tmp;
    BootRun r = boot(tmp, BOOT_DATA_POD, "-run '" + (tmp / "missing.vt") + "'",
                     "the head cart runs", "could not load " + (tmp / "missing.vt") + ": no such file");
    EXPECT_EQ(r.status, INTERRUPTED);
    EXPECT_NE(r.log.find("could not load " + (tmp / "missing.vt") + ": no such file"),
              std::string::npos)
        << r.log;
}

// The player fills the extras' pod hooks at start-up: a data.pod holding a
// 3D model item beside its own items loads, and the cart named runs.
TEST(BootRun, ADataPodHoldingAModelLoads)
{
    TempFolder tmp;
    kesh_extras_init();
    KeshPod *pod = kesh_load_pod(DATA_POD);
    ASSERT_NE(pod, nullptr);
    KeshModel *model = kesh_create_model();
    for (int i = 0; i < 3; i++)
        cmodel_new_vertex(model, (float)(i == 1), (float)(i == 2), 0);
    cmodel_new_triangle(model, 0, 1, 2);
    ASSERT_GE(cpod_add_item(pod, KESH_ITEM_MODEL, model), 0);
    const std::string with_model = tmp / "model_data.pod";
    ASSERT_EQ(kesh_save_pod(with_model.c_str(), pod), 0);
    kesh_destroy_pod(pod);
    ASSERT_TRUE(write_other_cart(tmp));
    BootRun r = boot(tmp, with_model, "-run '" + (tmp / "other.vt") + "'", "the other cart runs",
                     "run_cart current_filename: " + (tmp / "other.vt"));
    EXPECT_EQ(r.status, INTERRUPTED);
    EXPECT_NE(r.output.find("the other cart runs\n"), std::string::npos) << r.output << r.log;
}

TEST(BootRun, WithoutAHeadCartNothingRuns)
{
    // Nothing to wait for: the time covers the boot (frame 86 at about 3 s).
    TempFolder tmp;
    BootRun r = boot(tmp, HEADLESS_DATA_POD, "", "never printed", "never logged", 50);
    EXPECT_EQ(r.status, INTERRUPTED);
    EXPECT_EQ(r.log.find("run_cart"), std::string::npos) << r.log;
}

// The browser's lists are read at start: good, short, oversized and
// hostile cached pages and a favourites file hold up the boot of nothing.
TEST(BootRun, TheBrowserListsLoadAtStart)
{
    TempFolder tmp;
    fs::create_directories(tmp / "home/bbs");
    std::vector<ListPageCell> cells(32);
    for (int i = 0; i < 32; i++)
        cells[i].number = 1 + i, cells[i].title = "cart", cells[i].lid = "c" + std::to_string(i);
    ASSERT_TRUE(write_list_page(tmp / "home/bbs/new.pip.png", cells));
    ASSERT_TRUE(write_list_page(tmp / "home/bbs/top.pip.png", cells));
    std::string top = read_file(tmp / "home/bbs/top.pip.png");
    ASSERT_TRUE(write_file(tmp / "home/bbs/top.pip.png", top.substr(0, top.size() / 2)));
    ASSERT_TRUE(write_list_page(tmp / "home/bbs/wip.pip.png", cells, 1024, 545));
    ASSERT_TRUE(write_file(tmp / "home/bbs/jam.pip.png", png_header_only(16384, 16384)));
    ASSERT_TRUE(write_file(tmp / "home/favourites.txt", "|c3 | | 0 | | | kept\n"));
    BootRun r = boot(tmp, BOOT_DATA_POD, "", "the head cart runs", "vantry_init");
    EXPECT_EQ(r.status, INTERRUPTED);
    EXPECT_NE(r.output.find("the head cart runs\n"), std::string::npos) << r.output;
    EXPECT_NE(r.log.find("vantry_init"), std::string::npos) << r.log;
}

// -kiosk enters the browser at the end of the boot; nothing is asked of
// the board, and the player ends cleanly. Every web request of the program
// would go through the loopback server as its proxy.
TEST(BootRun, KioskEntersTheBrowserQuietly)
{
    TempFolder tmp;
    LoopbackHttp board({}, 100, 120);
    fs::create_directories(tmp / "home/bbs");
    ASSERT_TRUE(write_file(tmp / "home/favourites.txt", "|123 | | 0 | | | fav\n"));
    std::string proxy = board.url("");
    BootRun r = boot(tmp, BOOT_DATA_POD, "-kiosk", "", "vantry_init", 600,
                     "http_proxy=" + proxy + " https_proxy=" + proxy + " HTTPS_PROXY=" + proxy +
                         " no_proxy= NO_PROXY=");
    EXPECT_EQ(r.status, INTERRUPTED);
    EXPECT_NE(r.log.find("vantry_init"), std::string::npos) << r.log;
    EXPECT_EQ(r.output.find("the head cart runs"), std::string::npos) << r.output;
    EXPECT_TRUE(board.requests().empty());
}

// The built data.pod boots into Lamplighter; its self-test run from the
// mounted image gives the same events as from the text cart.
TEST(BootRun, TheBuiltDataPodBootsLamplighter)
{
    TempFolder tmp;
    BootRun r = boot(tmp, DATA_POD, "", "", "run_cart current_filename: lamplighter.vt");
    EXPECT_EQ(r.status, INTERRUPTED);
    EXPECT_NE(r.log.find("mount_embedded_cart: lamplighter.vt ("), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("run_cart current_filename: lamplighter.vt"), std::string::npos) << r.log;
}

TEST(BootRun, LamplighterSelfTestFromTheMountedImage)
{
    TempFolder tmp;
    BootRun r = boot(tmp, DATA_POD, "-p selftest", "cpu ",
                     "run_cart current_filename: lamplighter.vt", 1200);
    EXPECT_EQ(r.status, INTERRUPTED);
    EXPECT_EQ(lamplighter_events(r.output), read_file(LAMPLIGHTER_SELFTEST)) << r.output;
}

}  // namespace
