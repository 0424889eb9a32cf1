#pragma once
#include <optional>
#include <string_view>
#include <vector>

#include "konnektor/session.h"
#include "konnektor/smcb_fields.h"
#include "util/json.h"

namespace qvx {

// The information model's IDs for SMC-Bs the old Konnektor did not know: the prefix and a number.
inline constexpr std::string_view kNewSmcbIdPrefix = "SMC-B-Neu-";

// The inserted SMC-Bs as one read of the card list found them.
struct SmcbListing {
    std::vector<Json> cards;
    bool listRead = false;  // the card list and the model were read
    bool complete = false;  // the list was read, and every card has an ID and a Mandant in the model
};

// The inserted SMC-Bs with their Telematik-IDs.
struct SmcbOverview {
    std::vector<Json> cards;
    bool complete = false;  // as the listing, and every Telematik-ID was read
};

// SMC-B cards at the new Konnektor (each an SmcbRecord: ICCSN, CARDHOLDERNAME, CARDHANDLE,
// CERTEXPIRATIONDATE, CT, ID, MANDANT, and TELEMATIKID in the list with Telematik-IDs).
class SmcbOperations {
public:
    // The inserted SMC-Bs; each without an ID or a Mandant in the model is named (F281, F282).
    std::vector<Json> getSMCBs(const KonnektorInfo& info);
    // The same, named nowhere: for a step that only looks for one card, or asks what the model holds.
    SmcbListing insertedSmcbs();
    // With their Telematik-IDs; an empty TELEMATIKID where it could not be read (reported).
    SmcbOverview getSMCBwithTelematikId(const KonnektorInfo& info);
    // Enters cards that neither model knows with the Mandants of the card the old Konnektor was
    // registered with. True when nothing stood in the way (a failure has been reported).
    [[nodiscard]] bool addNewSMCBsToInfomodell(const KonnektorInfo& info);
    // What a continued set-up asks: every inserted SMC-B, or the one chosen, has its entry (an ID) in
    // the Konnektor's information model. False when a list cannot be read.
    bool showsSmcbsInModel();
    bool showsSmcbInModel(const Iccsn& card);
    // The technician's choice among the inserted cards, its PIN made usable for the registration;
    // nothing when that failed (reported).
    std::optional<Json> prepareSMCBforRegistration(const KonnektorInfo& info);

protected:
    SmcbOperations() = default;
    ~SmcbOperations() = default;
    SmcbOperations(const SmcbOperations&) = delete;
    SmcbOperations& operator=(const SmcbOperations&) = delete;

private:
    virtual KonnektorSession& access() = 0;
    SmcbListing listSmcbs(bool reportGaps);
};

}  // namespace qvx
