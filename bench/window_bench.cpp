// window_bench: what playing in a window costs against the same cart
// headless, in turn within each round.
//   carts: an idle cart (a still picture) and a drawing-heavy one, at 30
//   and at 60 frames a second, each for SECONDS console seconds.
//   figures: the player's CPU time per console second (read from /proc
//   between the cart's first and last frame, so start-up and exit do not
//   count) and its ratio to headless; host turns and presents per logical
//   frame (the -perf_timing line of every host frame); logical frames per second of wall time;
//   the share of frame intervals longer than 1.5 frames (the time between
//   the frames' lines reaching this program).
//   targets: an idle cart windowed at most 3 times headless at both rates;
//   at most 1.05 presents per logical frame (nothing is typed); a 60 fps
//   cart windowed at least 59.5 logical frames a second with at most 1% of
//   its intervals longer than 1.5 frames, on an otherwise idle machine.
// It uses DISPLAY when set; otherwise it starts Xvfb when there is one.
// Usage: window_bench [--short] [SECONDS, 20] [ROUNDS, 1]; --short runs
// 5 console seconds. Exits 1 when a target is missed or nothing could be
// measured.
#include "bench/child.h"
#include "bench/verdict.h"
#include "tests/support/x_display.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

BenchVerdicts verdicts;

double now_seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// User + system CPU seconds of every thread of a process so far; -1 when
// it cannot be read.
double process_cpu(pid_t pid)
{
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    std::FILE *f = std::fopen(path.c_str(), "r");
    if (!f)
        return -1;
    char text[2048] = {};
    size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = 0;
    const char *after = std::strrchr(text, ')');
    if (!after)
        return -1;
    // From the state (field 3) on; utime and stime are fields 14 and 15.
    std::istringstream in(after + 2);
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; i++) {
        if (i == 14)
            utime = std::atof(field.c_str());
        if (i == 15)
            stime = std::atof(field.c_str());
    }
    return (utime + stime) / (double)sysconf(_SC_CLK_TCK);
}

struct Cart {
    const char *name;
    const char *draw;  // the body of _draw
};

const Cart carts[] = {
    {"idle", "cls(1) print('idle',56,60,7)"},
    {"heavy",
     "cls(0) for i=1,120 do circfill((i*37+f*3)%128,(i*53+f)%128,3+i%6,i%15+1) end "
     "for i=0,15 do line(0,i*8,127,(i*8+f)%128,i) end print('frame '..f,2,2,7)"},
};

// The cart's code: it prints "start" at its first frame, "f" at every
// frame and "end" at its last, then ends the player.
std::string cart_code(const Cart &c, int rate, int seconds)
{
    return std::string("f=0\nfunction ") + (rate == 60 ? "_update60" : "_update") +
           "()\n f+=1\n if f==1 then printh('start') end\n printh('f')\n if f>=" +
           std::to_string(rate * seconds) + " then printh('end') extcmd('shutdown') end\nend\n" +
           "function _draw() " + c.draw + " end\n";
}

struct Measure {
    bool ok = false;
    double cpu = 0;       // CPU seconds between the first and the last frame
    int frames = 0;       // logical frames seen
    double wall = 0;      // seconds between the first and the last frame
    int long_intervals = 0;
    int turns = 0, presents = 0;
};

// Runs the player (under SDL's dummy sound driver) with its output read
// line by line as it comes.
Measure run_player(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                   int rate)
{
    Measure m;
    int out = -1;
    pid_t pid = start_child(argv, env, &out);
    if (pid < 0)
        return m;
    std::string pending;
    bool started = false, ended = false;
    double cpu0 = 0, t0 = 0, last = 0;
    char buf[4096];
    ssize_t n;
    while ((n = read(out, buf, sizeof buf)) > 0) {
        double t = now_seconds();
        pending.append(buf, (size_t)n);
        size_t at;
        while ((at = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, at);
            pending.erase(0, at + 1);
            if (ended)
                continue;
            if (line == "start") {
                started = true;
                cpu0 = process_cpu(pid);
                t0 = last = t;
            } else if (line == "end") {
                ended = true;
                m.cpu = process_cpu(pid) - cpu0;
                m.wall = t - t0;
            } else if (started && line == "f") {
                if (m.frames > 0 && t - last > 1.5 / rate)
                    m.long_intervals++;
                last = t;
                m.frames++;
            } else if (started && line.rfind("[kesh]", 0) == 0) {
                size_t slash = line.rfind('/');
                int host = 0, presents = 0;
                if (slash != std::string::npos &&
                    std::sscanf(line.c_str() + slash + 1, "%d %d", &host, &presents) == 2) {
                    m.turns += host;
                    m.presents += presents;
                }
            }
        }
    }
    close(out);
    int status = 0;
    waitpid(pid, &status, 0);
    m.ok = ended && WIFEXITED(status) && WEXITSTATUS(status) == 0 && m.frames > 1;
    return m;
}

struct Row {
    std::string name;
    int rate;
    bool windowed;
    Measure best;  // the least CPU of the rounds, with its run's figures
};

void keep(Row &row, const Measure &m)
{
    if (m.ok && (!row.best.ok || m.cpu < row.best.cpu))
        row.best = m;
}

// Frames a second between the first frame's line and the last one's.
double logical_fps(const Measure &m)
{
    return (m.frames - 1) / std::max(m.wall, 1e-9);
}

double per_console_second(const Row &r, int rate)
{
    return r.best.cpu / std::max(r.best.frames / (double)rate, 1e-9);
}

}  // namespace

