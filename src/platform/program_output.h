#pragma once
#include <string>
#include <vector>

namespace qvx {

// POSIX only. Programs started from an argument list (args[0] is looked up in PATH), never
// through a shell, with standard input from the null device and standard error discarded.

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
