#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qvx {

// Starts a program with the given arguments (args[0] is the program), its output going to our
// console, and waits for it to end. Returns its exit code. Throws std::runtime_error when it cannot
// be started and Interrupted after Ctrl+C.
int runProgram(const std::vector<std::string>& args);

// Looks a program up as the system would start it: a name with a directory part is taken as is;
// otherwise the working directory, then every directory of PATH.
std::optional<std::filesystem::path> findProgram(const std::string& name);

// The directory that holds the running executable.
std::filesystem::path executableDirectory();

}  // namespace qvx
