// Phase 2 ended at the start of a step, the Konnektor then reset to its factory state (as a
// technician or its support may do between two runs), and continued by a second run: nothing the
// reset took away is taken over from the first run, every step runs again and the set-up ends as
// an uninterrupted one does.
#include "interrupted_setup.h"
#include "setup_driver.h"

namespace qvx::test {
namespace {

struct ResetAt {
    Practice practice;
    const char* step;  // the step at whose start the first run ends
};

class ResetBetweenRuns : public InterruptedSetup, public ::testing::WithParamInterface<ResetAt> {
protected:
    ResetBetweenRuns() { program = QVX_KILLABLE_BINARY; }  // the test build ends itself at a step's mark
};

TEST_P(ResetBetweenRuns, NothingTheResetTookIsTakenOver) {
    const ResetAt at = GetParam();
    prepare(at.practice);
    {
        Environment env = environment();
        env.emplace_back("QUORVEX_TEST_KILL_AT_SETUP_MARK", at.step);
        auto q = start(env);
        q->expect("Auswahl: ");
        std::string shown;
        // The drive ends where the program does: at the mark of the step.
        EXPECT_EQ(driveSetup(*q, sim->addr(), shown, {.stopWhen = [] { return false; }}), SetupStop::Ended) << shown;
        q->waitExit();
        ASSERT_TRUE(work.exists("phase2_progress.json")) << shown;
    }
    sim->reset();

    const std::string shown = runToTheEnd();
    // The technician is told: the steps to run again, or (nothing left to take over) a fresh start.
    EXPECT_TRUE(shown.find(" > Vom Konnektor nicht mehr bestätigt, daher erneut auszuführen: 2b) Endpunkte konfigurieren") !=
                    std::string::npos ||
                shown.find(" > Der Konnektor zeigt die frühere Einrichtung nicht mehr; die Einrichtung beginnt von vorn.") !=
                    std::string::npos)
        << shown;
    // Only what left nothing on the Konnektor is taken over: the practice software's step of a
    // practice without one.
    for (auto pos = shown.find("früherer Lauf"); pos != std::string::npos; pos = shown.find("früherer Lauf", pos + 1)) {
        const auto line = shown.rfind('\n', pos) + 1;
        EXPECT_TRUE(at.practice == Practice::Standalone && shown.compare(line, 5, "  2i)") == 0)
            << shown.substr(line, shown.find('\n', pos) - line);
    }
    EXPECT_EQ(shown.find("(F999)"), std::string::npos) << shown;
    EXPECT_EQ(verdictIn(shown), kVerdict) << shown;
    EXPECT_FALSE(work.exists("phase2_progress.json"));
}

std::vector<ResetAt> boundaries() {
    std::vector<ResetAt> out;
    for (const char* step : {"2c", "2d", "2e", "2f", "2g", "2h", "2i", "2j", "2l"}) out.push_back({Practice::Standalone, step});
    // The practice software's step leaves a certificate on the Konnektor that the reset takes.
    for (const char* step : {"2j", "2l"}) out.push_back({Practice::Vestrion, step});
    return out;
}

std::string resetName(const ::testing::TestParamInfo<ResetAt>& info) {
    return std::string(info.param.practice == Practice::Vestrion ? "Vestrion" : "Standalone") + "_before_" + info.param.step;
}

INSTANTIATE_TEST_SUITE_P(StepBoundaries, ResetBetweenRuns, ::testing::ValuesIn(boundaries()), resetName);

}  // namespace
}  // namespace qvx::test
