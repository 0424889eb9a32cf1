// The new Konnektor compared with the snapshot of the old one, setting by setting.
#include "konnektor/configuration_comparison.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "konnektor/QVX_Konnektor.h"
#include "konnektor/difference_display.h"
#include "konnektor/endpoints.h"
#include "konnektor/intended_settings.h"
#include "konnektor/terminal_ids.h"
#include "konnektor/terminal_matching.h"
#include "platform/clock.h"
#include "util/json_text.h"
#include "util/record_names.h"
#include "util/secret_names.h"
#include "util/strings.h"

namespace qvx {
namespace {

// Written back whole by the endpoint step, in its order; the information model has rules of its own.
constexpr std::array<const char*, 10> kEndpointStepSections = {
    endpoint::cardservice,        endpoint::cardterminalservice,
    endpoint::certificateservice, endpoint::protocolservice,
    endpoint::vpnservice,         endpoint::dnsservice,
    endpoint::management,         endpoint::fmvsdm,
    endpoint::usermanagement,     endpoint::update,
};

// The registration's fields: the contract and the access are the old Konnektor's; the SMC-B is the
// one chosen now, named twice; the time is the registration's own.
constexpr const char* kContract = field::mgmZgdpContractid;
constexpr const char* kAccessGranted = field::mgmTiAccessGranted;
constexpr std::array<const char*, 2> kRegisteredSmcb = {field::mgmZgdpSmcb, field::mgmTiAccessGrantedUsedSmcb};
constexpr const char* kRegistrationTime = field::mgmTiAccessGrantedDatetime;

const IntendedSetting* intendedSetting(const char* section, std::string_view field) {
    const auto hit = std::find_if(kIntendedSettings.begin(), kIntendedSettings.end(), [&](const IntendedSetting& setting) {
        return std::string_view(setting.section) == section && field == setting.field;
    });
    return hit == kIntendedSettings.end() ? nullptr : &*hit;
}

// A terminal the set-up finds paired or known is activated; the verification expects it active.
constexpr const char* kActive = "ACTIV";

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
    const Json* rows = cardterminals ? findMember(*cardterminals, field::rows) : nullptr;
    if (!rows || !rows->is_array()) return std::nullopt;
    Json complete = Json::array();
    for (const auto& row : *rows)
        if (!missingTerminalField(row)) complete.push_back(row);
    return complete;
}

bool isNonEmptyText(const Json* value) { return value && value->is_string() && !value->get_ref<const std::string&>().empty(); }

// How a value is being walked: under a secret name, or as a whole expected change.
struct Walk {
    bool expected = false;
    bool secret = false;
};

class Comparison {
public:
    // Keeps references to all three: a temporary scope would be gone before the first section.
    Comparison(const KonnektorInfo&, const KonnektorInfo&, ComparisonScope&&) = delete;
    Comparison(const KonnektorInfo& saved, const KonnektorInfo& now, const ComparisonScope& scope)
        : saved_(saved),
          now_(now),
          scope_(scope),
          savedRows_(savedTerminalRows()),
          currentRows_(currentTerminalRows(currentSection(endpoint::cardterminals))) {
        if (savedRows_ && currentRows_) terminalMatches_ = matchTerminals(*savedRows_, *currentRows_);
    }

    // A section written back whole: the snapshot's value is what the set-up wrote.
    void section(const char* name) {
        if (const auto sides = bothSides(name)) members(name, *sides->first, *sides->second, sides->first, name, Walk{});
    }

    // The old model, with the new terminal IDs, against the new Konnektor's model; what the SMC-B
    // step added for new cards is expected. Where a terminal ID was mapped, the set-up wrote another
    // value than the snapshot's.
    void informationModel() {
        const auto sides = bothSides(endpoint::infomodell);
        if (!sides) return;
        const Json mapped = remapTerminalIds(*sides->first, terminalIds());
        Json current = *sides->second;
        setAsideNewSmcbs(mapped, current, field::smben, field::id);
        setAsideNewSmcbs(mapped, current, field::smb2m, field::idR);
        members(endpoint::infomodell, mapped, current, sides->first, nullptr, Walk{});
    }

