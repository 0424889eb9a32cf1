#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ais/QVX_AIS_Dispatcher.h"
#include "app/setup_state.h"
#include "app/setup_steps.h"
#include "app/workflow.h"
#include "konnektor/QVX_Konnektor.h"
#include "util/json.h"

namespace qvx {

inline constexpr const char* kVersion = "0.9";

// What lives across menu choices; made afresh whenever the menu loop starts.
struct MenuState {
    std::unique_ptr<Konnektor> session;  // the current login, if any
    SetupState setup;                    // the record that entry 2a loaded, the SMC-B that 2f prepared, ...
    bool extended = false;               // extended menu shown
    // What the last entry achieved ("nicht erledigt" also when its login failed), and how the last
    // run of phase 2 ended.
    std::optional<StepOutcome> lastOutcome;
    std::optional<SetupRunResult> lastSetup;

    bool hasUsableSession() const { return session && session->loggedIn(); }
};

enum class MenuEntry {
    Phase1,
    Capture,
    Deregister,
    Protocol,
    Phase2,
    SetupStep,  // one of 2a-2l, named by the choice's step
    FunctionTest,
    KimDebug,
    ToggleMenu,
    Exit,
    Unknown
};

struct MenuChoice {
    MenuEntry entry;
    const SetupStep* step = nullptr;  // for MenuEntry::SetupStep
};

// The whole input names one of 1, 1a-1c, 2, 2a-2l; otherwise its first character decides
// between 3, 4, 5 and 9.
MenuChoice parseMenuChoice(std::string_view input);

// The text of --help (German, for technicians).
std::string helpText();

// The banner: program name, version, mode and start time (console only).
void printBanner();

// The hint, after the banner, that the practice software's set-up will need administrator
// rights which this start did not give.
void hintAtMissingAdministratorRights(const AIS_Dispatcher& ais);

// The menu loop; returns 0 when the technician leaves through the exit entry.
int runMenu(AIS_Dispatcher& ais);

// Asks for address, user and password and logs in; nothing after a failed login.
std::unique_ptr<Konnektor> login();

// Runs the KIM diagnosis script; false when it cannot be found or started.
bool startKIMdebug();

}  // namespace qvx
