// The new Konnektor compared with the snapshot of the old one, setting by setting.
#include "konnektor/configuration_comparison.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "konnektor/QVX_Konnektor.h"
#include "konnektor/endpoints.h"
#include "konnektor/terminal_ids.h"
#include "util/json_text.h"
#include "util/strings.h"
#include "util/utf8.h"

namespace qvx {
namespace {

constexpr const char* kMissing = "(fehlt)";
constexpr const char* kHidden = "(verborgen)";
constexpr const char* kNotRead = "(nicht gelesen)";
constexpr std::size_t kShownCharacters = 80;

// Written back whole by the endpoint step, in its order; the information model has rules of its own.
constexpr std::array<const char*, 10> kEndpointStepSections = {
    endpoint::cardservice,        endpoint::cardterminalservice,
    endpoint::certificateservice, endpoint::protocolservice,
    endpoint::vpnservice,         endpoint::dnsservice,
    endpoint::management,         endpoint::fmvsdm,
    endpoint::usermanagement,     endpoint::update,
};

// Fields the set-up changes on purpose: a difference in them is expected, not a deviation.
struct IntendedChange {
    const char* section;
    const char* field;
};
constexpr std::array<IntendedChange, 11> kIntendedChanges = {{
    // Authentication: open access for client systems, TLS and client authentication by certificate
    // mandatory (lowered while the endpoints are written, raised at the end) ...
    {endpoint::clientsysteme, "ANCL_DVD_OPEN"},
    {endpoint::clientsysteme, "ANCL_TLS_MANDATORY"},
    {endpoint::clientsysteme, "ANCL_CAUT_MANDATORY"},
    {endpoint::clientsysteme, "ANCL_CAUT_MODE"},
    // ... and the comfort signature on, with its limits.
    {endpoint::signservice, "SAK_COMFORT_SIGNATURE"},
    {endpoint::signservice, "SAK_COMFORT_SIGNATURE_MAX"},
    {endpoint::signservice, "SAK_COMFORT_SIGNATURE_TIMER"},
    // The ONLINE scope: off while the trust lists load, on again after the card terminals.
    {endpoint::management, "MGM_LU_ONLINE"},
    // The registration: its time, and the SMC-B the technician chose for it.
    {endpoint::registrationservice, "MGM_TI_ACCESS_GRANTED_DATETIME"},
    {endpoint::registrationservice, "MGM_ZGDP_SMCB"},
    {endpoint::registrationservice, "MGM_TI_ACCESS_GRANTED_USED_SMCB"},
}};

bool intended(const char* section, const std::string& field) {
    return std::any_of(kIntendedChanges.begin(), kIntendedChanges.end(), [&](const IntendedChange& change) {
        return std::string_view(change.section) == section && field == change.field;
    });
}

// At most kShownCharacters characters of the text, followed by "…" when there was more.
std::string cut(const std::string& text) {
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++characters) {
        if (characters == kShownCharacters) return text.substr(0, at) + "…";
        char32_t ignored;
        at += detail::decodeOne(text, at, ignored);
    }
    return text;
}

// The value with every secret in it replaced by "(verborgen)". `name` is the member that holds the
// value; the elements of a list keep the name of the list's member.
Json withSecretsHidden(const Json& value, const std::string& name) {
    if (value.is_string() && isSecretName(name)) return kHidden;
    if (value.is_object()) {
        Json hidden = Json::object();
        for (const auto& [key, member] : value.items()) hidden[key] = withSecretsHidden(member, key);
        return hidden;
    }
    if (value.is_array()) {
        Json hidden = Json::array();
        for (const auto& element : value) hidden.push_back(withSecretsHidden(element, name));
        return hidden;
    }
    return value;
}

// A value as the technician sees it in a deviation line.
std::string shown(const Json& value, const std::string& name) { return cut(displayText(withSecretsHidden(value, name))); }

bool isNewSmcbId(const Json& id) {
    if (!id.is_string()) return false;
    const std::string& text = id.get_ref<const std::string&>();
    if (!text.starts_with(kNewSmcbIdPrefix) || text.size() == kNewSmcbIdPrefix.size()) return false;
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(kNewSmcbIdPrefix.size()), text.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

bool listHoldsId(const Json& model, const char* list, const char* field, const Json& id) {
    const Json* entries = findMember(model, list);
    if (!entries || !entries->is_array()) return false;
    return std::any_of(entries->begin(), entries->end(), [&](const Json& entry) {
        const Json* value = findMember(entry, field);
        return value && *value == id;
    });
}

// The new Konnektor's complete terminal entries; nothing without a list.
std::optional<Json> currentTerminalRows(const Json* cardterminals) {
    const Json* rows = cardterminals ? findMember(*cardterminals, "rows") : nullptr;
    if (!rows || !rows->is_array()) return std::nullopt;
    Json complete = Json::array();
    for (const auto& row : *rows)
        if (!missingTerminalField(row)) complete.push_back(row);
    return complete;
}

class Comparison {
public:
    Comparison(const KonnektorInfo& saved, const KonnektorInfo& now, const ComparisonScope& scope)
        : saved_(saved),
          now_(now),
          scope_(scope),
          savedRows_(savedTerminalRows()),
          currentRows_(currentTerminalRows(currentSection(endpoint::cardterminals))) {}

    // A section written back whole.
    void section(const char* name) {
        const Json* saved = savedSection(name);
        const Json* now = currentSection(name);
        if (!saved || !now) return unreadable(name, saved, now);
        members(name, *saved, *now, name, false);
    }

    // The old model, with the new terminal IDs, against the new Konnektor's model; what the SMC-B
    // step added for new cards is expected.
    void informationModel() {
        const Json* saved = savedSection(endpoint::infomodell);
        const Json* now = currentSection(endpoint::infomodell);
        if (!saved || !now) return unreadable(endpoint::infomodell, saved, now);
        const Json mapped = remapTerminalIds(*saved, terminalIds());
        Json current = *now;
        setAsideNewSmcbs(mapped, current, "SMBEN", "ID");
        setAsideNewSmcbs(mapped, current, "SMB2M", "ID_R");
        members(endpoint::infomodell, mapped, current, nullptr, false);
    }

    // Every terminal of the snapshot is listed by the new Konnektor, and active unless the
    // card-terminal step left it alone as only "KNOWN".
    void terminals() {
        if (!savedRows_ || !currentRows_)
            return unreadable(endpoint::cardterminals, savedRows_ ? savedSection(endpoint::cardterminals) : nullptr,
                              currentRows_ ? currentSection(endpoint::cardterminals) : nullptr);
        for (const auto& old : *savedRows_) {
            const std::string mac = displayText(old.at("MAC_ADRESS"));
            const std::string path = std::string(endpoint::cardterminals) + "." + mac;
            const auto listed = std::find_if(currentRows_->begin(), currentRows_->end(),
                                             [&](const Json& row) { return displayText(row.at("MAC_ADRESS")) == mac; });
            if (listed == currentRows_->end()) {
                differ(path, shown(old.at("IP_ADRESS"), "IP_ADRESS"), kMissing, false);
                continue;
            }
            const Json& before = old.at("CORRELATION");
            const Json& after = listed->at("CORRELATION");
            if (before == "KNOWN" || (before == "ACTIV" && after == "ACTIV")) continue;
            // Activating a terminal that was not active before is the step's purpose.
            differ(path + ".CORRELATION", shown(before, "CORRELATION"), shown(after, "CORRELATION"), after == "ACTIV");
        }
    }

    // The registration runs under the snapshot's contract; its time and SMC-B are the set-up's own.
    void registration() {
        const char* name = endpoint::registrationservice;
        const Json* saved = savedSection(name);
        const Json* now = currentSection(name);
        if (!saved || !now) return unreadable(name, saved, now);
        const std::string contract = "MGM_ZGDP_CONTRACTID";
        const Json* before = findMember(*saved, contract.c_str());
        const Json* after = findMember(*now, contract.c_str());
        if (!before || !after || *before != *after)
            differ(std::string(name) + "." + contract, before ? shown(*before, contract) : kMissing,
                   after ? shown(*after, contract) : kMissing, false);
        for (const auto& change : kIntendedChanges) {
            if (std::string_view(change.section) != name) continue;
            before = findMember(*saved, change.field);
            after = findMember(*now, change.field);
            if (before && after && *before != *after)
                differ(std::string(name) + "." + change.field, shown(*before, change.field), shown(*after, change.field), true);
        }
    }

    ComparisonResult result;

private:
    // What the capture could not read is false, or {} for an answer that was no JSON.
    const Json* savedSection(const char* name) const {
        const Json* section = findMember(saved_, name);
        return section && section->is_object() && !section->empty() ? section : nullptr;
    }

    // The snapshot's terminals as the card-terminal step uses them: none when one is incomplete.
    std::optional<Json> savedTerminalRows() const {
        const Json* section = savedSection(endpoint::cardterminals);
        return section ? completeTerminalRows(*section) : std::nullopt;
    }

    const Json* currentSection(const char* name) const {
        if (scope_.unreadNow.count(name) > 0) return nullptr;
        const Json* section = findMember(now_, name);
        return section && section->is_object() ? section : nullptr;
    }

    void unreadable(const char* name, const Json* saved, const Json* now) {
        differ(name, saved ? shown(*saved, name) : kNotRead, now ? shown(*now, name) : kNotRead, false);
    }

    void differ(const std::string& path, std::string saved, std::string now, bool expected) {
        (expected ? result.expectedChanges : result.deviations).push_back({path, std::move(saved), std::move(now)});
    }

    // The members of a map in the snapshot against the same map on the new Konnektor. `section`
    // names the section when the map is one, so that its intended changes are known.
    void members(const std::string& path, const Json& saved, const Json& now, const char* section, bool expected) {
        for (const auto& [key, member] : saved.items()) {
            const bool memberExpected = expected || (section && intended(section, key));
            const std::string memberPath = path + "." + key;
            if (const Json* other = findMember(now, key.c_str())) values(memberPath, member, *other, key, memberExpected);
            else differ(memberPath, shown(member, key), kMissing, memberExpected);
        }
    }

    void values(const std::string& path, const Json& saved, const Json& now, const std::string& name, bool expected) {
        if (saved.is_object() && now.is_object()) return members(path, saved, now, nullptr, expected);
        if (saved.is_array() && now.is_array()) {
            for (std::size_t i = 0; i < std::max(saved.size(), now.size()); ++i) {
                const std::string elementPath = path + "[" + std::to_string(i) + "]";
                if (i >= saved.size()) differ(elementPath, kMissing, shown(now[i], name), expected);
                else if (i >= now.size()) differ(elementPath, shown(saved[i], name), kMissing, expected);
                else values(elementPath, saved[i], now[i], name, expected);
            }
            return;
        }
        if (saved != now) differ(path, shown(saved, name), shown(now, name), expected);
    }

    // The old IDs of the snapshot's terminals mapped to the IDs of the new Konnektor's terminals
    // with the same MAC address, as the card-terminal step maps them.
    TerminalIdMap terminalIds() const {
        if (!savedRows_ || !currentRows_) return {};
        return newIdsByOldId(*savedRows_, *currentRows_);
    }

    // Moves the entries of `list` that name a new card's ID (one the old model does not use) out of
    // the current model, each as an expected change.
    void setAsideNewSmcbs(const Json& mapped, Json& current, const char* list, const char* idField) {
        Json* entries = current.is_object() && current.contains(list) ? &current[list] : nullptr;
        if (!entries || !entries->is_array()) return;
        Json kept = Json::array();
        for (std::size_t i = 0; i < entries->size(); ++i) {
            const Json& entry = (*entries)[i];
            const Json* id = findMember(entry, idField);
            if (id && isNewSmcbId(*id) && !listHoldsId(mapped, "SMBEN", "ID", *id)) {
                differ(std::string(endpoint::infomodell) + "." + list + "[" + std::to_string(i) + "]", kMissing,
                       shown(entry, list), true);
            } else {
                kept.push_back(entry);
            }
        }
        *entries = std::move(kept);
    }

    const KonnektorInfo& saved_;
    const KonnektorInfo& now_;
    const ComparisonScope& scope_;
    const std::optional<Json> savedRows_;
    const std::optional<Json> currentRows_;
};

}  // namespace

bool isSecretName(const std::string& name) {
    static constexpr std::array<std::string_view, 5> kSecretParts = {"PASSWORD", "PASSWORT", "PIN", "SECRET", "KEY"};
    const std::string upper = asciiUpper(name);
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = upper.find('_', start);
        const std::string_view part = std::string_view(upper).substr(start, end - start);
        if (std::find(kSecretParts.begin(), kSecretParts.end(), part) != kSecretParts.end()) return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

ComparisonResult compareWithSnapshot(const KonnektorInfo& saved, const KonnektorInfo& now, const ComparisonScope& scope) {
    Comparison comparison(saved, now, scope);
    for (const char* name : kEndpointStepSections) comparison.section(name);
    comparison.informationModel();
    comparison.terminals();
    comparison.section(endpoint::clientsysteme);
    comparison.section(endpoint::signservice);
    comparison.registration();
    if (!scope.referenceEnvironment) comparison.section(endpoint::lanwanservice);
    return std::move(comparison.result);
}

}  // namespace qvx
