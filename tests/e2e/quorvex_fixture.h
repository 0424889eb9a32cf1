#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "pty_session.h"
#include "sim_process.h"
#include "temp_dir.h"

namespace qvx::test {

inline constexpr const char* kUser = "admin";
inline constexpr const char* kPassword = "Konnektor-Demo-1";
// The program's exit code after Ctrl+C.
inline constexpr int kExitInterrupted = 130;
// The length of the passphrase the program makes up for a client-system certificate.
inline constexpr std::size_t kPassphraseLength = 12;

using Environment = std::vector<std::pair<std::string, std::string>>;

// What the program under test runs with: pauses scaled to nothing, no protocol opened and every
// outside host pointed at loopback (the routing targets at the simulator, when one runs).
Environment quorvexEnvironment(const SimProcess* sim);
// Variables taken away from it: colours stay on and no proxy stands between it and loopback.
inline const std::vector<std::string> kUnsetForQuorvex = {"ANSI_COLORS_DISABLED",
                                                          "http_proxy",
                                                          "https_proxy",
                                                          "HTTP_PROXY",
                                                          "HTTPS_PROXY",
                                                          "all_proxy",
                                                          "ALL_PROXY",
                                                          "no_proxy",
                                                          "NO_PROXY"};

// The built program under a pseudo-terminal, in a fresh working directory, with pauses scaled to
// nothing, no protocol opened and every outside host pointed at loopback (the routing targets at
// the simulator, when one runs).
class QuorvexRun : public ::testing::Test {
protected:
    std::unique_ptr<PtySession> start(Environment env = {});
    void startSim(SimOptions options = {}) { sim = std::make_unique<SimProcess>(std::move(options)); }

    // The new Konnektor after the swap, at the old one's address, with its download servers and
    // SOAP service on; `patch` is merged into its scenario.
    void startNewKonnektor(nlohmann::ordered_json patch = nlohmann::ordered_json::object());

    // Types the three login answers at their prompts.
    void logIn(PtySession& q, const std::string& address, const std::string& password = kPassword);

    // Phase 1 from the deregistration question on: confirmed, protocol written, program left.
    static void finishPhaseOne(PtySession& q);
    // Enter before each of the two pairings of the card-terminal step.
    static void pairBothTerminals(PtySession& q);
    // Phase 2 from the menu up to the PIN step: entry 2, login, both pairings, the first SMC-B.
    void beginPhaseTwo(PtySession& q, const std::string& address, const std::string& password = kPassword);

    TempDir work;
    std::unique_ptr<SimProcess> sim;
    // A program that starts quorvex, with its arguments before quorvex's path (e.g. setpriv to run
    // it as another user); empty: quorvex is started directly.
    std::vector<std::string> launcher;
    // The program under test: the built quorvex, or its test build where a test needs its hook.
    std::string program = QVX_BINARY;
};

// The menu as the technician sees it, from the title to the empty line before the prompt.
std::string expectedMenu(bool extended);

}  // namespace qvx::test
