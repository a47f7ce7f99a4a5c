// cart_bench: the speed of the working cart's pieces against plain
// yardsticks measured in the same run.
//   undo push: pushing a 64 KiB snapshot that differs from the current one
//   in one byte at most 3 times a plain byte-by-byte comparison of the two
//   snapshots.
//   text cart read: reading a text cart with every section and about 60 KiB
//   of code from a memory stream at most 5 times splitting the same bytes
//   into lines with std::getline and decoding every hex pair through a
//   table.
//   png cart read: reading a PNG cart of that cart (label included) by path
//   at most 1.5 times lodepng decoding the same file into RGBA alone.
// Usage: cart_bench; exits 1 when a target is missed.
#include "bench/timing.h"
#include "cart/png.h"
#include "cart/text.h"
#include "framework/mem.h"
#include "framework/platform/video.h"
#include "framework/undo.h"

#include <lodepng.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using bench_clock = std::chrono::steady_clock;

// Prints one comparison; false when the ratio is above its target.
bool report(const char *what, double ours, const char *yardstick, double theirs, double target)
{
    double ratio = ours / theirs;
    bool ok = ratio <= target;
    std::printf("%-18s %9.2f us   %-22s %9.2f us   ratio %5.2f (target <= %g) %s\n", what,
                ours * 1e6, yardstick, theirs * 1e6, ratio, target, ok ? "ok" : "MISSED");
    return ok;
}

// ---- undo push ----

constexpr int SNAPSHOT = 65536;
constexpr int BATCH = 256;  // pushes per timed batch, their snapshots made beforehand

// Bytes that differ between a and b, compared one by one (the compiler
// may vectorize the loop; the push must keep up with that).
__attribute__((noinline)) int count_differences(const uint8_t *a, const uint8_t *b, int n)
{
    int differ = 0;
    for (int i = 0; i < n; i++)
        differ += a[i] != b[i];
    return differ;
}

bool bench_undo_push()
{
    std::vector<uint8_t> a(SNAPSHOT), b;
    for (int i = 0; i < SNAPSHOT; i++)
        a[i] = (uint8_t)("function _update() x += 1 end\n"[i % 30]);
    b = a;
    b[SNAPSHOT / 2] ^= 0x20;

    // The yardstick: the best of many comparisons.
    double compare = 1e9;
    for (int round = 0; round < 2000; round++) {
        auto start = bench_clock::now();
        int differ = count_differences(a.data(), b.data(), SNAPSHOT);
        escape(&differ);
        std::chrono::duration<double> took = bench_clock::now() - start;
        compare = std::min(compare, took.count());
    }

    // Pushes alternate between the two snapshots, so each stores a patch;
    // the snapshots of a batch are made before it is timed.
    KeshUndoStack *stack = kesh_create_undo_stack();
    stack->tail_length = 24;
    double push = 1e9;
    int stored = 0;
    std::vector<KeshStream *> ready(BATCH);
    for (int batch = 0; batch < 12; batch++) {
        for (int i = 0; i < BATCH; i++) {
            ready[i] = kesh_create_buffer(SNAPSHOT);
            cbuffer_add_data(ready[i], (i & 1 ? b : a).data(), SNAPSHOT);
        }
        auto start = bench_clock::now();
        for (int i = 0; i < BATCH; i++)
            stored += kesh_push_undo_state(ready[i], stack, 0);
        std::chrono::duration<double> took = bench_clock::now() - start;
        push = std::min(push, took.count() / BATCH);
        kesh_clear_undo_stack(stack);
    }
    kesh_destroy_undo_stack(stack);
    if (stored != 12 * (BATCH - 1)) {
        std::printf("undo push: %d of %d pushes stored a patch\n", stored, 12 * (BATCH - 1));
        return false;
    }
    return report("undo push 64 KiB", push, "byte-by-byte compare", compare, 3);
}

// ---- text cart reading ----

