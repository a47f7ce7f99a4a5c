// Golden programs: tests/vm/run/NAME.lua prints NAME.out (its last line the
// cycle count) with no budget limit, and the same output, cycles aside,
// under every budget of the sweep: a budget yield may come before any
// instruction and must never show. NAME.err, when present, holds the
// expected standard error. Loaded back from its precompiled dump, the
// program does the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/vm/interp/run_util.h"

namespace {

namespace fs = std::filesystem;

const fs::path run_dir = VOLETA_RUN_DIR;

std::string slurp(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The names of tests/vm/run/*.lua, as the build found them.
std::vector<std::string> golden_names()
{
    std::vector<std::string> names;
    std::stringstream list(VOLETA_GOLDEN_NAMES);
    std::string name;
    while (std::getline(list, name, ',')) names.push_back(name);
    return names;
}

// The output without its last line (the cycle count).
std::string without_cycles(const std::string& out)
{
    size_t end = out.size() && out.back() == '\n' ? out.size() - 1 : out.size();
    size_t nl = out.rfind('\n', end - 1);
    return nl == std::string::npos ? std::string() : out.substr(0, nl + 1);
}

class Golden : public testing::TestWithParam<std::string> {};

TEST_P(Golden, PrintsItsOutputUnderEveryBudget)
{
    std::string name = GetParam();
    std::string text = slurp(run_dir / (name + ".lua"));
    std::string expected = slurp(run_dir / (name + ".out"));
    fs::path err_path = run_dir / (name + ".err");
    std::string expected_err = fs::exists(err_path) ? slurp(err_path) : "";
    std::string chunk = name + ".lua";

    RunOutput full = run_text(text, 0, true, chunk.c_str());
    EXPECT_EQ(full.out, expected);
    EXPECT_EQ(full.err, expected_err);
    EXPECT_EQ(full.result.leaked_bytes, 0u);

    std::string body = without_cycles(expected);
    for (int budget : sweep_budgets()) {
        RunOutput r = run_text(text, budget, false, chunk.c_str());
        ASSERT_EQ(r.out, body) << "budget " << budget;
        ASSERT_EQ(r.err, expected_err) << "budget " << budget;
        ASSERT_EQ(r.result.leaked_bytes, 0u) << "budget " << budget;
    }
}

// Loaded back from its dump, the program prints the same and spends the
// same cycles.
TEST_P(Golden, RunsTheSameFromItsDump)
{
    std::string name = GetParam();
    fs::path err_path = run_dir / (name + ".err");
    std::string chunk = name + ".lua";
    RunOutput r = run_text(slurp(run_dir / chunk), 0, true, chunk.c_str(), true);
    EXPECT_EQ(r.out, slurp(run_dir / (name + ".out")));
    EXPECT_EQ(r.err, fs::exists(err_path) ? slurp(err_path) : "");
    EXPECT_EQ(r.result.leaked_bytes, 0u);
}

INSTANTIATE_TEST_SUITE_P(Run, Golden, testing::ValuesIn(golden_names()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
