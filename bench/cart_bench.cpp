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
//   player runs: the host CPU time per console second of an empty cart
//   under `voleta -x` at most 0.5 times, and of a cart at its full CPU
//   budget at most 2 times, the VM's own time for the full-budget work
//   (vmrun --budget 0 on the same code), at 30 and at 60 frames a second.
// Each case and its yardstick run in turn; the best of each counts.
// Usage: cart_bench [ROUNDS of the player runs, 3]; exits 1 when a target
// is missed.
#include "bench/child.h"
#include "bench/verdict.h"
#include "cart/png.h"
#include "cart/text.h"
#include "console/state.h"
#include "framework/mem.h"
#include "framework/platform/video.h"
#include "framework/undo.h"

#include <lodepng.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

BenchVerdicts verdicts;

// Prints one comparison with its verdict.
void report(const char *what, BenchBest best, const char *yardstick, double target)
{
    std::printf("%-18s %9.2f us   %-22s %9.2f us   ratio %5.2f (target <= %g) %s\n", what,
                best.ours * 1e6, yardstick, best.yardstick * 1e6, best.ratio(), target,
                verdicts.at_most(best.ratio(), target));
}

// Prints why a case could not be measured; the run fails.
void could_not(const char *why)
{
    std::printf("%s\n", why);
    verdicts.fail();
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

void bench_undo_push()
{
    std::vector<uint8_t> a(SNAPSHOT), b;
    for (int i = 0; i < SNAPSHOT; i++)
        a[i] = (uint8_t)("function _update() x += 1 end\n"[i % 30]);
    b = a;
    b[SNAPSHOT / 2] ^= 0x20;

    // Pushes alternate between the two snapshots, so each stores a patch;
    // the snapshots of a batch are made before it is timed. The yardstick
    // of a round: the best of many comparisons.
    KeshUndoStack *stack = kesh_create_undo_stack();
    stack->tail_length = 24;
    int stored = 0;
    std::vector<KeshStream *> ready(BATCH);
    auto push = [&] {
        for (int i = 0; i < BATCH; i++) {
            ready[i] = kesh_create_buffer(SNAPSHOT);
            cbuffer_add_data(ready[i], (i & 1 ? b : a).data(), SNAPSHOT);
        }
        double took = seconds(1, [&] {
            for (int i = 0; i < BATCH; i++)
                stored += kesh_push_undo_state(ready[i], stack, 0);
        });
        kesh_clear_undo_stack(stack);
        return took / BATCH;
    };
    auto compare = [&] {
        return best_seconds(170, [&] {
            int differ = count_differences(a.data(), b.data(), SNAPSHOT);
            escape(&differ);
        });
    };
    BenchBest best = bench_best_interleaved(12, push, compare);
    kesh_destroy_undo_stack(stack);
    if (stored != 12 * (BATCH - 1)) {
        std::printf("undo push: %d of %d pushes stored a patch\n", stored, 12 * (BATCH - 1));
        verdicts.fail();
        return;
    }
    report("undo push 64 KiB", best, "byte-by-byte compare", 3);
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

void bench_text_cart_read()
{
    std::string text = full_text_cart();
    bool loaded = true;
    BenchBest best = bench_best_seconds(
        200, 1,
        [&] {
            KeshStream *s = kesh_fopen_memory((void *)text.data(), (int)text.size());
            VoletaCart *cart = kesh_load_voleta_cart_from_file(s, 0);
            loaded = loaded && cart && cart->meta_count == 1;
            kesh_fclose(s);
            kesh_destroy_voleta_cart(cart);
        },
        [&] {
            int sum = split_and_decode(text);
            escape(&sum);
        });
    if (!loaded)
        return could_not("text cart: the bench cart did not load");
    std::printf("text cart of %zu bytes\n", text.size());
    report("text cart read", best, "getline + hex table", 5);
}

// ---- PNG cart read ----

// Reading a PNG cart of the full text cart (label included) by path against
// lodepng decoding the same file into RGBA alone.
void bench_png_cart_read()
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
        kesh_destroy_voleta_cart(cart);
        return could_not("png cart: the bench cart could not be written");
    }
    kesh_destroy_voleta_cart(cart);
    bool loaded = true;
    BenchBest best = bench_best_seconds(
        100, 1,
        [&] {
            VoletaCart *back = load_voleta_cart_png(path);
            loaded = loaded && back && back->label;
            kesh_destroy_voleta_cart(back);
        },
        [&] {
            unsigned char *rgba = nullptr;
            unsigned w = 0, h = 0;
            lodepng_decode32_file(&rgba, &w, &h, path);
            escape(rgba);
            std::free(rgba);
        });
    std::remove(path);
    if (!loaded)
        return could_not("png cart: the bench cart did not load");
    report("png cart read", best, "lodepng to RGBA", 1.5);
}

// ---- player runs ----
//
// The player runs carts of its own headless as children; each child's user
// + system CPU time is set against the console seconds the cart ran
// (frames / rate, printed by the cart as time() at its end), less the CPU
// time of a cart that stops at once (start-up and exit). The yardstick is
// the VM alone (vmrun --budget 0) doing the full-budget carts' work: the
// same code, its loop run as many times as the cart's ran, time() an
// ordinary function. Every round runs every program in turn; the least CPU
// time of each counts. The player runs with -gif_len 0: the recorder fills
// its ring of frames over the first seconds of a run (a cost the capture
// and start-up benchmarks see), which would count here as per-second cost
// of a ten-second run but not of the start-up cart's.

