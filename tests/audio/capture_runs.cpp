// The player end to end: -export's files and lines, WAV captures of a
// headless run beside its screenshot and GIF, and a live recording under
// SDL's dummy drivers holding the PCM stream and an sfx.
#include "audio/control.h"
#include "audio/mixer.h"
#include "audio/offline.h"
#include "tests/audio/audio_fixture.h"
#include "tests/audio/cart_fixture.h"
#include "tests/support/command.h"
#include "tests/support/temp_folder.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string runs = AUDIO_RUNS;

// The player under SDL's dummy drivers, ended after 60 seconds at most.
std::string player(const std::string &options)
{
    return "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 " +
           program_words(VOLETA_PLAYER) + " " + options + " 2>/dev/null";
}

// Runs a cart of runs/ with the mode option (-x, -run), home as the
// per-user folder and home/desktop (created) as the desktop folder.
CommandRun run_cart(const std::string &mode, const std::string &cart, const TempFolder &home)
{
    fs::create_directory(home / "desktop");
    return run_command(player(mode + " '" + runs + "/" + cart + "' -home '" + home.path() +
                              "' -desktop '" + (home / "desktop") + "'"));
}

uint32_t u32(const std::string &b, size_t at)
{
    return (uint8_t)b[at] | (uint8_t)b[at + 1] << 8 | (uint8_t)b[at + 2] << 16 |
           (uint32_t)(uint8_t)b[at + 3] << 24;
}

std::vector<int16_t> samples(const std::string &wav)
{
    std::vector<int16_t> s((wav.size() - 44) / 2);
    std::memcpy(s.data(), wav.data() + 44, s.size() * 2);
    return s;
}

// The fixed part of the header (the table's constant fields) and its two
// sizes: RIFF = data + 36, data = the bytes after the header.
void expect_wav(const std::string &wav, uint32_t data_size)
{
    static const unsigned char fixed[36] = {'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                                            1,   0,   1,   0,   0x22, 0x56, 0, 0, 0x44, 0xAC, 0, 0,
                                            2,   0,   16,  0,   'd', 'a', 't', 'a'};
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(std::memcmp(wav.data() + 8, fixed, 32), 0);
    EXPECT_EQ(u32(wav, 40), data_size);
    EXPECT_EQ(u32(wav, 4), data_size + 36);
    EXPECT_EQ(wav.size(), 44u + data_size);
}

// The one folder under H/appdata where -export writes.
std::string output_folder(const std::string &home)
{
    for (auto &e : fs::directory_iterator(home + "/appdata"))
        if (e.is_directory())
            return e.path().string();
    return "";
}