    // Every terminal of the snapshot is one terminal of the new Konnektor, active unless the
    // card-terminal step left it alone as only "KNOWN".
    void terminals() {
        if (!savedRows_ || !currentRows_)
            return unreadable(endpoint::cardterminals, savedRows_ ? savedSection(endpoint::cardterminals) : nullptr,
                              currentRows_ ? currentSection(endpoint::cardterminals) : nullptr);
        for (const auto& match : terminalMatches_) {
            const Json& old = *match.saved;
            const std::string path = std::string(endpoint::cardterminals) + "." + displayText(old.at(field::macAdress));
            if (match.kind != TerminalMatch::Kind::Found) {
                const char* lacking = match.kind == TerminalMatch::Kind::Missing ? kMissing : kAmbiguous;
                differ(path, shownSides({&old.at(field::ipAdress)}, {nullptr, lacking}, false), false);
                continue;
            }
            const Json& before = old.at(field::correlation);
            const Json& after = match.now->at(field::correlation);
            if (before == "KNOWN" || (before == kActive && after == kActive)) continue;
            // Activating a terminal that was not active before is the step's purpose.
            if (after == kActive) {
                differ(path + ".CORRELATION", shownSides({&before}, {&after}, false), true);
            } else {
                const Json activated = kActive;
                const bool carriedOver = before == kActive;
                differ(path + ".CORRELATION", shownSides({carriedOver ? &before : &activated}, {&after}, false), false,
                       carriedOver ? Reference::Snapshot : Reference::SetUp);
            }
        }
    }

