/*
 * Runs a shell command through popen and returns its exit code and output. With withStderr, "2>&1"
 * merges standard error into the same pipe.
 */
#include "command.h"

#include <sys/wait.h>

#include <cstdio>

namespace qvx::test {

CommandResult runCommand(const std::string& command, bool withStderr) {
    FILE* pipe = popen((withStderr ? command + " 2>&1" : command).c_str(), "r");
    if (!pipe) return {-1, ""};
    std::string out;
    char buf[4096];
    while (const std::size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

}  // namespace qvx::test
