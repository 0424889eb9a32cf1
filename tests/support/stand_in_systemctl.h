#pragma once
#include <string>
#include <vector>

#include "temp_dir.h"

namespace qvx::test {

// A recording stand-in for "systemctl", to be put first on PATH: "list-units ..." prints the
// given unit lines, every call appends its arguments as one line to a file. It plays one service
// that is running: "stop" and "start" end with 0 and leave it "inactive" and "active" for
// "is-active", unless answer() tells otherwise. Any user may run it (tests that run the program as
// an unprivileged user).
class StandInSystemctl {
public:
    explicit StandInSystemctl(const std::vector<std::string>& unitLines);

    // How "stop" or "start" answers from now on: its exit code, and the states that "is-active"
    // reports after it, one per call, the last one for every further call.
    void answer(const std::string& verb, int exitCode, const std::vector<std::string>& statesAfter) const;

    // What "is-active" answers from now on, until the next "stop" or "start".
    void reportState(const std::string& state) const;

    // Its directory before the current PATH.
    std::string pathVariable() const;
    // One "arg1 arg2 ..." line per call, oldest first.
    std::vector<std::string> calls() const;

private:
    void writeShared(const std::string& name, const std::string& content) const;

    TempDir dir_;
};

}  // namespace qvx::test