// A cart with every section in use and about 60 KiB of code, as text.
std::string full_text_cart()
{
    VoletaCart *cart = kesh_create_voleta_cart();
    std::string code;
    for (int i = 0; code.size() < 60000; i++)
        code += "function f" + std::to_string(i) + "(x) return x * " + std::to_string(i % 97) +
                " + flr(rnd(8)) end -- \x87 note\n";
    std::memcpy(cart->code, code.data(), code.size());
    for (int i = 0; i < 128 * 128; i++)
        cart->sprite_sheet->pixels[i] = (uint8_t)((i * 7 + i / 128) % 16);
    cart->label = kesh_create_bitmap(128, 128, 8);
    for (int i = 0; i < 128 * 128; i++)
        cart->label->pixels[i] = (uint8_t)(i % 3 ? i % 16 : 128 + i % 16);
    for (int i = 0; i < 128 * 32; i++)
        cart->map->pixels[i] = (uint8_t)(i * 13 + 5);
    for (int i = 0; i < 256; i++)
        cart->sprite_flags[i] = (i * 37) & 0xFF;
    for (int n = 0; n < 64; n++) {
        cart->sfx[n].speed = 1 + n;
        cart->sfx[n].loop_end = n;
        for (int k = 0; k < 32; k++) {
            cart->sfx[n].notes[k][NOTE_PITCH] = (n + k) % 64;
            cart->sfx[n].notes[k][NOTE_VOLUME] = k % 8;
        }
        for (int c = 0; c < 4; c++)
            cart->music[n][c] = (n + c) % 64;
    }
    cart->change_mask[7] = 0;
    KeshStream *s = kesh_create_buffer(0);
    kesh_save_voleta_cart_to_file(cart, s, 0);
    std::string text((const char *)s->data, (size_t)s->size);
    kesh_fclose(s);
    kesh_destroy_voleta_cart(cart);
    return text + "__meta:bench\n{\"k\":1}\n";
}

// The yardstick: the text split into lines with std::getline, and every
// pair of characters of every line decoded through a 256-entry table.
__attribute__((noinline)) int split_and_decode(const std::string &text)
{
    static uint8_t table[256];
    for (int c = 0; c < 256; c++)
        table[c] = (uint8_t)(c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : 0);
    std::istringstream in(text);
    std::string line;
    int sum = 0;
    while (std::getline(in, line))
        for (size_t i = 0; i + 1 < line.size(); i += 2)
            sum += table[(uint8_t)line[i]] * 16 + table[(uint8_t)line[i + 1]];
    return sum;
}

bool bench_text_cart_read()
{
    std::string text = full_text_cart();
    double yardstick = 1e9, read = 1e9;
    for (int round = 0; round < 200; round++) {
        auto start = bench_clock::now();
        int sum = split_and_decode(text);
        escape(&sum);
        std::chrono::duration<double> took = bench_clock::now() - start;
        yardstick = std::min(yardstick, took.count());

        start = bench_clock::now();
        KeshStream *s = kesh_fopen_memory((void *)text.data(), (int)text.size());
        VoletaCart *cart = kesh_load_voleta_cart_from_file(s, 0);
        took = bench_clock::now() - start;
        read = std::min(read, took.count());
        if (!cart || cart->meta_count != 1) {
            std::printf("text cart: the bench cart did not load\n");
            return false;
        }
        kesh_fclose(s);
        kesh_destroy_voleta_cart(cart);
    }
    std::printf("text cart of %zu bytes\n", text.size());
    return report("text cart read", read, "getline + hex table", yardstick, 5);
}

// ---- PNG cart read ----

// Reading a PNG cart of the full text cart (label included) by path against
// lodepng decoding the same file into RGBA alone.
bool bench_png_cart_read()
{
    // 32 console colours apart from each other, for the label.
    for (int i = 0; i < 16; i++) {
        uint8_t *a = kesh_palette->rgb[i], *b = kesh_palette->rgb[128 + i];
        a[0] = (uint8_t)(i * 16), a[1] = (uint8_t)(255 - i * 16), a[2] = (uint8_t)(i * 8);
        b[0] = (uint8_t)(255 - i * 8), b[1] = (uint8_t)(i * 12), b[2] = (uint8_t)(128 + i * 7);
    }
    std::string text = full_text_cart();
    KeshStream *s = kesh_fopen_memory((void *)text.data(), (int)text.size());
    VoletaCart *cart = kesh_load_voleta_cart_from_file(s, 0);
    kesh_fclose(s);
    char path[] = "/tmp/cart_bench_XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0)
        close(fd);
    if (!cart || !cart->label || fd < 0 || save_voleta_cart_png(cart, path)) {
        std::printf("png cart: the bench cart could not be written\n");
        kesh_destroy_voleta_cart(cart);
        return false;
    }
    kesh_destroy_voleta_cart(cart);
    double yardstick = 1e9, read = 1e9;
    bool loaded = true;
    for (int round = 0; round < 100; round++) {
        auto start = bench_clock::now();
        unsigned char *rgba = nullptr;
        unsigned w = 0, h = 0;
        lodepng_decode32_file(&rgba, &w, &h, path);
        escape(rgba);
        std::chrono::duration<double> took = bench_clock::now() - start;
        yardstick = std::min(yardstick, took.count());
        std::free(rgba);

        start = bench_clock::now();
        VoletaCart *back = load_voleta_cart_png(path);
        took = bench_clock::now() - start;
        read = std::min(read, took.count());
        loaded = loaded && back && back->label;
        kesh_destroy_voleta_cart(back);
    }
    std::remove(path);
    if (!loaded) {
        std::printf("png cart: the bench cart did not load\n");
        return false;
    }
    return report("png cart read", read, "lodepng to RGBA", yardstick, 1.5);
}

