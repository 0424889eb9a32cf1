#pragma once
#include <functional>
#include <string>

#include "pty_session.h"
#include "quorvex_fixture.h"

namespace qvx::test {

// How a run through phase 2 ended for the technician at the keyboard.
enum class SetupStop {
    RestartQuestion,  // the question whether to restart the Konnektor is on the screen
    Menu,             // the menu came back
    Ended,            // the program ended (or nothing more came)
    Stopped,          // the caller's condition held
};

// Plays the technician through entry 2 from the menu prompt on: logs in, presses Enter where the
// program waits for it, declines a further pairing attempt, picks the first SMC-B, agrees to
// replace a certificate and to continue an interrupted set-up, and stops at the restart question,
// at the menu, or when the program ends. `shown` gets everything on the screen on the way.
struct SetupDrive {
    // Asked whenever the program has been quiet for a moment; true ends the drive with
    // SetupStop::Stopped, whatever the program is doing.
    std::function<bool()> stopWhen{};
    // The answer to the question whether to continue an interrupted set-up.
    std::string continueAnswer = "j";
    // The Konnektor password typed at the login.
    std::string password = kPassword;
};
SetupStop driveSetup(PtySession& q, const std::string& address, std::string& shown, const SetupDrive& how = {});

// Answers the three login prompts, the address prompt having been seen already.
void answerLogin(PtySession& q, const std::string& address, const std::string& password = kPassword);

}  // namespace qvx::test
