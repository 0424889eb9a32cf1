#pragma once
#include <string>
#include <vector>

namespace qvx {

// POSIX only (process_posix.cpp). System tools started from an argument list, never through a
// shell: args[0] is looked up in PATH, never in the working directory; standard input comes from
// the null device, standard error is discarded, and the tool is waited for to the end even after
// Ctrl+C.

struct ProgramOutput {
    int exitCode;        // 128 + signal number when the program was killed
    std::string output;  // everything it wrote to standard output
};

// Runs the program and collects its standard output. Throws std::runtime_error when it cannot be
// started.
ProgramOutput captureProgramOutput(const std::vector<std::string>& args);

// Runs the program with its standard output discarded as well; returns its exit code.
int runProgramQuietly(const std::vector<std::string>& args);

}  // namespace qvx