TEST(ExportRun, SixtyFourFilesOfTheirSpeedsLengths)
{
    TempFolder home;
    CommandRun r = run_command(player("-export 'sfx_%d.wav' '" + runs + "/export_sfx.vt' -home '" +
                                      home.path() + "'"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.substr(0, 18), "sfx 0 :: ticks 32\n");
    EXPECT_NE(r.output.find("sfx 1 :: ticks 512\nsfx 2 :: ticks 32\n"), std::string::npos);
    EXPECT_EQ(r.output.substr(r.output.size() - 15), "wrote 64 files\n");
    const std::string out = output_folder(home.path());
    for (int i = 0; i < 64; i++) {
        const std::string wav = read_file(out + "/sfx_" + std::to_string(i) + ".wav");
        const uint32_t size = 366 * 32 * (i == 1 ? 16 : 1);
        expect_wav(wav, size);
        // Each sound effect with notes is audible although no device was
        // opened; each empty one is silent, without the tail of sfx 1,
        // whose notes sound to its last.
        std::vector<int16_t> s = samples(wav);
        EXPECT_EQ(std::any_of(s.begin(), s.end(), [](int16_t v) { return v != 0; }), i < 2) << i;
    }
    size_t n = 0;
    for (auto &e : fs::directory_iterator(out)) {
        (void)e;
        n++;
    }
    EXPECT_EQ(n, 64u);
    std::string log = read_file(home / "log.txt");
    EXPECT_EQ(log.find("SDL_OpenAudio"), std::string::npos);
}

// The player's -export of name for cart (of runs/), home as the per-user
// folder.
CommandRun export_cart(const std::string &name, const std::string &cart, const TempFolder &home)
{
    return run_command(player("-export '" + name + "' '" + runs + "/" + cart + "' -home '" +
                              home.path() + "'"));
}

TEST(ExportRun, EachSoundEffectIsWholeFromItsFirstSample)
{
    // One triangle note 31 (pitch 33, volume 7) in silent sfx of speeds 1
    // and 4: the note starts at tick 31 x speed, which begins at sample
    // 31 x speed x 183, and sounds to the end of the file.
    TempFolder home;
    CommandRun r = export_cart("late_%d.wav", "export_late_note.vt", home);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string out = output_folder(home.path());
    for (int speed : {1, 4}) {
        const std::vector<int16_t> s =
            samples(read_file(out + "/late_" + std::to_string(speed == 1 ? 0 : 1) + ".wav"));
        ASSERT_EQ(s.size(), 32u * speed * 183) << speed;
        const size_t note = 31u * speed * 183;
        const auto first = std::find_if(s.begin(), s.end(), [](int16_t v) { return v != 0; });
        ASSERT_NE(first, s.end()) << speed;
        // The crossfade from silence weighs the tick's sample 0 by 0 / 64;
        // sample 1: c 1307, tri -11307 and -5653, 2688 * -16960 / 3072 =
        // -14840, * 1 / 64.
        EXPECT_EQ(first - s.begin(), (long)note + 1) << speed;
        EXPECT_EQ(*first, -231) << speed;
        // Every tick of the note sounds, the last one in the file's last tick.
        for (int t = 0; t < speed; t++) {
            const auto tick = s.begin() + (long)(note + 183u * t);
            EXPECT_TRUE(std::any_of(tick + 1, tick + 183, [](int16_t v) { return v != 0; }))
                << "speed " << speed << ", tick " << t;
        }
        EXPECT_NE(s.back(), 0) << speed;
    }
    // The files after it hold none of its tail: sfx 2 follows sfx 1, whose
    // note sounds to its last sample.
    const std::vector<int16_t> after = samples(read_file(out + "/late_2.wav"));
    EXPECT_EQ(after.size(), 32u * 16 * 183);
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](int16_t v) { return v == 0; }));
    // sfx 1 rendered second (after sfx 0's note) is the same sfx rendered
    // first (a cart holding it as sfx 0, which a single-file export renders).
    TempFolder alone;
    r = export_cart("alone.wav", "export_late_note_alone.vt", alone);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(samples(read_file(out + "/late_1.wav")),
              samples(read_file(output_folder(alone.path()) + "/alone.wav")));
}

TEST(ExportRun, ANoiseEffectGoesOnWithTheNumbersDrawnBeforeIt)
{
    // sfx 0 and 1 are the same noise effect: the run's one generator has
    // moved on when the second file renders, so its noise is other noise.
    TempFolder home;
    CommandRun r = export_cart("noise_%d.wav", "export_noise_twice.vt", home);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string out = output_folder(home.path());
    const std::vector<int16_t> first = samples(read_file(out + "/noise_0.wav"));
    ASSERT_EQ(first.size(), 32u * 183);
    EXPECT_TRUE(std::any_of(first.begin(), first.end(), [](int16_t v) { return v != 0; }));
    const std::vector<int16_t> second = samples(read_file(out + "/noise_1.wav"));
    ASSERT_EQ(second.size(), first.size());
    EXPECT_NE(second, first);
    // The same effect exported alone (a single file renders sfx 0) starts
    // from the start-up seed as the first file did.
    TempFolder alone;
    r = export_cart("alone.wav", "export_noise_twice.vt", alone);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(samples(read_file(output_folder(alone.path()) + "/alone.wav")), first);
}