int main(int argc, char **argv)
{
    int seconds = 20, rounds = 1, given = 0;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--short") == 0)
            seconds = 5;
        else if (given++ == 0)
            seconds = std::max(1, std::atoi(argv[i]));
        else
            rounds = std::max(1, std::atoi(argv[i]));
    }

    std::unique_ptr<XDisplay> server;
    // SDL chooses the video driver on the display it is given.
    std::vector<std::string> window_env = {"SDL_VIDEODRIVER="};
    if (const char *d = std::getenv("DISPLAY"); d && *d) {
        std::printf("window_bench: the window on DISPLAY %s\n", d);
    } else if (program_on_path("Xvfb")) {
        server = std::make_unique<XDisplay>(1024, 768);
        if (!server->running()) {
            std::printf("window_bench: Xvfb did not start; nothing measured\n");
            return 1;
        }
        std::printf("window_bench: no DISPLAY; started Xvfb on %s\n", server->name().c_str());
        window_env.push_back("DISPLAY=" + server->name());
        window_env.push_back("SDL_VIDEODRIVER=x11");
    } else {
        std::printf("window_bench: no DISPLAY and no Xvfb: a window cannot be opened; nothing "
                    "measured\n");
        return 1;
    }

    std::string player = own_folder() + "../player/voleta";
    char folder[] = "/tmp/window_bench_XXXXXX";
    if (!mkdtemp(folder)) {
        std::printf("window_bench: no temporary folder\n");
        return 1;
    }
    std::string dir = folder;
    std::vector<Row> rows;
    for (const Cart &c : carts)
        for (int rate : {30, 60})
            for (bool windowed : {true, false})
                rows.push_back({c.name, rate, windowed, {}});

    std::printf("%d console seconds a run, %d round(s), windowed and headless in turn\n", seconds,
                rounds);
    for (int r = 0; r < rounds; r++)
        for (Row &row : rows) {
            std::string cart = dir + "/" + row.name + "_" + std::to_string(row.rate) + ".lua";
            const Cart &c = row.name == "idle" ? carts[0] : carts[1];
            if (std::FILE *f = std::fopen(cart.c_str(), "w")) {
                std::fputs(cart_code(c, row.rate, seconds).c_str(), f);
                std::fclose(f);
            }
            std::string home = dir + (row.windowed ? "/home_w" : "/home_x");
            std::vector<std::string> args = {player, row.windowed ? "-run" : "-x", cart, "-home",
                                             home, "-desktop", dir + "/desktop", "-perf_timing",
                                             "1", "-gif_len", "0"};
            if (row.windowed)
                for (const char *a : {"-windowed", "1"})
                    args.push_back(a);
            Measure m = run_player(args, row.windowed ? window_env : std::vector<std::string>{},
                                   row.rate);
            if (!m.ok)
                std::printf("run %s at %d fps %s failed\n", row.name.c_str(), row.rate,
                            row.windowed ? "windowed" : "headless");
            keep(row, m);
        }
    std::string remove = "rm -rf '" + dir + "'";
    if (std::system(remove.c_str()) != 0)
        std::printf("window_bench: %s was left behind\n", dir.c_str());

    std::printf("%-6s %3s %-9s %10s %7s %10s %10s %8s %9s\n", "cart", "fps", "run", "cpu s/s",
                "ratio", "turns/f", "presents/f", "fps", "long %");
    for (size_t i = 0; i < rows.size(); i += 2) {
        const Row &w = rows[i], &h = rows[i + 1];
        if (!w.best.ok || !h.best.ok) {
            std::printf("%s at %d fps: not measured\n", w.name.c_str(), w.rate);
            verdicts.fail();
            continue;
        }
        double wc = per_console_second(w, w.rate), hc = per_console_second(h, h.rate);
        double ratio = wc / std::max(hc, 1e-9);
        for (const Row *row : {&w, &h}) {
            const Measure &m = row->best;
            double frames = std::max(m.frames, 1);
            std::printf("%-6s %3d %-9s %10.4f %7.2f %10.3f %10.3f %8.2f %9.2f\n", row->name.c_str(),
                        row->rate, row->windowed ? "windowed" : "headless",
                        per_console_second(*row, row->rate), row->windowed ? ratio : 1.0,
                        m.turns / frames, m.presents / frames, logical_fps(m),
                        100.0 * m.long_intervals / frames);
        }
        const Measure &m = w.best;
        double frames = std::max(m.frames, 1);
        if (w.name == "idle")
            std::printf("  %s %d windowed against headless: %.2f (target <= 3) %s\n",
                        w.name.c_str(), w.rate, ratio, verdicts.at_most(ratio, 3));
        std::printf("  %s %d presents per logical frame: %.3f (target <= 1.05) %s\n",
                    w.name.c_str(), w.rate, m.presents / frames,
                    verdicts.at_most(m.presents / frames, 1.05));
        if (w.rate == 60) {
            double fps = logical_fps(m);
            double share = 100.0 * m.long_intervals / frames;
            std::printf("  %s 60 windowed logical fps: %.2f (target >= 59.5) %s\n",
                        w.name.c_str(), fps, verdicts.at_least(fps, 59.5));
            // A share of 0 is on any target; judged against 1% plus the band.
            std::printf("  %s 60 windowed intervals over 1.5 frames: %.2f%% (target <= 1%%) %s\n",
                        w.name.c_str(), share, verdicts.at_most(share + 1e-9, 1));
        }
    }
    return verdicts.status();
}
