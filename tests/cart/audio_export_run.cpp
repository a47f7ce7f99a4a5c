// Audio export in the test process: the WAV header against its table, the
// offline render's length and samples against the harness, pattern mode,
// the recording written as a WAV file, and the failures.
#include "audio/audio.h"
#include "audio/control.h"
#include "audio/mixer.h"
#include "audio/offline.h"
#include "audio/recording.h"
#include "cart/audio_export.h"
#include "console/state.h"
#include "editors/state.h"
#include "framework/disk.h"
#include "framework/kesh.h"
#include "framework/mem.h"
#include "record/disk.h"
#include "tests/audio/audio_fixture.h"
#include "tests/audio/cart_fixture.h"
#include "tests/support/printed.h"
#include "tests/support/temp_folder.h"

#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace {

uint32_t u32(const std::string &b, int at)
{
    return (uint8_t)b[at] | (uint8_t)b[at + 1] << 8 | (uint8_t)b[at + 2] << 16 |
           (uint32_t)(uint8_t)b[at + 3] << 24;
}

int u16(const std::string &b, int at)
{
    return (uint8_t)b[at] | (uint8_t)b[at + 1] << 8;
}

// The header of the table, field by field, for data_size bytes.
void expect_header(const std::string &b, uint32_t data_size)
{
    ASSERT_GE(b.size(), 44u);
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    EXPECT_EQ(u32(b, 4), data_size + 36);
    EXPECT_EQ(b.substr(8, 4), "WAVE");
    EXPECT_EQ(b.substr(12, 4), "fmt ");
    EXPECT_EQ(u32(b, 16), 16u);
    EXPECT_EQ(u16(b, 20), 1);  // PCM
    EXPECT_EQ(u16(b, 22), 1);  // one channel
    EXPECT_EQ(u32(b, 24), 22050u);
    EXPECT_EQ(u32(b, 28), 44100u);
    EXPECT_EQ(u16(b, 32), 2);
    EXPECT_EQ(u16(b, 34), 16);
    EXPECT_EQ(b.substr(36, 4), "data");
    EXPECT_EQ(u32(b, 40), data_size);
}

class Export : public AudioTest {
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        cart = empty_cart();
        // sfx 0: speed 0 with a note; 1: speed 16; 2: speed 3, square; the
        // others empty at speed 16.
        cart->sfx[0] = make_sfx(0, 0, {{33, 0, 5, 0}});
        cart->sfx[1] = make_sfx(16, 0, {{24, 1, 7, 0}, {36, 2, 6, 0}});
        cart->sfx[2] = make_sfx(3, 0, {{40, 3, 5, 0}, {41, 3, 5, 0}});
        saved_cart = pitem[0].cart;
        pitem[0].cart = cart.get();
        pstate.headless_run = 1;
        peditor.editor_words.current_sfx = 0;
        // Captures for the desktop stay in the test's folder.
        std::snprintf(cconfig.desktop_path, sizeof cconfig.desktop_path, "%s",
                      dir.path().c_str());
    }
    void TearDown() override
    {
        pitem[0].cart = saved_cart;
        pstate.headless_run = 0;
        cconfig.desktop_path[0] = 0;
        kesh_audio_end();
        // The engine keeps its buffer for the process; a test frees it.
        kesh_destroy_buffer(kesh_audio_buffer);
        kesh_audio_buffer = nullptr;
        AudioTest::TearDown();
    }
    CartPtr cart;
    VoletaCart *saved_cart = nullptr;
    TempFolder dir;
};

TEST(WavHeader, FieldByField)
{
    fill_wav_header(187392);
    expect_header(std::string((const char *)wav_header, 44), 187392);
    fill_wav_header(0);
    expect_header(std::string((const char *)wav_header, 44), 0);
}

TEST_F(Export, TheRenderLastsThirtyTwoNotesAtTheSpeed)
{
    struct Case {
        int sfx, bytes;
    } cases[] = {{0, 11712}, {1, 187392}, {2, 35136}, {63, 187392}};
    for (const Case &c : cases) {
        KeshStream *s = kesh_create_buffer(16);
        std::string out = printed_by([&] { export_raw(s, c.sfx, -1); });
        EXPECT_EQ(s->size, c.bytes) << c.sfx;
        EXPECT_EQ(out, "sfx " + std::to_string(c.sfx) + " :: ticks " +
                           std::to_string(c.bytes / 366) + "\n");
        kesh_destroy_buffer(s);
    }
    // The hold is as it was, and nothing plays afterwards.
    EXPECT_EQ(kesh_state.audio_hold, 0);
    EXPECT_EQ(kesh_any_sound_is_playing(), 0);
}

