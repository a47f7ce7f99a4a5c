// Random bytes through every text reader of the framework: the line reader,
// both string-table formats and config.txt. Run under AddressSanitizer, an
// overrun anywhere fails the test.
#include "framework/disk.h"
#include "framework/kesh.h"
#include "framework/stable.h"
#include "framework/vdisk.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Bytes that mean something to the readers, mixed with anything at all,
// in lines short and long.
std::string random_text(std::mt19937 &rng)
{
    static const char special[] = "\n\r\r\n\"{}/:  =,_aZ09\xFF";
    std::string text;
    size_t length = rng() % 4 == 0 ? rng() % 3000 : rng() % 200;
    while (text.size() < length) {
        uint32_t r = rng();
        if (r % 8 == 0)
            text.append(rng() % 40, (char)('a' + r % 26));
        else if (r % 3 == 0)
            text += (char)(r >> 8);
        else
            text += special[(r >> 8) % (sizeof special - 1)];
    }
    return text;
}

int ignore_line(const char *line)
{
    return line[0] == 0;
}

const int ROUNDS = 300;

TEST(ReaderFuzz, LineReaderAndStringTables)
{
    kesh_config_default();
    TempFolder tmp;
    std::mt19937 rng(20240601);
    for (int round = 0; round < ROUNDS; round++) {
        std::string text = random_text(rng);
        SCOPED_TRACE(round);

        int n = (int)(rng() % 42) - 1;
        std::vector<char> buffer(n > 0 ? (size_t)n : 1);
        KeshStream *s = kesh_fopen_memory(text.data(), (int)text.size());
        for (size_t calls = 0; kesh_fgets_sensitive(buffer.data(), n, s); calls++) {
            ASSERT_LT(std::strlen(buffer.data()), (size_t)n);
            if (n == 1)
                break;  // a one-byte buffer reads nothing
            ASSERT_LE(calls, text.size());
        }
        kesh_fclose(s);

        s = kesh_fopen_memory(text.data(), (int)text.size());
        kesh_destroy_stable(kesh_load_stable_from_file(s));
        kesh_fclose(s);

        ASSERT_TRUE(write_file(tmp / "t.nfo", text));
        KeshStable *t = kesh_load_stable_config((tmp / "t.nfo").c_str());
        ASSERT_NE(t, nullptr);
        for (int i = 0; i < t->key_count; i++)
            ASSERT_STRNE(kesh_sts(t, t->keys[i], cdict_entries(t, t->keys[i]) - 1), nullptr);
        kesh_destroy_stable(t);
    }
}

TEST(ReaderFuzz, ConfigFromTheVirtualDisk)
{
    TempFolder tmp;
    // In a child process: the virtual disk's config.txt stays for good.
    EXPECT_EXIT(
        {
            std::mt19937 rng(7031);
            kesh_set_load_config_func(ignore_line);
            KeshStream *v = kesh_fopen_vdisk("config.txt", "w");
            for (int round = 0; round < ROUNDS; round++) {
                std::string text = random_text(rng);
                if (round % 2)
                    text = "map_scancodes " + text + "\ndesktop_path" + text;
                kesh_fopen_vdisk("config.txt", "w");
                kesh_fwrite(text.data(), 1, (int)text.size(), v);
                kesh_config_default();
                std::strcpy(cconfig.home_path, tmp.path().c_str());
                kesh_config_load();
                cconfig0 = cconfig;
                kesh_config_save();
                const KeshConfig &c = cconfig;
                bool sane = c.config_read == 1 && c.sound_volume >= 0 && c.sound_volume <= 256 &&
                            c.mix_buffer_size >= 512 && c.mix_buffer_size <= 8192 &&
                            std::strlen(c.desktop_path) < sizeof c.desktop_path;
                for (int a = 0; a < 512; a++)
                    sane = sane && c.map_scancodes[a] >= 0 && c.map_scancodes[a] <= 511;
                // The per-user file just written would be read before the disk's.
                if (!sane || std::remove((tmp / "config.txt").c_str()) != 0)
                    std::exit(1);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
