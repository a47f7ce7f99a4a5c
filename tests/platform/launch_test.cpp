// The desktop opener: the URL form and a fake xdg-open that records its
// arguments.
#include "framework/platform/fetch.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Expected escapes: letters, digits and : / ? = & _ - . pass unchanged. Space, double quote, $, (,
// ), ~ and the high byte in the third case become % plus two lower-case hex digits, so the URL
// never carries a double quote or a $ into the quoted command.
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

// Two thousand spaces escape to 6000 characters, far past the 1024-byte buffer. The cut ends on a
// whole %20 followed by the closing quote.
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
// one a line, to a file. Folders it is given exist: only folders are opened.
class FakeOpener : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The arguments go to a .tmp file that is then renamed, so recorded() never reads a file
        // that is only partly written.
        std::string script = "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > \"" +
                             (folder / "args.txt") + ".tmp\"\nmv \"" + (folder / "args.txt") + ".tmp\" \"" +
                             (folder / "args.txt") + "\"\n";
        ASSERT_TRUE(write_file(folder / "xdg-open", script));
        // The executable bits let the PATH lookup run the script.
        chmod((folder / "xdg-open").c_str(), 0755);
        const char *path = std::getenv("PATH");
        old_path = path ? path : "";
        // Prepended so that this fake is found before any other xdg-open on PATH.
        setenv("PATH", (folder.path() + ":" + old_path).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", old_path.c_str(), 1); }

    // The recorded arguments once the fake has written them.
    std::string recorded()
    {
        // Polls every 10 ms for up to 6000 rounds, a minute, since the opener runs in its own
        // process; an empty string means it never wrote.
        for (int i = 0; i < 6000; i++) {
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
    // The current folder is set to work, so any file the shell text would make lands there and is
    // looked for afterwards.
    std::string work = folder / "work";
    mkdir(work.c_str(), 0755);
    // A folder name carrying double quotes, $(...), backticks, ; and &.
    std::string text = folder.path() + "/a \"b\" $(touch pwned) `touch pwned2`; touch pwned3 &";
    mkdir(text.c_str(), 0755);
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
    for (int i = 0; i < 6000 && kesh_reap_launched() > 0; i++) usleep(10000);
    // After the loop nothing is left to reap, and waitpid failing with ECHILD shows that no child
    // of this process remains.
    EXPECT_EQ(kesh_reap_launched(), 0);
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(FakeOpener, UrlArgumentIsTheEscapedUrl)
{
    EXPECT_EQ(kesh_launch_html("https://example.org/a b"), 0);
    // A URL argument is passed in escaped form, with the space as %20, not as typed.
    EXPECT_EQ(recorded(), "1\nhttps://example.org/a%20b\n");
    // Reaped here so that the next test does not inherit the child.
    for (int i = 0; i < 6000 && kesh_reap_launched() > 0; i++) usleep(10000);
}

TEST_F(FakeOpener, MissingOpenerReportsTheSpawnFailure)
{
    // PATH names only a folder this fixture never makes, so no opener can be found.
    setenv("PATH", (folder / "empty").c_str(), 1);
    EXPECT_NE(kesh_launch_html("/tmp"), 0);
    // A failed start leaves nothing to reap.
    EXPECT_EQ(kesh_reap_launched(), 0);
}

// The cut of the command text: whole escapes only, at most size - 4
// characters, the closing quote while the escaped URL is under 1022.
TEST(LaunchHtml, UrlCommandCutAndClosingQuote)
{
    const std::string a1003 = "http://" + std::string(1003, 'a');  // 1010 escaped: just fits
    // cut is the return value, 1 when the URL was shortened. With size 1024 the fitting command is
    // 10 + 1010 + 1 = 1021 characters and reports 0; one more byte reports 1 and gives the same
    // command. With 16 bytes only "ht" fits before the quote, and with 8 the result is empty.
    struct Case {
        const char *name;
        std::string url;
        size_t size;
        std::string command;
        int cut;
    } cases[] = {
        {"fits exactly", a1003, 1024, "xdg-open \"" + a1003 + "\"", 0},
        {"one byte over", a1003 + "b", 1024, "xdg-open \"" + a1003 + "\"", 1},
        {"an escape is never split", a1003.substr(0, 1008) + " ", 1024,
         "xdg-open \"" + a1003.substr(0, 1008) + "\"", 1},
        {"the quote left off at 1022", "http://" + std::string(1015, 'a'), 2048,
         "xdg-open \"http://" + std::string(1015, 'a'), 0},
        {"the quote kept at 1021", "http://" + std::string(1014, 'a'), 2048,
         "xdg-open \"http://" + std::string(1014, 'a') + "\"", 0},
        {"a small buffer", "http://abc", 16, "xdg-open \"ht\"", 1},
        {"too small for the command", "http://abc", 8, "", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Sixteen guard bytes of '#' past the given size show whether anything is written at or
        // beyond out[size].
        std::vector<char> out(c.size + 16, '#');
        EXPECT_EQ(kesh_create_osx_launch_html_string(c.url.c_str(), out.data(), c.size), c.cut);
        EXPECT_EQ(std::string(out.data()), c.command);
        // The command stays shorter than size, leaving room for its terminating zero.
        EXPECT_LT(std::string(out.data()).size(), c.size);
        EXPECT_EQ(out[c.size], '#') << "nothing past the buffer";
    }
}

// A fake opener that appends its pid, where its input and output lead, and
// its arguments to a file, then "end".
class RecordingOpener : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake appends, so several calls pile up in one file, each closed by an end line. Its
        // "echo noise" goes to its output, which the tests expect to be /dev/null.
        std::string log = folder / "calls.txt";
        std::string script = "#!/bin/sh\nin=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1)\n"
                             "{ echo \"pid $$\"; echo \"in $in\"; echo \"out $out\"; for a in \"$@\"; do "
                             "echo \"arg $a\"; done; echo end; } >> '" + log + "'\necho noise\n";
        ASSERT_TRUE(write_file(bin / "xdg-open", script));
        chmod((bin / "xdg-open").c_str(), 0755);
        const char *path = std::getenv("PATH");
        old_path = path ? path : "";
        setenv("PATH", (bin.path() + ":" + old_path).c_str(), 1);
    }
    void TearDown() override
    {
        // Children are reaped before PATH is restored, polling as the tests do.
        for (int i = 0; i < 6000 && kesh_reap_launched() > 0; i++)
            usleep(10000);
        setenv("PATH", old_path.c_str(), 1);
    }
    // The calls' lines once n calls are complete (or a minute passed).
    std::vector<std::string> calls(int n)
    {
        // Rereads the whole file each round and counts the end lines. After a minute it returns
        // whatever lines it has, so a size check on them then fails.
        std::vector<std::string> lines;
        for (int i = 0; i < 6000; i++) {
            lines.clear();
            std::string text = read_file(folder / "calls.txt");
            int ends = 0;
            size_t at = 0, nl;
            while ((nl = text.find('\n', at)) != std::string::npos) {
                lines.push_back(text.substr(at, nl - at));
                ends += lines.back() == "end";
                at = nl + 1;
            }
            if (ends >= n)
                break;
            usleep(10000);
        }
        return lines;
    }

    TempFolder bin, folder;
    std::string old_path;
};

TEST_F(RecordingOpener, RefusedTextsStartNothing)
{
    write_file(folder / "file.txt", "a file");
    mkdir((folder / "-x").c_str(), 0755);
    char cwd[1024];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    // Run from inside folder so that "-x" names the folder made there.
    ASSERT_EQ(chdir(folder.path().c_str()), 0);
    // Refused: a regular file, a missing folder, a name starting with '-', a URL whose 400 spaces
    // escape to 1200 characters, and the empty text.
    const std::string refused[] = {
        folder / "file.txt",
        folder / "no such folder",
        "-x",
        "https://example.org/" + std::string(400, ' '),
        "",
    };
    for (const std::string &text : refused) {
        EXPECT_NE(kesh_launch_html(text.c_str()), 0) << text;
        EXPECT_EQ(kesh_reap_launched(), 0) << text;
    }
    ASSERT_EQ(chdir(cwd), 0);
    // A short wait followed by no calls.txt shows that no opener ran for any of them.
    usleep(100000);
    EXPECT_FALSE(std::filesystem::exists(folder / "calls.txt"));
}

TEST_F(RecordingOpener, ChildGetsNullInputAndOutputAndIsReapedLater)
{
    ASSERT_EQ(kesh_launch_html(folder.path().c_str()), 0);
    std::vector<std::string> lines = calls(1);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], "in /dev/null");
    EXPECT_EQ(lines[2], "out /dev/null");
    EXPECT_EQ(lines[3], "arg " + folder.path());
    // lines[0] is "pid N", so this is the child's /proc folder.
    std::string proc = "/proc/" + lines[0].substr(4);
    // The first has ended but is not reaped until the next call.
    for (int i = 0; i < 6000; i++) {
        std::string stat = read_file(proc + "/stat");
        // State Z in /proc/<pid>/stat means the child has ended but has not been waited for.
        if (stat.find(") Z ") != std::string::npos)
            break;
        usleep(10000);
    }
    EXPECT_TRUE(std::filesystem::exists(proc));
    ASSERT_EQ(kesh_launch_html("http://example.org/A b"), 0);
    // The second launch reaps the first child, so its /proc entry is gone.
    EXPECT_FALSE(std::filesystem::exists(proc));
    lines = calls(2);
    // Two calls of five lines each; lines[8] is the second call's argument.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[8], "arg http://example.org/A%20b");
}

} // namespace