// A text cart of 64 random sound effects: random filter bits, speeds 1-6,
// loops, and notes of every pitch, waveform (custom instruments among
// them), volume and effect; note 0 of sfx n has waveform n % 8, so every
// waveform sounds, noise in eight of them.
std::string random_sfx_cart(uint32_t seed)
{
    std::mt19937 random(seed);
    auto pick = [&random](int n) { return (int)(random() % (uint32_t)n); };
    std::string text = "voleta cartridge // https://voleta.example\nversion 42\n__lua__\n__sfx__\n";
    // The numbers are drawn one statement at a time: the order in which a
    // call's arguments are evaluated differs between compilers and targets.
    char hex[16];
    for (int n = 0; n < 64; n++) {
        const int filters = pick(256) & 0xFE, speed = 1 + pick(6), loop_start = pick(32);
        const int loop_end = pick(32);
        std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", filters, speed, loop_start, loop_end);
        text += hex;
        for (int i = 0; i < 32; i++) {
            const int pitch = pick(64);
            const int waveform = i == 0 ? n % 8 : pick(16);
            const int volume = 1 + pick(7);
            const int effect = pick(8);
            std::snprintf(hex, sizeof hex, "%02x%x%x%x", pitch, waveform, volume, effect);
            text += hex;
        }
        text += "\n";
    }
    return text;
}

// The mixer of this process, set as the player sets it.
class ExportSequence : public AudioTest {};

TEST_F(ExportSequence, SixtyFourRandomEffectsAreTheMixersOwnRenderInOrder)
{
    TempFolder home;
    const std::string cart_path = home / "random.vt";
    ASSERT_TRUE(write_file(cart_path, random_sfx_cart(67)));
    CommandRun r = run_command(player("-export 'r%d.wav' '" + cart_path + "' -home '" +
                                      home.path() + "'"));
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string out = output_folder(home.path());
    std::vector<std::vector<int16_t>> exported(64);
    for (int n = 0; n < 64; n++)
        exported[n] = samples(read_file(out + "/r" + std::to_string(n) + ".wav"));

    // This process renders the same 64 effects one after the other, each
    // from a reset mixer, all drawing on the one generator seeded as at
    // start-up.
    CartPtr cart = load_test_cart_file(cart_path);
    auto render_sfx = [&cart](int n) {
        kesh_stop_all_sounds();
        kesh_lock_audio();
        kesh_reset_mixer_at_tick_start();
        kesh_unlock_audio();
        EXPECT_GE(kesh_play_sfx(&cart->sfx[n], cart.get()), 0) << n;
        std::vector<int16_t> s = render(32 * std::max(1, cart->sfx[n].speed) * 183);
        kesh_stop_all_sounds();
        return s;
    };
    kesh_offline_reset(0);
    for (int n = 0; n < 64; n++) {
        const std::vector<int16_t> expected = render_sfx(n);
        ASSERT_EQ(exported[n].size(), expected.size()) << n;
        const auto at = std::mismatch(exported[n].begin(), exported[n].end(), expected.begin());
        EXPECT_EQ(at.first, exported[n].end())
            << "sfx " << n << " differs from sample " << (at.first - exported[n].begin());
    }
    // A noise effect late in the run, rendered alone from the start-up
    // seed, is other noise than the export's.
    kesh_offline_reset(0);
    EXPECT_NE(render_sfx(62), exported[62]);
}

