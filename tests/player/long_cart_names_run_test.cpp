// Cart names around the longest path, through the built player: under -x,
// with -run and as a plain cart name. A name that cannot be stored as a
// path is refused with "path too long", shown as given on both streams and
// in log.txt, and opens nothing: marker carts wait where a wrong resolution
// would lead, and the log says what was loaded.
#include "tests/support/command.h"
#include "tests/support/padded_path.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string HEADER = "voleta cartridge\nversion 42\n__lua__\n";

struct Outcome {
    int status;
    std::string output, errors, log;
};

// Runs each name the way given, all at once from the folder cwd with HOME
// home, each run with a per-user folder of its own. A booting run is
// interrupted once it logged the cart it loads: the load and its report
// end within that frame.
std::vector<Outcome> run_all(const TempFolder &tmp, const std::string &way,
                             const std::string &cwd, const std::string &home,
                             const std::vector<std::string> &names)
{
    const std::string runs = tmp / ("run" + way);
    std::string script = "set -m\ncd " + shell_arg(cwd) + "\n";
    for (size_t i = 0; i < names.size(); i++) {
        std::string f = runs + std::to_string(i);
        fs::create_directories(f);
        script += "HOME=" + shell_arg(home) +
                  " ASAN_OPTIONS=exitcode=86 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "
                  "timeout -s KILL 240 " + program_words(VOLETA_PROGRAM) + " " + way + " " +
                  shell_arg(names[i]) + " -headless -home " + shell_arg(f + "/home") +
                  " -desktop " + shell_arg(f + "/desktop") + " > " + shell_arg(f + "/out") +
                  " 2> " + shell_arg(f + "/err") + " &\np[" + std::to_string(i) + "]=$!\n";
    }
    const std::string each = "for i in $(seq 0 " + std::to_string(names.size() - 1) + "); do\n";
    if (way != "-x")
        script += each +
                  "  for t in $(seq 2400); do\n"
                  "    grep -qs '] loading ' " + shell_arg(runs) + "$i/home/log.txt && break\n"
                  "    kill -0 ${p[$i]} 2> /dev/null || break\n"
                  "    sleep 0.1\n"
                  "  done\n"
                  "  kill -INT ${p[$i]} 2> /dev/null\n"
                  "done\n";
    script += each + "  wait ${p[$i]}; echo $? > " + shell_arg(runs) + "$i/status\ndone\n";
    write_file(tmp / "run.sh", script);
    run_command("bash " + shell_arg(tmp / "run.sh"));
    std::vector<Outcome> outcomes;
    for (size_t i = 0; i < names.size(); i++) {
        std::string f = runs + std::to_string(i);
        outcomes.push_back({std::atoi(read_file(f + "/status").c_str()), read_file(f + "/out"),
                            read_file(f + "/err"), read_file(f + "/home/log.txt")});
    }
    return outcomes;
}

// What each "loading " line of the log names.
std::vector<std::string> loaded_names(const std::string &log)
{
    std::vector<std::string> names;
    const std::string mark = "] loading ";
    for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
        size_t from = at + mark.size();
        names.push_back(log.substr(from, log.find('\n', from) - from));
    }
    return names;
}

TEST(LongCartNamesRun, NamesTooLongForAPathOpenNothing)
{
    TempFolder tmp;
    // Names are given from tmp/in/here, where "..\..\" is tmp: the trap
    // below names tmp/<tmp's path>/cart.vt. A stand-in in /dev/null/
    // walked the same way would reach tmp/cart.vt, and the empty path's
    // ".vt" variant is in the current folder. "~" is a home folder (that
    // need not exist) long enough to make a short name too long resolved.
    const std::string cwd = tmp / "in/here";
    const std::string inner = tmp.path().substr(1);
    std::string trap = "..\\..\\" + inner + "\\cart.vt";
    for (char &c : trap)
        c = c == '/' ? '\\' : c;
    const std::string named = tmp / inner + "/cart.vt";
    const std::string home = tmp / std::string(600, 'h');
    fs::create_directories(cwd);
    fs::create_directories(tmp / inner);
    const std::string wrong = HEADER + "printh(\"a wrong cart ran\")\nextcmd(\"shutdown\")\n";
    ASSERT_TRUE(write_file(named, HEADER + "printh(\"the named cart ran\")\nextcmd(\"shutdown\")\n"));
    ASSERT_TRUE(write_file(tmp / "cart.vt", wrong));
    ASSERT_TRUE(write_file(cwd + "/.vt", wrong));

    const struct {
        const char *what;
        std::string name;
    } cases[] = {
        {"relative, 1013", padded_path("", 1013, trap)},
        {"relative, 1014", padded_path("", 1014, trap)},
        {"relative, 1020", padded_path("", 1020, trap)},
        {"relative, 1023", padded_path("", 1023, trap)},
        {"relative, 1024", padded_path("", 1024, trap)},
        {"relative, 4096", padded_path("", 4096, trap)},
        {"rooted, 1013", padded_path(cwd + "/", 1013, trap)},
        {"rooted, 1014", padded_path(cwd + "/", 1014, trap)},
        {"rooted, 1020", padded_path(cwd + "/", 1020, trap)},
        {"rooted, 1023", padded_path(cwd + "/", 1023, trap)},
        {"rooted, 1024", padded_path(cwd + "/", 1024, trap)},
        {"rooted, 4096", padded_path(cwd + "/", 4096, trap)},
        {"598, in a long home folder", "~/" + std::string(588, 'x') + "/cart.vt"},
    };
    std::vector<std::string> names;
    for (const auto &c : cases)
        names.push_back(c.name);
    for (const char *way : {"-x", "-run", ""}) {
        std::vector<Outcome> outcomes = run_all(tmp, way, cwd, home, names);
        bool headless = way == std::string("-x");
        for (size_t i = 0; i < names.size(); i++) {
            const Outcome &o = outcomes[i];
            const std::string &name = names[i];
            SCOPED_TRACE(std::string(way[0] ? way : "plain") + ", " + cases[i].what);
            EXPECT_EQ(o.output.find("a wrong cart ran"), std::string::npos);
            // Only rooted names of at most 1023 characters fit in a path.
            if (name[0] == '/' && name.size() <= 1023) {
                EXPECT_EQ(o.errors, "");
                if (headless) {
                    EXPECT_EQ(o.status, 0);
                    EXPECT_NE(o.output.find("the named cart ran\n"), std::string::npos) << o.output;
                } else {
                    EXPECT_EQ(loaded_names(o.log), std::vector<std::string>{named});
                }
                continue;
            }
            std::string said = "could not load " + name + ": path too long\n";
            EXPECT_TRUE(o.errors.ends_with(said)) << o.errors.substr(0, 300);
            EXPECT_NE(o.log.find("] " + said), std::string::npos) << o.log.substr(0, 2000);
            EXPECT_EQ(o.output.find("cart ran"), std::string::npos);
            if (headless) {
                EXPECT_EQ(o.status, 1);
                EXPECT_TRUE(o.output.ends_with("\ncould not load " + name + "\n"));
            } else {
                EXPECT_EQ(loaded_names(o.log), std::vector<std::string>{name});
            }
        }
    }
}

}  // namespace