TEST_F(Export, TheRenderIsTheMixersOwnOutput)
{
    // The same sfx from a fresh mixer through the offline harness, whose
    // first block is the unread tick of silence that the reset leaves: the
    // file starts at the sfx's first tick, without it.
    kesh_offline_reset(1);
    KeshStream *s = kesh_create_buffer(16);
    printed_by([&] { export_raw(s, 2, -1); });
    kesh_offline_reset(1);
    kesh_play_sfx(&cart->sfx[2], cart.get());
    std::vector<int16_t> want = render(183 + 32 * 3 * 183);
    want.erase(want.begin(), want.begin() + 183);
    ASSERT_EQ(s->size, (int)want.size() * 2);
    EXPECT_EQ(std::memcmp(s->data, want.data(), (size_t)s->size), 0);
    bool audible = false;
    for (int16_t v : want)
        audible |= v != 0;
    EXPECT_TRUE(audible);
    kesh_destroy_buffer(s);
}

TEST_F(Export, AWavFileHoldsTheHeaderAndTheSamples)
{
    const std::string path = dir / "one.wav";
    KeshStream *s = kesh_create_buffer(16);
    kesh_offline_reset(1);
    printed_by([&] { export_raw(s, 1, -1); });
    kesh_offline_reset(1);
    std::string out = printed_by([&] { EXPECT_EQ(export_wav(path.c_str(), 1, -1), 0); });
    EXPECT_EQ(out, "sfx 1 :: ticks 512\n");
    std::string b = read_file(path);
    ASSERT_EQ(b.size(), 187436u);
    expect_header(b, 187392);
    EXPECT_EQ(std::memcmp(b.data() + 44, s->data, 187392), 0);
    kesh_destroy_buffer(s);
}

TEST_F(Export, PatternModeEndsAfterTheBlockWhereTheMusicStops)
{
    // Pattern 0: sfx 2 (speed 3) on the first channel, stop flag: the song
    // lasts 96 ticks and ends; the render stops at the first block after
    // which nothing plays.
    cart->music[0][0] = 2;
    cart->music[0][1] = cart->music[0][2] = cart->music[0][3] = 64;
    cart->pattern_flags[0] = 4;  // stop
    KeshStream *s = kesh_create_buffer(16);
    std::string out = printed_by([&] { export_raw(s, -1, 0); });
    EXPECT_EQ(out, "pattern 0\n");
    EXPECT_GE(s->size, 366);
    EXPECT_EQ(s->size % 366, 0);
    EXPECT_LE(s->size, 366 * 100);
    EXPECT_GE(s->size, 366 * 96);
    kesh_destroy_buffer(s);

    // A pattern that loops to itself plays on: 32768 blocks.
    cart->pattern_flags[0] = 2;  // loop back: to itself
    s = kesh_create_buffer(16);
    printed_by([&] { export_raw(s, -1, 0); });
    EXPECT_EQ(s->size, 366 * 32768);
    kesh_destroy_buffer(s);

    // A pattern with nothing in it: one block all the same.
    s = kesh_create_buffer(16);
    printed_by([&] { export_raw(s, -1, 9); });
    EXPECT_EQ(s->size, 366);
    kesh_destroy_buffer(s);
}

TEST_F(Export, TheRecordingIsWrittenAsItWasMixed)
{
    const std::string path = dir / "rec.wav";
    VoletaSfx sfx = make_sfx(8, 0, {{30, 1, 5, 0}});
    play(&sfx, 0);
    kesh_audio_rec();
    std::vector<int16_t> mixed(600);
    kesh_mixer_callback_0(nullptr, (uint8_t *)mixed.data(), 1200);
    EXPECT_EQ(export_wav(path.c_str(), -2, -1), 0);
    std::string b = read_file(path);
    ASSERT_EQ(b.size(), 44u + 1200);
    expect_header(b, 1200);
    EXPECT_EQ(std::memcmp(b.data() + 44, mixed.data(), 1200), 0);
    // Ended: a second call finds no recording and writes nothing.
    std::filesystem::remove(path);
    std::string out = printed_by([&] { EXPECT_EQ(export_wav(path.c_str(), -2, -1), 1); });
    EXPECT_EQ(out, "no recording in progress\n");
    EXPECT_FALSE(std::filesystem::exists(path));
    out = printed_by([&] { EXPECT_EQ(save_stream_wav(0), 1); });
    EXPECT_EQ(out, "no recording in progress\n");
    // The engine keeps its buffer for the next recording.
    EXPECT_NE(kesh_audio_buffer, nullptr);
}

