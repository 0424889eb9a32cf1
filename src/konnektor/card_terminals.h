#pragma once
#include <string>
#include <vector>

#include "konnektor/session.h"
#include "konnektor/settings.h"
#include "util/json.h"

namespace qvx {

// How the card-terminal step ended.
struct TerminalSetup {
    std::vector<std::string> activeTerminals;  // the IDs active at the end; none when the final list was not read
    bool complete = false;                     // every terminal added, active and paired, the model stored, ONLINE on
};

// The information model that the card-terminal step carried over into a working record, to keep
// for a continued run (null when the record has none), and to put back.
Json carriedOverModel(const KonnektorInfo& working);
void restoreCarriedOverModel(KonnektorInfo& working, const Json& model);

// Card terminals: the old Konnektor's terminals at the new one, and the information model
// carried over to their new IDs.
class CardTerminalOperations {
public:
    // Adds, activates and pairs the old Konnektor's terminals (from `snapshot`), carries the
    // snapshot's information model over to the new terminal IDs into `working` and stores it, then
    // switches ONLINE on again (in `working`'s management area).
    [[nodiscard]] TerminalSetup addKTs(const KonnektorInfo& snapshot, KonnektorInfo& working);
    // Whether these terminals are still active, read afresh.
    bool showsActiveTerminals(const std::vector<std::string>& ids);

protected:
    CardTerminalOperations() = default;
    ~CardTerminalOperations() = default;
    CardTerminalOperations(const CardTerminalOperations&) = delete;
    CardTerminalOperations& operator=(const CardTerminalOperations&) = delete;

private:
    virtual KonnektorSession& access() = 0;
    virtual SettingsOperations& settings() = 0;
};

}  // namespace qvx
