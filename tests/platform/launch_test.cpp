// The desktop opener: the URL form and a fake xdg-open that records its
// arguments.
#include "framework/platform/fetch.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(LaunchHtml, UrlCommandEscapesEveryByteButTheKeptOnes)
{
    struct Case {
        const char *url;
        const char *command;
    } cases[] = {
        {"https://example.org/a?b=1&c_d-e.f", "xdg-open \"https://example.org/a?b=1&c_d-e.f\""},
        {"http://x/A B\"$(touch p)", "xdg-open \"http://x/A%20B%22%24%28touch%20p%29\""},
        {"http://x/\xff~", "xdg-open \"http://x/%ff%7e\""},
    };
    for (const Case &c : cases) {
        char out[1024];
        kesh_create_osx_launch_html_string(c.url, out, sizeof out);
        EXPECT_STREQ(out, c.command) << c.url;
    }
}

TEST(LaunchHtml, UrlCommandStopsFourBytesShortOfTheBuffer)
{
    std::string url = "http://" + std::string(2000, ' ');
    char out[1024];
    kesh_create_osx_launch_html_string(url.c_str(), out, sizeof out);
    std::string s = out;
    EXPECT_LE(s.size(), 1021u);
    EXPECT_EQ(s.back(), '"');
    EXPECT_EQ(s.rfind("%20\""), s.size() - 4);
}

// A fake opener first on PATH that writes its argument count and arguments,
// one a line, to a file.
class FakeOpener : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string script = "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > \"" +
                             (folder / "args.txt") + ".tmp\"\nmv \"" + (folder / "args.txt") + ".tmp\" \"" +
                             (folder / "args.txt") + "\"\n";
        ASSERT_TRUE(write_file(folder / "xdg-open", script));
        chmod((folder / "xdg-open").c_str(), 0755);
        const char *path = std::getenv("PATH");
        old_path = path ? path : "";
        setenv("PATH", (folder.path() + ":" + old_path).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", old_path.c_str(), 1); }

    // The recorded arguments once the fake has written them.
    std::string recorded()
    {
        for (int i = 0; i < 500; i++) {
            std::string s = read_file(folder / "args.txt");
            if (!s.empty()) return s;
            usleep(10000);
        }
        return "";
    }

    TempFolder folder;
    std::string old_path;
};

TEST_F(FakeOpener, FolderTextIsOneArgumentAndNeverRunByAShell)
{
    std::string work = folder / "work";
    mkdir(work.c_str(), 0755);
    std::string text = folder.path() + "/a \"b\" $(touch pwned) `touch pwned2`; touch pwned3 &";
    char cwd[1024];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(work.c_str()), 0);
    EXPECT_EQ(kesh_launch_html(text.c_str()), 0);
    std::string args = recorded();
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(args, "1\n" + text + "\n");
    for (const char *name : {"pwned", "pwned2", "pwned3"}) {
        struct stat st;
        EXPECT_NE(stat((work + "/" + name).c_str(), &st), 0) << name;
    }
    // The ended opener is reaped without waiting on a running one.
    for (int i = 0; i < 500 && kesh_reap_launched() > 0; i++) usleep(10000);
    EXPECT_EQ(kesh_reap_launched(), 0);
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(FakeOpener, UrlArgumentIsTheEscapedUrl)
{
    EXPECT_EQ(kesh_launch_html("https://example.org/a b"), 0);
    EXPECT_EQ(recorded(), "1\nhttps://example.org/a%20b\n");
    for (int i = 0; i < 500 && kesh_reap_launched() > 0; i++) usleep(10000);
}

TEST_F(FakeOpener, MissingOpenerReportsTheSpawnFailure)
{
    setenv("PATH", (folder / "empty").c_str(), 1);
    EXPECT_NE(kesh_launch_html("/tmp"), 0);
    EXPECT_EQ(kesh_reap_launched(), 0);
}

} // namespace
