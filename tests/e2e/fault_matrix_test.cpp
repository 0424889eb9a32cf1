// Every request the program makes, under every way its answer can fail: the menu entry that makes
// it shows the failure as it should (or the F999 report) and the menu goes on working.
#include "fault_matrix.h"
#include "quorvex_fixture.h"
#include "snapshot_record.h"
#include "stand_in_tool.h"

namespace qvx::test {
namespace {

using faults::FaultKind;
using faults::Outcome;
using faults::Target;

const std::string kF999 = "Während der Ausführung von Quorvex ist ein unbekannter Fehler aufgetreten (F999):";
const std::string kCtrlCNotice = "Quorvex wurde mit der Tastenkombination [Strg+C] beendet.";

// Where `line` stands in `text` from `from` on as a whole line (or, marked with "~", inside one).
std::size_t findLine(const std::string& text, const std::string& line, std::size_t from) {
    if (line.starts_with("~")) {
        const auto pos = text.find(line.substr(1), from);
        return pos == std::string::npos ? pos : pos + line.size() - 1;
    }
    const auto pos = text.find("\n" + line + "\n", from);
    return pos == std::string::npos ? pos : pos + 1 + line.size();
}

void expectOutcome(const std::string& shown, const Outcome& expected, const TempDir& work) {
    std::size_t at = 0;
    for (const auto& line : expected.lines) {
        const auto next = findLine(shown, line, at);
        EXPECT_NE(next, std::string::npos) << "missing (in this order): \"" << line << "\"\n--- shown ---\n" << shown;
        if (next != std::string::npos) at = next;
    }
    EXPECT_EQ(shown.find(kF999) != std::string::npos, expected.unexpectedFailure) << shown;
    for (const auto& text : expected.absent) EXPECT_EQ(shown.find(text), std::string::npos) << text << "\n" << shown;
    EXPECT_EQ(shown.find(kCtrlCNotice), std::string::npos) << shown;
    for (const auto& file : expected.filesLeft) EXPECT_TRUE(work.exists(file)) << file;
    for (const auto& file : expected.filesGone) EXPECT_FALSE(work.exists(file)) << file;
}

class FaultMatrix : public QuorvexRun, public ::testing::WithParamInterface<Target> {
protected:
    const Target& target() const { return GetParam(); }

    void startKonnektor() {
        q.reset();
        sim.reset();
        const Target& t = target();
        if (t.device == faults::Device::OldKonnektor) {
            startSim({.scenarioPatch = t.scenarioPatch});
        } else {
            auto record = recordFromScenario("old-konnektor.json");
            if (t.vestrion) record["ais"] = {{"install_path", "C:\\Praxis\\VESTRION"}, {"EGK", {{"clientid", "PVS-Empfang"}}}};
            work.write("old_konnektor_info.json", record.dump());
            startSim({.scenario = QVX_SOURCE_DIR "/sim/scenarios/new-konnektor.json",
                      .downloadPort = 4443,
                      .httpPort = 8080,
                      .soapPort = 8443,
                      .scenarioPatch = t.scenarioPatch});
        }
        if (t.vestrion) {
            const StandInTool tool(work.path());
            tool.answer("config", {.exitCode = 0});
        }
        startProgram();
    }

    void startProgram() {
        q = target().vestrion ? start({{"VESTRIONDIR", "C:\\Praxis\\VESTRION"}}) : start();
        q->expect("Auswahl: ");
    }

