// Runs dialect programs in-process through vmrun's run mode.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/vmrun/run.h"

struct RunOutput {
    std::string out;
    std::string err;
    VmrunResult result;
};

// Runs text as the chunk "@name" with the given budget (reloaded from its
// dump when asked); captures both streams.
inline RunOutput run_text(const std::string& text, int budget = 0, bool cycles = false,
                          const char* name = "test.lua", bool reload = false)
{
    RunOutput r;
    char* out_buf = nullptr;
    char* err_buf = nullptr;
    size_t out_len = 0, err_len = 0;
    FILE* out = open_memstream(&out_buf, &out_len);
    FILE* err = open_memstream(&err_buf, &err_len);
    VmrunOptions options;
    options.budget = budget;
    options.cycles = cycles;
    options.reload = reload;
    r.result = vmrun_run(name, text, options, out, err);
    fclose(out);
    fclose(err);
    r.out.assign(out_buf, out_len);
    r.err.assign(err_buf, err_len);
    free(out_buf);
    free(err_buf);
    return r;
}

// The budgets every program must give the same output under: each of 1 to
// 64, a few larger primes, and no limit.
inline std::vector<int> sweep_budgets()
{
    std::vector<int> b;
    for (int i = 1; i <= 64; i++) b.push_back(i);
    for (int p : {97, 211, 1009, 4099}) b.push_back(p);
    return b;
}
