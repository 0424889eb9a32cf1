#pragma once
#include <string>
#include <vector>

#include "temp_dir.h"

namespace qvx::test {

// A recording stand-in for "systemctl", to be put first on PATH: "list-units ..." prints the
// given unit lines, every call appends its arguments as one line to a file, and it always ends
// with 0.
class StandInSystemctl {
public:
    explicit StandInSystemctl(const std::vector<std::string>& unitLines);

    // Its directory before the current PATH.
    std::string pathVariable() const;
    // One "arg1 arg2 ..." line per call, oldest first.
    std::vector<std::string> calls() const;

private:
    TempDir dir_;
};

}  // namespace qvx::test
