#pragma once
#include <gtest/gtest.h>

#include <string>

namespace qvx::test {

// Runs f and returns what it printed to standard output (also when it throws).
template <typename F>
std::string capturedConsole(F&& f) {
    ::testing::internal::CaptureStdout();
    try {
        f();
    } catch (...) {
        ::testing::internal::GetCapturedStdout();
        throw;
    }
    return ::testing::internal::GetCapturedStdout();
}

}  // namespace qvx::test