constexpr double CONSOLE_SECONDS = 10;

// The full-budget cart: spins until ten console seconds have passed,
// counting the passes of its loop as m thousands and c (a number holds
// less than 32768).
const char *FULL_LOOP =
    "local t,n,c,m={},0,0,0 local function f(a) return a+1 end "
    "while time()<10 do c+=1 if c==1000 then c=0 m+=1 end "
    "for i=1,100 do n=f(n)&0xff t[i&15]=(t[(i+1)&15] or 0)+n end end ";

struct PlayerRun {
    std::string name, code;
    double cpu = 1e30, console_seconds = 0;
    long passes = 0;  // the full carts' loop passes
};

// The figure after "word " in the output, 0 when absent.
double printed(const std::string &output, const char *word)
{
    size_t at = output.find(std::string(word) + " ");
    return at == std::string::npos ? 0 : std::atof(output.c_str() + at + std::strlen(word) + 1);
}

// One run of the player on the cart; false when it failed.
bool run_player(const std::string &player, const std::string &dir, PlayerRun &run)
{
    std::string cart = dir + "/" + run.name + ".lua";
    if (!write_text(cart, run.code))
        return false;
    ChildRun child =
        run_child({player, "-x", cart, "-home", dir, "-desktop", dir, "-gif_len", "0"});
    if (!child.ok)
        return false;
    run.cpu = std::min(run.cpu, child.cpu);
    run.console_seconds = printed(child.output, "time");
    size_t at = child.output.find("passes ");
    long thousands = 0, rest = 0;
    if (at != std::string::npos)
        std::sscanf(child.output.c_str() + at, "passes %ld %ld", &thousands, &rest);
    run.passes = thousands * 1000 + rest;
    return true;
}

// One run of vmrun --budget 0 on the full cart's loop for the passes the
// cart made; false when it failed.
bool run_vm(const std::string &dir, const PlayerRun &full, PlayerRun &run)
{
    std::string script = dir + "/" + run.name + ".lua";
    // time() is 0 for as many calls as the cart's loop made passes, counted
    // in thousands as the loop counts them.
    std::string m = std::to_string(full.passes / 1000), c = std::to_string(full.passes % 1000);
    std::string code = "local tk,tm=0,0 local function time() tk+=1 if tk==1000 then tk=0 tm+=1 end "
                       "if tm<" + m + " or tm==" + m + " and tk<=" + c + " then return 0 end return 10 end " +
                       FULL_LOOP + "print(m..' '..c)\n";
    if (!write_text(script, code))
        return false;
    ChildRun child = run_child({VMRUN_PATH, "--budget", "0", script});
    long thousands = -1, rest = -1;
    std::sscanf(child.output.c_str(), "%ld %ld", &thousands, &rest);
    if (!child.ok || thousands * 1000 + rest != full.passes)
        return false;
    run.cpu = std::min(run.cpu, child.cpu);
    run.console_seconds = full.console_seconds;
    return true;
}

void bench_player_runs(int rounds)
{
    std::string player = own_folder() + "../player/voleta";
    char folder[] = "/tmp/cart_bench_XXXXXX";
    if (!mkdtemp(folder))
        return could_not("player runs: no temporary folder");
    std::string full = std::string(FULL_LOOP) + "printh('passes '..m..' '..c) printh('time '..time())";
    std::string empty = "if time()>=10 then printh('time '..time()) stop() end end function _draw() end";
    PlayerRun runs[] = {
        {"startup", "printh('time 0')"},
        {"full_30", full},
        {"full_60", "_set_fps(60) " + full},
        {"empty_30", "function _update() " + empty},
        {"empty_60", "function _update60() " + empty},
        {"vm_30", ""},
        {"vm_60", ""},
    };
    for (int r = 0; r < rounds; r++)
        for (int i = 0; i < 7; i++) {
            bool ok = i < 5 ? run_player(player, folder, runs[i]) : run_vm(folder, runs[i - 4], runs[i]);
            if (!ok) {
                std::printf("run %s failed (%s)\n", runs[i].name.c_str(), player.c_str());
                return could_not("the player runs were not measured");
            }
        }
    for (PlayerRun &run : runs) {
        if (&run == runs) {
            std::printf("%-10s %8.4f cpu s\n", run.name.c_str(), run.cpu);
            continue;
        }
        double cpu = run.cpu - (run.name[0] == 'v' ? 0 : runs[0].cpu);
        run.cpu = cpu / std::max(run.console_seconds, 0.001);
        std::printf("%-10s %8.4f cpu s per console s\n", run.name.c_str(), run.cpu);
    }
    for (int rate : {30, 60}) {
        const PlayerRun &full_run = runs[rate == 30 ? 1 : 2], &empty_run = runs[rate == 30 ? 3 : 4],
                        &vm = runs[rate == 30 ? 5 : 6];
        double a = empty_run.cpu / vm.cpu, b = full_run.cpu / vm.cpu;
        std::printf("at %d fps, against the VM's own time for the full-budget work: empty cart %.3f "
                    "(target <= 0.5) %s, full-budget cart %.3f (target <= 2) %s\n",
                    rate, a, verdicts.at_most(a, 0.5), b, verdicts.at_most(b, 2));
    }
}

}  // namespace

int main(int argc, char **argv)
{
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    bench_undo_push();
    bench_text_cart_read();
    bench_png_cart_read();
    bench_player_runs(rounds);
    return verdicts.status();
}
