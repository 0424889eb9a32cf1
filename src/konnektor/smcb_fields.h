#pragma once
#include <optional>
#include <string>

#include "util/json.h"
#include "util/json_text.h"
#include "util/record_names.h"

namespace qvx {

// An SMC-B as the Konnektor's operations hand it on (getSMCBs, getSMCBwithTelematikId,
// prepareSMCBforRegistration), read for the technician and for the progress record.

// The ICCSN of a card, the number that names it: the SMC-B chosen for the registration is known by
// it from the choice to the registration, in the progress record and in the verification.
struct Iccsn {
    std::string text;
    friend bool operator==(const Iccsn&, const Iccsn&) = default;
};

// The card's ICCSN as text; throws when the card has none.
inline std::string smcbIccsn(const Json& smcb) { return displayText(smcb.at(field::iccsn)); }
inline Iccsn iccsnOf(const Json& smcb) { return {smcbIccsn(smcb)}; }

// One card of the summary with Telematik-IDs, each value as text.
struct SmcbSummary {
    std::string holder;
    std::string iccsn;
    std::string expiry;
    std::string telematikId;
};
inline SmcbSummary smcbSummary(const Json& smcb) {
    return {displayText(smcb.at(field::cardholdername)), smcbIccsn(smcb), displayText(smcb.at(field::certexpirationdate)),
            displayText(smcb.at(field::telematikid))};
}

}  // namespace qvx
