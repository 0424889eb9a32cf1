#pragma once
#include <string>
#include <utility>
#include <vector>

#include "quorvex_fixture.h"

namespace qvx::test {

// What the verification says after an uninterrupted phase 2 (the same for both practices).
inline constexpr const char* kVerdict =
    "] Abgleich: Alle übertragenen Einstellungen stimmen mit der Sicherung überein.\n"
    " > Beabsichtigte Änderungen durch die Einrichtung (keine Abweichung): 7";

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
    // Phase 2 up to its restart question, answered no, and the program left: what it showed.
    std::string runToTheEnd();

    Practice practice_ = Practice::Standalone;
    std::string snapshot_;  // the snapshot's bytes, which no run may change
};

}  // namespace qvx::test
