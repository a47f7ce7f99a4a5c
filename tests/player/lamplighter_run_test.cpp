// The head cart Lamplighter run headless by the player program in its
// self-test mode: the scripted play gives the golden event lines (a lamp
// lit in the last round is unlit again on the title that follows), the best
// score survives a second run, and the game stays well inside the CPU
// budget.
#include "tests/player/lamplighter_events.h"
#include "tests/support/command.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

CommandRun selftest(const TempFolder &tmp)
{
    return run_command("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 120 " +
                       program_words(VOLETA_PROGRAM) + " -x '" + HEAD_CART +
                       "' -p selftest -home '" + (tmp / "home") + "' -desktop '" +
                       (tmp / "desktop") + "' 2> /dev/null");
}

TEST(Lamplighter, SelfTestGivesTheGoldenEvents)
{
    TempFolder tmp;
    CommandRun run = selftest(tmp);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(lamplighter_events(run.output), read_file(LAMPLIGHTER_SELFTEST)) << run.output;
    // The largest stat(1) of the run: the game uses under half the budget.
    double cpu = lamplighter_cpu(run.output);
    EXPECT_GT(cpu, 0.0) << run.output;
    EXPECT_LT(cpu, 0.5) << run.output;
}

TEST(Lamplighter, TheBestScoreSurvivesARestart)
{
    TempFolder tmp;
    CommandRun first = selftest(tmp);
    ASSERT_EQ(first.status, 0) << first.output;
    std::string events = lamplighter_events(first.output);
    size_t over = events.find("gameover ");
    ASSERT_NE(over, std::string::npos) << first.output;
    std::string score = events.substr(over + 9, events.find('\n', over) - over - 9);
    ASSERT_NE(score, "0");
    CommandRun second = selftest(tmp);
    EXPECT_EQ(second.status, 0) << second.output;
    EXPECT_EQ(lamplighter_events(second.output).rfind("best " + score + "\n", 0), 0u)
        << second.output;
}

}  // namespace