TEST(ExportRun, NamesAndTheirLines)
{
    struct Case {
        const char *name;
        int files, status;
        const char *last_line;
    } cases[] = {
        {"SONG.WAV", 1, 0, "wrote 1 file \n"},   {"a%d%d.wav", 1, 0, "wrote 1 file \n"},
        {"a%s.wav", 1, 0, "wrote 1 file \n"},    {"a%d%%.wav", 1, 0, "wrote 1 file \n"},
        {"x.raw", 1, 0, "wrote 1 file \n"},      {"x.raw.wav", 1, 0, "wrote 1 file \n"},
        {"x.txt", 0, 1, "export is unavailable\n"}, {"../up.wav", 0, 1, "could not open file\n"},
    };
    for (const Case &c : cases) {
        TempFolder home;
        CommandRun r = run_command(player("-export '" + std::string(c.name) + "' '" + runs +
                                          "/export_sfx.vt' -home '" + home.path() + "'"));
        EXPECT_EQ(r.status, c.status) << c.name;
        ASSERT_GE(r.output.size(), std::strlen(c.last_line)) << c.name;
        EXPECT_EQ(r.output.substr(r.output.size() - std::strlen(c.last_line)), c.last_line)
            << c.name;
        std::vector<std::string> names;
        if (fs::exists(home / "appdata"))
            for (auto &e : fs::recursive_directory_iterator(home / "appdata"))
                if (e.is_regular_file())
                    names.push_back(e.path().filename().string());
        ASSERT_EQ((int)names.size(), c.files) << c.name;
        if (c.files) {
            EXPECT_EQ(names[0], c.name);
            const std::string b = read_file(output_folder(home.path()) + "/" + c.name);
            if (std::string(c.name) == "x.raw")
                EXPECT_EQ(b.size(), 11712u);  // the bare samples
            else
                expect_wav(b, 11712);
        }
    }
    EXPECT_FALSE(fs::exists("up.wav"));
}

// The frames of a GIF file read back with giflib; -1 when it does not read.
int gif_frames(const std::string &path, int *width)
{
    int error = 0;
    GifFileType *gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif)
        return -1;
    int frames = DGifSlurp(gif) == GIF_OK ? gif->ImageCount : -1;
    *width = gif->SWidth;
    DGifCloseFile(gif, &error);
    return frames;
}

TEST(CaptureRun, AHeadlessRunWritesItsCapturesAndEmptyRecordings)
{
    TempFolder home;
    const std::string desktop = home / "desktop";
    CommandRun r = run_cart("-x", "capture_rec.lua", home);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("\nno recording in progress\ndone\n"), std::string::npos) << r.output;
    std::set<std::string> names;
    for (auto &e : fs::directory_iterator(desktop))
        names.insert(e.path().filename().string());
    ASSERT_EQ(names.size(), 4u);
    std::string base;
    for (const std::string &n : names)
        if (n.size() > 6 && n.substr(n.size() - 6) == "_0.png")
            base = n.substr(0, n.size() - 6);
    ASSERT_FALSE(base.empty());
    EXPECT_EQ(names, (std::set<std::string>{base + "_0.png", base + "_0.gif", base + "_0.wav",
                                            "take.wav"}));
    int width = 0;
    EXPECT_GE(gif_frames(desktop + "/" + base + "_0.gif", &width), 1);
    EXPECT_GE(width, 128);
    // No device under -x: nothing is recorded.
    expect_wav(read_file(desktop + "/" + base + "_0.wav"), 0);
    expect_wav(read_file(desktop + "/take.wav"), 0);
}

TEST(RecordingRun, ALiveRecordingHoldsThePcmStreamAndTheSfx)
{
    TempFolder home;
    const std::string desktop = home / "desktop";
    CommandRun r = run_cart("-run", "pcm_live.vt", home);
    EXPECT_EQ(r.status, 0) << r.output;
    std::string wav;
    for (auto &e : fs::directory_iterator(desktop))
        if (e.path().extension() == ".wav")
            wav = read_file(e.path().string());
    ASSERT_GE(wav.size(), 44u);
    const uint32_t data = u32(wav, 40);
    expect_wav(wav, data);
    EXPECT_GT(data, 0u);
    EXPECT_EQ(data % 2, 0u);
    std::vector<int16_t> s = samples(wav);
    // Byte 255 in hold mode at volume 256: four samples of 127 * 256.
    const std::vector<int16_t> four(4, 32512);
    EXPECT_NE(std::search(s.begin(), s.end(), four.begin(), four.end()), s.end());
    // And the sfx: samples that are neither silence nor the PCM byte.
    EXPECT_GT(std::count_if(s.begin(), s.end(), [](int16_t v) { return v != 0 && v != 32512; }),
              100);
}

}  // namespace
