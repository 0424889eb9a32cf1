#pragma once
#include <optional>
#include <string>

#include "util/json.h"

namespace qvx {

// The product type version's major number: the integer before the first "." of the
// "infoservice" field PRODUCTINFORMATION_PRODUCT_TYPE_VERSION. Nothing when the answer, the
// field or the number is missing or malformed.
std::optional<long long> productTypeVersion(const Json& infoservice);

// Whether the capture can carry a Konnektor's configuration over: versions below 4 are too old.
enum class CaptureVersion { Undetermined, TooOld, Acceptable };
CaptureVersion captureVersion(const Json& infoservice);

// What the old Konnektor's product type version means for the new one's set-up: the same version
// takes the record as it is; a record of version 5 goes to a new Konnektor of version 4 after
// losing the fields that version does not accept; any other pair rules the swap out.
enum class VersionMatch { Undetermined, Same, ConvertToPtv4, Mismatch };
struct VersionComparison {
    VersionMatch match;
    std::optional<long long> oldVersion;
    std::optional<long long> newVersion;
};
VersionComparison compareProductTypeVersions(const Json& oldInfoservice, const Json& newInfoservice);

// A record's "infoservice", or false when it has none.
const Json& infoserviceOf(const KonnektorInfo& record);

// The record as the new Konnektor takes it: compares the version of the record's "infoservice"
// with the new Konnektor's fresh one and, for a record of version 5 going to version 4, removes
// the fields version 4 does not accept (saying so when `conversion` is announced).
enum class Conversion { Announced, Silent };
VersionComparison fitRecordToNewKonnektor(KonnektorInfo& record, const Json& newInfoservice, Conversion conversion);

// Who a Konnektor is, from a fresh "infoservice": its serial number where it has one; else its
// address and product type version. Never what changes by itself (uptime, trust list, firmware).
Json konnektorIdentity(const Json& infoservice, const std::string& address);

}  // namespace qvx
