/*
 * Plays the technician through phase 2: driveSetup sends menu entry 2, then keeps waiting for
 * whichever known prompt appears next and answers it, appending the screen text seen on the way to
 * `shown`. answerLogin types the address, user and password in that order. The drive ends at the
 * menu, at the restart question, when no prompt comes or the output closes, when the caller's
 * stopWhen holds, or after 100 answers.
 */
#include "setup_driver.h"

#include <gtest/gtest.h>

#include <vector>

#include "quorvex_fixture.h"

namespace qvx::test {

void answerLogin(PtySession& q, const std::string& address, const std::string& password) {
    q.sendLine(address);
    q.expect("Konnektor Benutzername: ");
    q.sendLine(kUser);
    q.expect("Konnektor Passwort: ");
    q.sendLine(password);
}

SetupStop driveSetup(PtySession& q, const std::string& address, std::string& shown, const SetupDrive& how) {
    // Each enumerator is an index into prompts, so it must keep the same position as its text; the
    // switch compares the index the wait returns against them.
    enum Prompt {
        Menu,
        Login,
        Pairing,
        FurtherPairing,
        NoSuperAdmin,
        VersionUnknown,
        FilesByHand,
        SmcbChoice,
        Restart,
        ReplaceCertificate,
        Continue,
        BackToMenu,
    };
    static const std::vector<std::string> prompts = {
        "Auswahl: ",
        "Konnektor IP-Adresse: ",
        " > Bestätigen Sie mit [ENTER], sobald Sie bereit sind ...",
        "Pairingversuch unternommen werden (j/n)?",
        "wenn Sie trotzdem fortfahren wollen ...",
        "Produktversion der beiden Konnektoren identisch ist ...",
        "wenn sie fertig sind...",
        ")\n => ",
        "Soll dies jetzt ausgeführt werden (j/n)?",
        "Soll dieses ersetzt werden (j/n)?",
        "fortgesetzt werden (J/n)?\n=> ",
        "Drücken Sie [Enter], um zum Menü zurückzukehren.",
    };
    // Waits for the next prompt; with a condition to stop at, in short slices that ask it between.
    const auto next = [&](std::string& seen) {
        // With no stop condition there is one blocking wait for any prompt.
        if (!how.stopWhen) return q.expectAny(prompts, &seen, std::chrono::seconds(60));
        const auto deadline = std::chrono::steady_clock::now() + scaledTimeout(std::chrono::seconds(60));
        while (std::chrono::steady_clock::now() < deadline && !q.outputClosed()) {
            const int found = q.tryExpectAny(prompts, &seen, std::chrono::milliseconds(50));
            if (found >= 0) return found;
            // The condition is asked only after a 50 ms slice found no prompt, so a prompt already
            // on the screen wins over it.
            if (how.stopWhen()) return -2;
        }
        // A program that ended (killed on purpose, say) ends the drive with what it showed last.
        if (q.outputClosed()) return q.tryExpectAny(prompts, &seen, std::chrono::milliseconds(0));
        return q.expectAny(prompts, &seen, std::chrono::milliseconds(0));
    };
    q.sendLine("2");
    constexpr int kMostAnswers = 100;  // far more than phase 2 asks for: a loop guard
    for (int answered = 0; answered < kMostAnswers; ++answered) {
        std::string seen;
        const int which = next(seen);
        // Checked before `shown` is extended, so the text of the slice that stopped is not
        // appended.
        if (which == -2) return SetupStop::Stopped;
        shown += seen;
        switch (which) {
            case Menu: return SetupStop::Menu;
            case Restart: return SetupStop::RestartQuestion;
            case Login: answerLogin(q, address, how.password); break;
            case FurtherPairing: q.sendLine("n"); break;
            case SmcbChoice: q.sendLine("1"); break;
            case ReplaceCertificate: q.sendLine("j"); break;
            case Continue: q.sendLine(how.continueAnswer); break;
            case -1: return SetupStop::Ended;
            // Pairing, NoSuperAdmin, VersionUnknown, FilesByHand and BackToMenu all get an empty
            // line.
            default: q.sendLine(""); break;  // Enter to go on
        }
    }
    // Hitting the guard is recorded as a test failure, yet the drive still returns Ended.
    ADD_FAILURE() << "phase 2 asked more than " << kMostAnswers << " questions:\n" << shown;
    return SetupStop::Ended;
}

}  // namespace qvx::test
