// What a Konnektor's "infoservice" says of it: its product type version and who it is.
#include "konnektor/product_version.h"

#include <cctype>
#include <string>

#include "konnektor/endpoints.h"
#include "konnektor/ptv4_fields.h"

namespace qvx {
namespace {

// Versions below this are TooOld in captureVersion; 4 itself is Acceptable.
constexpr long long kOldestCarriedOver = 4;
constexpr const char* kSerialNumber = "SERIAL_NUMBER";
constexpr const char* kProductTypeVersion = "PRODUCTINFORMATION_PRODUCT_TYPE_VERSION";

}  // namespace

std::optional<long long> productTypeVersion(const Json& infoservice) {
    if (!infoservice.is_object()) return std::nullopt;
    const auto field = infoservice.find(kProductTypeVersion);
    if (field == infoservice.end() || !field->is_string()) return std::nullopt;
    const std::string& text = field->get_ref<const std::string&>();
    // Only the part before the first dot counts: "5.2.1" gives "5", and a text without a dot is
    // taken whole; " +4 .0" trims to "+4", which parses as 4.
    std::string head = text.substr(0, text.find('.'));
    // Blanks around the number are tolerated, as is a sign.
    const auto first = head.find_first_not_of(" \t");
    const auto last = head.find_last_not_of(" \t");
    // An empty or all-blank head is no version.
    if (first == std::string::npos) return std::nullopt;
    head = head.substr(first, last - first + 1);
    std::size_t pos = (head[0] == '+' || head[0] == '-') ? 1 : 0;
    // Rejects a lone sign and more than 18 digits, so stoll cannot overflow long long, whose
    // largest value has 19 digits.
    if (pos == head.size() || head.size() - pos > 18) return std::nullopt;
    for (std::size_t i = pos; i < head.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(head[i]))) return std::nullopt;
    return std::stoll(head);
}

CaptureVersion captureVersion(const Json& infoservice) {
    const auto version = productTypeVersion(infoservice);
    if (!version) return CaptureVersion::Undetermined;
    return *version < kOldestCarriedOver ? CaptureVersion::TooOld : CaptureVersion::Acceptable;
}

VersionComparison compareProductTypeVersions(const Json& oldInfoservice, const Json& newInfoservice) {
    VersionComparison c{VersionMatch::Undetermined, productTypeVersion(oldInfoservice), productTypeVersion(newInfoservice)};
    // With either version missing the match stays Undetermined, and the version that was found is
    // still in the result.
    if (!c.oldVersion || !c.newVersion) return c;
    // Only 5 on the old and 4 on the new Konnektor can be converted; 4 against 5, or any other
    // unequal pair, is Mismatch.
    if (*c.oldVersion == *c.newVersion) c.match = VersionMatch::Same;
    else if (*c.oldVersion == 5 && *c.newVersion == 4) c.match = VersionMatch::ConvertToPtv4;
    else c.match = VersionMatch::Mismatch;
    return c;
}

const Json& infoserviceOf(const KonnektorInfo& record) { return memberOrFalse(record, endpoint::infoservice); }

VersionComparison fitRecordToNewKonnektor(KonnektorInfo& record, const Json& newInfoservice, Conversion conversion) {
    const VersionComparison versions = compareProductTypeVersions(infoserviceOf(record), newInfoservice);
    if (versions.match == VersionMatch::ConvertToPtv4) {
        // The record changes only for ConvertToPtv4: an announced conversion converts it,
        // otherwise the fields PTV4 does not know are removed.
        if (conversion == Conversion::Announced) convertPTV5toPTV4(record);
        else removeFieldsUnknownToPTV4(record);
    }
    return versions;
}

Json konnektorIdentity(const Json& infoservice, const std::string& address) {
    const Json* serial = findMember(infoservice, kSerialNumber);
    // A non-empty serial identifies the Konnektor alone; without one, the address and the version
    // stand in, with null where no version is found.
    if (serial && serial->is_string() && !serial->get_ref<const std::string&>().empty()) return Json{{kSerialNumber, *serial}};
    const Json* version = findMember(infoservice, kProductTypeVersion);
    return Json{{"address", address}, {kProductTypeVersion, version ? *version : Json(nullptr)}};
}

}  // namespace qvx
