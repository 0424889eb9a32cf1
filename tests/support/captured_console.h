#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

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

// What the technician types, for code that reads the console: standard input becomes a pipe
// holding these lines (and then its end).
inline void typeAhead(const std::string& lines) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    close(fds[1]);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
}

}  // namespace qvx::test
