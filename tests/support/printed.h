// What a call writes on standard output, where console lines of a headless
// run go.
#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

inline std::string printed_by(const std::function<void()> &call)
{
    testing::internal::CaptureStdout();
    call();
    return testing::internal::GetCapturedStdout();
}
