#pragma once
#include <optional>
#include <string>

#include "util/json.h"
#include "util/json_text.h"
#include "util/record_names.h"

namespace qvx {

// An SMC-B as the Konnektor's operations hand it on (getSMCBs, getSMCBwithTelematikId,
// prepareSMCBforRegistration), read for the technician and for the progress record.

// The card's ICCSN as text; throws when the card has none.
inline std::string smcbIccsn(const Json& smcb) { return displayText(smcb.at(field::iccsn)); }
// The card's ICCSN as text, or nothing when there is no card or it has no ICCSN.
inline std::optional<std::string> smcbIccsnIfAny(const std::optional<Json>& smcb) {
    const Json* iccsn = smcb ? findMember(*smcb, field::iccsn) : nullptr;
    return iccsn ? std::optional(displayText(*iccsn)) : std::nullopt;
}
// A card known only by its ICCSN, as a resumed run takes over a registration already made.
inline Json smcbWithIccsn(const std::string& iccsn) { return Json{{field::iccsn, iccsn}}; }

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