TEST_F(Export, NamesPatterns)
{
    struct Case {
        const char *name;
        std::vector<std::string> files;
        const char *last_line;
    } cases[] = {
        {"sfx_%d.wav", {"sfx_0.wav", "sfx_63.wav"}, "wrote 64 files"},
        {"SONG.WAV", {"SONG.WAV"}, "wrote 1 file "},
        {"a%d%d.wav", {"a%d%d.wav"}, "wrote 1 file "},
        {"a%s.wav", {"a%s.wav"}, "wrote 1 file "},
        {"a%d%%.wav", {"a%d%%.wav"}, "wrote 1 file "},
        {"x.raw", {"x.raw"}, "wrote 1 file "},
        {"x.raw.wav", {"x.raw.wav"}, "wrote 1 file "},
        {"x.txt", {}, "wrote 1 file "},  // neither: nothing written, one index done
    };
    for (const Case &c : cases) {
        TempFolder here;
        const std::string pattern = here / c.name;
        std::string out = printed_by([&] { EXPECT_EQ(export_sfx(pattern.c_str(), -1), 0); });
        EXPECT_EQ(out.substr(out.rfind('\n', out.size() - 2) + 1), std::string(c.last_line) + "\n")
            << c.name;
        for (const std::string &f : c.files)
            EXPECT_TRUE(std::filesystem::exists(here / f)) << c.name << ": " << f;
        size_t n = 0;
        for (auto &e : std::filesystem::directory_iterator(here.path())) {
            (void)e;
            n++;
        }
        EXPECT_EQ(n, c.name == std::string("sfx_%d.wav") ? 64u : c.files.size()) << c.name;
    }
    // Raw: the bare samples; "x.raw.wav": the WAV file.
    TempFolder here;
    printed_by([&] { export_sfx((here / "x.raw").c_str(), -1); });
    printed_by([&] { export_sfx((here / "x.raw.wav").c_str(), -1); });
    EXPECT_EQ(read_file(here / "x.raw").size(), 11712u);
    std::string both = read_file(here / "x.raw.wav");
    EXPECT_EQ(both.size(), 11756u);
    expect_header(both, 11712);
    EXPECT_TRUE(is_integer_format_string("a%d"));
    EXPECT_FALSE(is_integer_format_string(""));
    EXPECT_FALSE(is_integer_format_string("a%x"));
    EXPECT_FALSE(is_integer_format_string("%d%d"));
    EXPECT_FALSE(is_integer_format_string("a%"));
}

TEST_F(Export, DoExportWritesIntoTheGamesOutputFolder)
{
    char saved[sizeof cconfig.home_path];
    std::memcpy(saved, cconfig.home_path, sizeof saved);
    std::snprintf(cconfig.home_path, sizeof cconfig.home_path, "%s/", dir.path().c_str());
    struct Case {
        const char *name;
        int result;
        const char *printed;
    } cases[] = {
        {"", 1, "export is unavailable\n"},
        {"x.txt", 1, "export is unavailable\n"},
        {"../x.wav", 1, "could not open file\n"},
        {"/x.wav", 1, "could not open file\n"},
        {"one.WAV", 0, "sfx 0 :: ticks 32\nwrote 1 file \n"},
    };
    for (const Case &c : cases) {
        std::string out = printed_by([&] { EXPECT_EQ(do_export(c.name), c.result) << c.name; });
        EXPECT_EQ(out, c.printed) << c.name;
    }
    std::vector<std::string> written;
    for (auto &e : std::filesystem::recursive_directory_iterator(dir / "appdata"))
        if (e.is_regular_file())
            written.push_back(e.path().filename().string());
    EXPECT_EQ(written, std::vector<std::string>{"one.WAV"});
    std::memcpy(cconfig.home_path, saved, sizeof saved);
}

TEST_F(Export, AFailedFileEndsTheRunAndKeepsTheFilesWritten)
{
    // sfx_3.wav is a folder: the fourth file cannot be put in place.
    std::filesystem::create_directory(dir / "sfx_3.wav");
    const std::string pattern = dir / "sfx_%d.wav";
    std::string out = printed_by([&] { EXPECT_EQ(export_sfx(pattern.c_str(), -1), 1); });
    EXPECT_NE(out.find("could not open file\n"), std::string::npos);
    EXPECT_EQ(out.find("wrote"), std::string::npos);
    EXPECT_EQ(read_file(dir / "sfx_0.wav").size(), 44u + 11712);
    EXPECT_EQ(read_file(dir / "sfx_1.wav").size(), 44u + 187392);
    EXPECT_EQ(read_file(dir / "sfx_2.wav").size(), 44u + 35136);
    EXPECT_FALSE(std::filesystem::exists(dir / "sfx_4.wav"));
    // A missing folder: the raw file cannot be opened either.
    const std::string missing = dir / "none/x.raw";
    out = printed_by([&] { EXPECT_EQ(export_sfx(missing.c_str(), -1), 1); });
    EXPECT_EQ(out, "could not open file\n");
    out = printed_by([&] { EXPECT_EQ(export_wav((dir / "none/x.wav").c_str(), 0, -1), 1); });
    EXPECT_EQ(out, "sfx 0 :: ticks 32\ncould not open file\n");
}

}  // namespace
