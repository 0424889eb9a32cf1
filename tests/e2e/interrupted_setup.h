#pragma once
#include <string>
#include <utility>
#include <vector>

#include "quorvex_fixture.h"

namespace qvx::test {

// The practice software phase 2 runs beside: none, or VESTRION played by a stand-in tool.
enum class Practice { Standalone, Vestrion };

// A phase 2 that is interrupted and continued: the snapshot, an unextended protocol, the new
// Konnektor and the practice's files in the working directory.
class InterruptedSetup : public QuorvexRun {
protected:
    void prepare(Practice practice);
    // The environment the program runs in for this practice.
    Environment environment() const;
    // The verification's verdict in what phase 2 showed: its lines from the verdict to the number
    // of expected changes.
    static std::string verdictIn(const std::string& shown);

    Practice practice_ = Practice::Standalone;
    std::string snapshot_;  // the snapshot's bytes, which no run may change
};

}  // namespace qvx::test
