#pragma once
#include <string>

namespace qvx::test {

struct CommandResult {
    int exitCode;        // -1 when the command could not run or did not exit normally
    std::string output;  // standard output (and standard error, when merged)
};

// Runs a shell command line, for tests that open our files with the real tools (openssl,
// keytool, xmllint, python3, chromium).
CommandResult runCommand(const std::string& command, bool withStderr = false);

}  // namespace qvx::test
