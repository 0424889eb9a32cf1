#pragma once
#include <string>

#include "pty_session.h"

namespace qvx::test {

// How a run through phase 2 ended for the technician at the keyboard.
enum class SetupStop {
    RestartQuestion,  // the question whether to restart the Konnektor is on the screen
    Menu,             // the menu came back
    Ended,            // the program ended (or nothing more came)
};

// Plays the technician through entry 2 from the menu prompt on: logs in, presses Enter where the
// program waits for it, declines a further pairing attempt, picks the first SMC-B, agrees to
// replace a certificate and to continue an interrupted set-up, and stops at the restart question,
// at the menu, or when the program ends. `shown` gets everything on the screen on the way.
SetupStop driveSetup(PtySession& q, const std::string& address, std::string& shown);

// Answers the three login prompts, the address prompt having been seen already.
void answerLogin(PtySession& q, const std::string& address);

}  // namespace qvx::test