    // The registration runs under the snapshot's contract with access granted as before, for the
    // SMC-B chosen now; its time is the set-up's own.
    void registration() {
        const char* name = endpoint::registrationservice;
        const auto sides = bothSides(name);
        if (!sides) return;
        const Json& saved = *sides->first;
        const Json& now = *sides->second;
        const std::string prefix = std::string(name) + ".";
        for (const char* field : {kContract, kAccessGranted}) {
            const Json* before = findMember(saved, field);
            const Json* after = findMember(now, field);
            if (!before && !after) continue;
            if (!before || !after || *before != *after) differValues(prefix + field, before, after, false);
        }
        const Json* first = findMember(now, kRegisteredSmcb[0]);
        const Json* second = findMember(now, kRegisteredSmcb[1]);
        for (const char* field : kRegisteredSmcb) {
            const Json* before = findMember(saved, field);
            const Json* after = findMember(now, field);
            const bool rightCard = isNonEmptyText(after) && (scope_.chosenSmcb ? displayText(*after) == *scope_.chosenSmcb
                                                                               : first && second && *first == *second);
            if (rightCard && before && *before == *after) continue;
            // Without a chosen card the two fields must agree: the one that still names the snapshot's
            // card is not what differs, its partner is.
            if (!rightCard && !scope_.chosenSmcb && before && after && *before == *after) continue;
            if (rightCard || !scope_.chosenSmcb) {
                differValues(prefix + field, before, after, rightCard);
                continue;
            }
            // The card chosen in this run is what the registration had to name.
            const Json chosen = *scope_.chosenSmcb;
            differValues(prefix + field, &chosen, after, false, Reference::SetUp);
        }
        const Json* before = findMember(saved, kRegistrationTime);
        const Json* after = findMember(now, kRegistrationTime);
        if (before && after && *before != *after) differValues(prefix + kRegistrationTime, before, after, true);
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

    // Both sides of a compared section; nothing after one deviation for the whole section when
    // either side could not be read or the new Konnektor answered it empty.
    std::optional<std::pair<const Json*, const Json*>> bothSides(const char* name) {
        const Json* saved = savedSection(name);
        const Json* now = currentSection(name);
        if (!saved || !now) {
            unreadable(name, saved, now);
            return std::nullopt;
        }
        if (now->empty()) {
            differ(name, shownSides({saved}, {now}, false), false);
            return std::nullopt;
        }
        return std::pair{saved, now};
    }

    void unreadable(const char* name, const Json* saved, const Json* now) {
        differ(name, shownSides({saved, kNotRead}, {now, kNotRead}, false), false);
    }

    void differ(const std::string& path, ShownSides shown, bool expected, Reference against = Reference::Snapshot) {
        (expected ? result.expectedChanges : result.deviations)
            .push_back({path, std::move(shown.reference), std::move(shown.now), against});
    }

    // A member that one side may lack; secret when its path says so.
    void differValues(const std::string& path, const Json* reference, const Json* now, bool expected,
                      Reference against = Reference::Snapshot) {
        differ(path, shownSides({reference}, {now}, isSecretPath(path)), expected, against);
    }

    // A field written on purpose: the new Konnektor holds the value written, else it deviates. A
    // Konnektor may answer the text "250" it was given as the number 250, as the snapshot shows.
    // A deviation names what was written where that is not the snapshot's value.
    void intendedField(const std::string& path, const IntendedSetting& setting, const Json* saved, const Json* now) {
        if (!saved && !now) return;
        const auto holdsWritten = [&](const Json* value) {
            return value && !value->is_structured() && displayText(*value) == setting.value;
        };
        if (holdsWritten(now)) {
            if (!saved || *saved != *now) differValues(path, saved, now, true);
            return;
        }
        if (holdsWritten(saved)) return differValues(path, saved, now, false);
        const Json written = setting.value;
        differValues(path, &written, now, false, Reference::SetUp);
    }

    // The members of a map in the snapshot against the same map on the new Konnektor. `original`
    // is the snapshot's own map where `saved` is what the set-up made of it (or the same map), so
    // that a value the set-up wrote differently is named as the set-up's; `section` names the
    // section when the map is one, so that its intended settings are known.
    void members(const std::string& path, const Json& saved, const Json& now, const Json* original, const char* section,
                 Walk walk) {
        for (const auto& [key, member] : saved.items()) {
            const std::string memberPath = path + "." + key;
            const Json* other = findMember(now, key.c_str());
            if (const IntendedSetting* setting = section ? intendedSetting(section, key) : nullptr) {
                intendedField(memberPath, *setting, &member, other);
                continue;
            }
            const Json* originalMember = original ? findMember(*original, key.c_str()) : nullptr;
            const Walk memberWalk{walk.expected, walk.secret || isSecretName(key)};
            if (other) values(memberPath, member, *other, originalMember, memberWalk);
            else
                differ(memberPath, shownSides({&member}, {nullptr}, memberWalk.secret), walk.expected,
                       against(member, originalMember));
        }
        if (!section) return;
        // What the set-up writes although the snapshot lacks it.
        for (const auto& setting : kIntendedSettings)
            if (std::string_view(setting.section) == section && !findMember(saved, setting.field))
                intendedField(path + "." + setting.field, setting, nullptr, findMember(now, setting.field));
    }

    void values(const std::string& path, const Json& saved, const Json& now, const Json* original, Walk walk) {
        if (saved.is_object() && now.is_object()) return members(path, saved, now, original, nullptr, walk);
        if (saved.is_array() && now.is_array()) {
            for (std::size_t i = 0; i < std::max(saved.size(), now.size()); ++i) {
                const std::string elementPath = path + "[" + std::to_string(i) + "]";
                const Json* originalElement =
                    original && original->is_array() && i < original->size() ? &(*original)[i] : nullptr;
                if (i >= saved.size()) differ(elementPath, shownSides({nullptr}, {&now[i]}, walk.secret), walk.expected);
                else if (i >= now.size())
                    differ(elementPath, shownSides({&saved[i]}, {nullptr}, walk.secret), walk.expected,
                           against(saved[i], originalElement));
                else values(elementPath, saved[i], now[i], originalElement, walk);
            }
            return;
        }
        if (saved == now) return;
        differ(path, shownSides({&saved}, {&now}, walk.secret), walk.expected, against(saved, original));
    }

    // The snapshot's value, or one the set-up wrote in its place.
    static Reference against(const Json& written, const Json* original) {
        return original && *original == written ? Reference::Snapshot : Reference::SetUp;
    }

    // The old IDs of the snapshot's terminals mapped to the IDs of the new Konnektor's terminals
    // matched one to one; a terminal without its one match keeps its old ID.
    TerminalIdMap terminalIds() const {
        TerminalIdMap ids;
        for (const auto& match : terminalMatches_)
            if (match.kind == TerminalMatch::Kind::Found)
                ids[displayText(match.saved->at(field::ctid))] = displayText(match.now->at(field::ctid));
        return ids;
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
            if (id && isNewSmcbId(*id) && !listHoldsId(mapped, field::smben, field::id, *id)) {
                differ(std::string(endpoint::infomodell) + "." + list + "[" + std::to_string(i) + "]",
                       shownSides({nullptr}, {&entry}, false), true);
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
    std::vector<TerminalMatch> terminalMatches_;
};

}  // namespace

ComparisonResult compareWithSnapshot(const KonnektorInfo& saved, const KonnektorInfo& now, const ComparisonScope& scope) {
    Comparison comparison(saved, now, scope);
    for (const char* name : kEndpointStepSections) comparison.section(name);
    comparison.informationModel();
    comparison.terminals();
    comparison.section(endpoint::clientsysteme);
    comparison.section(endpoint::signservice);
    comparison.registration();
    if (!scope.referenceEnvironment) comparison.section(endpoint::lanwanservice);
    comparison.result.madeAt = nowAsProtocolStamp();
    return std::move(comparison.result);
}

bool showsSectionsAsWritten(const KonnektorInfo& saved, const KonnektorInfo& now, std::span<const char* const> sections) {
    const ComparisonScope scope{};  // the comparison keeps a reference: it must outlive it
    Comparison comparison(saved, now, scope);
    for (const char* name : sections) comparison.section(name);
    return comparison.result.deviations.empty();
}

}  // namespace qvx