// ---- player runs ----
//
// The player runs five carts of its own headless as a child; each child's
// user + system CPU time (wait4) is set against the console seconds the
// cart ran (frames / rate, printed by the cart as time() at its end). The
// start-up cart's CPU time is subtracted from the others.

struct PlayerRun {
    const char *name;
    const char *code;
    double cpu, console_seconds;
};

// Runs the player on code; false when it could not be run.
bool run_player(const std::string &player, const std::string &dir, PlayerRun &run)
{
    std::string cart = dir + "/" + run.name + ".lua", out = dir + "/" + run.name + ".out";
    FILE *f = std::fopen(cart.c_str(), "w");
    if (!f)
        return false;
    std::fputs(run.code, f);
    std::fclose(f);
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        FILE *o = std::freopen(out.c_str(), "w", stdout);
        (void)o;
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        execl(player.c_str(), player.c_str(), "-x", cart.c_str(), "-home", dir.c_str(), "-desktop",
              dir.c_str(), (char *)nullptr);
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    run.cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec +
              usage.ru_stime.tv_usec * 1e-6;
    run.console_seconds = 0;
    if (FILE *r = std::fopen(out.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, r))
            std::sscanf(line, "time %lf", &run.console_seconds);
        std::fclose(r);
    }
    return true;
}

bool bench_player_runs()
{
    char exe[1024] = {};
    if (readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0)
        return false;
    std::string player = std::string(exe);
    player = player.substr(0, player.rfind('/')) + "/../player/voleta";
    char folder[] = "/tmp/cart_bench_XXXXXX";
    if (!mkdtemp(folder))
        return false;
    const char *full =
        "local t,n={},0 local function f(a) return a+1 end "
        "while time()<10 do for i=1,100 do n=f(n)&0xff t[i&15]=(t[(i+1)&15] or 0)+n end end "
        "printh('time '..time())";
    std::string full60 = std::string("_set_fps(60) ") + full;
    PlayerRun runs[] = {
        {"startup", "printh('time 0')", 0, 0},
        {"full_30", full, 0, 0},
        {"full_60", full60.c_str(), 0, 0},
        {"empty_30", "function _update() if time()>=10 then printh('time '..time()) stop() end end function _draw() end", 0, 0},
        {"empty_60", "function _update60() if time()>=10 then printh('time '..time()) stop() end end function _draw() end", 0, 0},
    };
    for (PlayerRun &run : runs)
        if (!run_player(player, folder, run)) {
            std::printf("player run %s failed (%s)\n", run.name, player.c_str());
            return false;
        }
    bool ok = true;
    for (PlayerRun &run : runs) {
        double cpu = run.cpu - (&run == runs ? 0 : runs[0].cpu);
        double per = run.console_seconds > 0 ? cpu / run.console_seconds : 0;
        std::printf("%-10s %8.3f cpu s %8.2f console s %8.4f cpu s per console s\n", run.name, cpu,
                    run.console_seconds, per);
        if (!std::strncmp(run.name, "full", 4) && per > 0.05)
            ok = false;
    }
    for (int rate : {30, 60}) {
        PlayerRun &full_run = runs[rate == 30 ? 1 : 2], &empty = runs[rate == 30 ? 3 : 4];
        double frames_full = full_run.console_seconds * rate, frames_empty = empty.console_seconds * rate;
        double a = (empty.cpu - runs[0].cpu) / frames_empty, b = (full_run.cpu - runs[0].cpu) / frames_full;
        std::printf("at %d: empty cart's CPU per frame is %.4f of the full-budget cart's\n", rate, a / b);
    }
    return ok;
}

}  // namespace

int main()
{
    bool ok = true;
    // Text cart reading is measured here too, beside the undo push.
    ok = bench_undo_push() && ok;
    ok = bench_text_cart_read() && ok;
    ok = bench_png_cart_read() && ok;
    ok = bench_player_runs() && ok;
    return ok ? 0 : 1;
}