    // Plays the technician through one menu entry: logs in when asked, presses Enter where the
    // program waits for it, answers questions, picks the SMC-B, and stops at the next menu prompt
    // (or, given `stopAt`, as soon as that text has appeared). Returns what was shown.
    std::string runEntry(const std::string& entry, const std::string& stopAt = {}) {
        static const std::vector<std::string> prompts = {
            "Auswahl: ",
            "Konnektor IP-Adresse: ",
            " > Bestätigen Sie mit [ENTER], sobald Sie bereit sind ...",
            "(j/n)?",
            "wenn Sie trotzdem fortfahren wollen ...",
            "Produktversion der beiden Konnektoren identisch ist ...",
            "wenn sie fertig sind...",
            "Drücken Sie [Enter], um zum Menü zurückzukehren.",
            ")\n => ",
            "Drücken Sie [Enter], um dieses Fenster zu schließen.",
            "(j/N)?\n=> ",
        };
        std::vector<std::string> needles = prompts;
        if (!stopAt.empty()) needles.push_back(stopAt);
        q->sendLine(entry);
        std::string shown;
        constexpr int kMostAnswers = 100;  // far more than any entry asks for: a loop guard
        for (int answered = 0; answered < kMostAnswers; ++answered) {
            std::string seen;
            const int which = q->expectAny(needles, &seen);
            shown += seen;
            switch (which) {           // the index of the prompt (or of stopAt) that appeared
                case 0: return shown;  // the menu
                case 1: answerLogin(); break;
                case 3: q->sendLine(seen.find("Pairingversuch") != std::string::npos ? "n" : "j"); break;
                case 8: q->sendLine(target().smcbChoice); break;              // the SMC-B choice
                case 9: q->sendLine(""); return shown;                        // the window closes
                case 10: q->sendLine(target().keepIncompleteCapture); break;  // (j/N)?
                case 11: return shown;                                        // stopAt
                case -1: return shown;                                        // none of them appeared
                default: q->sendLine(""); break;                              // Enter to go on
            }
        }
        ADD_FAILURE() << "the entry " << entry << " never came back to the menu:\n" << shown;
        return shown;
    }

    // The address prompt has been seen already.
    void answerLogin() {
        q->sendLine(sim->addr());
        q->expect("Konnektor Benutzername: ");
        q->sendLine(kUser);
        q->expect("Konnektor Passwort: ");
        q->sendLine(kPassword);
    }

    void prepare() {
        for (const auto& entry : target().before) {
            const std::string shown = runEntry(entry);
            ASSERT_EQ(shown.find(kF999), std::string::npos) << "preparing with " << entry << ":\n" << shown;
        }
    }

    // The stalled answer: once the request has reached the simulator, Ctrl+C ends the program.
    void stallAndInterrupt() {
        const Target& t = target();
        prepare();
        sim->clearJournal();
        sim->setFault(t.key, faults::faultDefinition(FaultKind::StalledCtrlC, t));
        const std::string request = faults::requestOf(t.key);
        const std::string before = runEntry(t.entry, t.stallAfter);
        const bool stalled = sim->waitForJournal([&](const std::vector<nlohmann::ordered_json>& entries) {
            for (const auto& e : entries)
                if (e["method"].get<std::string>() + " " + e["path"].get<std::string>() == request) return true;
            return false;
        });
        ASSERT_TRUE(stalled) << request << " never reached the simulator:\n" << before << q->plain();
        q->sendCtrlC();
        const std::string shown = q->expect("Drücken Sie [Enter], um dieses Fenster zu schließen.");
        EXPECT_NE(shown.find("--------------------\n" + kCtrlCNotice), std::string::npos) << shown;
        EXPECT_EQ(shown.find(kF999), std::string::npos) << shown;
        q->sendLine("");
        EXPECT_EQ(q->waitExit(), kExitInterrupted);
        sim->clearFault(t.key);
        sim->releaseDelays();
    }

    std::unique_ptr<PtySession> q;
};

TEST_P(FaultMatrix, EachFaultKind) {
    const Target& t = target();
    ASSERT_EQ(t.outcomes.size(), std::size(faults::kAnsweredKinds)) << t.name;
    startKonnektor();
    for (const FaultKind kind : faults::kAnsweredKinds) {
        SCOPED_TRACE(faults::kindName(kind));
        if (t.freshPerCase) startKonnektor();
        prepare();
        sim->setFault(t.key, faults::faultDefinition(kind, t));
        const std::string shown = runEntry(t.entry);
        sim->clearFault(t.key);
        expectOutcome(shown, t.outcomes.at(kind), work);
    }
    {
        // Still in the same run: the menu works after the last fault too.
        SCOPED_TRACE(faults::kindName(FaultKind::StalledCtrlC));
        // The last kind carried its request out: the stall starts from the Konnektor as it was.
        startKonnektor();
        stallAndInterrupt();
    }
    {
        SCOPED_TRACE("without a fault");
        if (t.freshPerCase) {
            startKonnektor();
        } else {
            startProgram();
        }
        prepare();
        expectOutcome(runEntry(t.entry), t.clean, work);
    }
}

std::string caseName(const ::testing::TestParamInfo<Target>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Requests, FaultMatrix, ::testing::ValuesIn(faults::allTargets()), caseName);

}  // namespace
}  // namespace qvx::test
