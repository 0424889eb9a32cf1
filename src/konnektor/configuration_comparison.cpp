// The new Konnektor compared with the snapshot of the old one, setting by setting.
#include "konnektor/configuration_comparison.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "konnektor/QVX_Konnektor.h"
#include "konnektor/endpoints.h"
#include "konnektor/intended_settings.h"
#include "konnektor/terminal_ids.h"
#include "konnektor/terminal_matching.h"
#include "util/json_text.h"
#include "util/record_names.h"
#include "util/secret_names.h"
#include "util/strings.h"
#include "util/utf8.h"

namespace qvx {
namespace {

constexpr const char* kMissing = "(fehlt)";
constexpr const char* kHidden = "(verborgen)";
constexpr const char* kNotRead = "(nicht gelesen)";
constexpr const char* kAmbiguous = "(nicht eindeutig)";
constexpr std::size_t kShownCharacters = 80;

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

// The value with every member under a secret name replaced by "(verborgen)", whatever its kind.
Json withSecretsHidden(const Json& value) {
    if (value.is_object()) {
        Json hidden = Json::object();
        for (const auto& [key, member] : value.items())
            hidden[key] = isSecretName(key) ? Json(kHidden) : withSecretsHidden(member);
        return hidden;
    }
    if (value.is_array()) {
        Json hidden = Json::array();
        for (const auto& element : value) hidden.push_back(withSecretsHidden(element));
        return hidden;
    }
    return value;
}

// A value as the technician sees it in a deviation line; `secret` when it lies under a secret name.
std::string shown(const Json& value, bool secret) { return secret ? kHidden : cut(displayText(withSecretsHidden(value))); }
std::string shown(const Json* value, bool secret) { return value ? shown(*value, secret) : kMissing; }

// Two differing values as shown side by side: where their texts look alike (300 and "300", null and
// "", true and "True"), in their JSON form, so that the difference shows.
std::pair<std::string, std::string> shownPair(const Json& saved, const Json& now, bool secret) {
    std::string before = shown(saved, secret);
    std::string after = shown(now, secret);
    if (!secret && before == after && saved != now) {
        before = cut(withSecretsHidden(saved).dump());
        after = cut(withSecretsHidden(now).dump());
    }
    return {std::move(before), std::move(after)};
}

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

class Comparison {
public:
    Comparison(const KonnektorInfo& saved, const KonnektorInfo& now, const ComparisonScope& scope)
        : saved_(saved),
          now_(now),
          scope_(scope),
          savedRows_(savedTerminalRows()),
          currentRows_(currentTerminalRows(currentSection(endpoint::cardterminals))) {
        if (savedRows_ && currentRows_) terminalMatches_ = matchTerminals(*savedRows_, *currentRows_);
    }

    // A section written back whole.
    void section(const char* name) {
        if (const auto sides = bothSides(name)) members(name, *sides->first, *sides->second, name, false, false);
    }

    // The old model, with the new terminal IDs, against the new Konnektor's model; what the SMC-B
    // step added for new cards is expected.
    void informationModel() {
        const auto sides = bothSides(endpoint::infomodell);
        if (!sides) return;
        const Json mapped = remapTerminalIds(*sides->first, terminalIds());
        Json current = *sides->second;
        setAsideNewSmcbs(mapped, current, field::smben, field::id);
        setAsideNewSmcbs(mapped, current, field::smb2m, field::idR);
        members(endpoint::infomodell, mapped, current, nullptr, false, false);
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
                differ(path, shown(old.at(field::ipAdress), false),
                       match.kind == TerminalMatch::Kind::Missing ? kMissing : kAmbiguous, false);
                continue;
            }
            const Json& before = old.at(field::correlation);
            const Json& after = match.now->at(field::correlation);
            if (before == "KNOWN" || (before == "ACTIV" && after == "ACTIV")) continue;
            // Activating a terminal that was not active before is the step's purpose.
            const auto [shownBefore, shownAfter] = shownPair(before, after, false);
            differ(path + ".CORRELATION", shownBefore, shownAfter, after == "ACTIV");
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
            differValues(prefix + field, before, after, rightCard);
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
            differ(name, shown(*saved, false), shown(*now, false), false);
            return std::nullopt;
        }
        return std::pair{saved, now};
    }

    void unreadable(const char* name, const Json* saved, const Json* now) {
        differ(name, saved ? shown(*saved, false) : kNotRead, now ? shown(*now, false) : kNotRead, false);
    }

    void differ(const std::string& path, std::string saved, std::string now, bool expected) {
        (expected ? result.expectedChanges : result.deviations).push_back({path, std::move(saved), std::move(now)});
    }

    // A member that one side may lack; secret when its name says so.
    void differValues(const std::string& path, const Json* saved, const Json* now, bool expected) {
        const std::string name = path.substr(path.rfind('.') + 1);
        const bool secret = isSecretName(name);
        if (saved && now) {
            auto [before, after] = shownPair(*saved, *now, secret);
            return differ(path, std::move(before), std::move(after), expected);
        }
        differ(path, shown(saved, secret), shown(now, secret), expected);
    }

    // A field written on purpose: the new Konnektor holds the value written, else it deviates. A
    // Konnektor may answer the text "250" it was given as the number 250, as the snapshot shows.
    void intendedField(const std::string& path, const IntendedSetting& setting, const Json* saved, const Json* now) {
        if (!saved && !now) return;
        const bool written = now && !now->is_structured() && displayText(*now) == setting.value;
        if (written && saved && *saved == *now) return;
        differValues(path, saved, now, written);
    }

    // The members of a map in the snapshot against the same map on the new Konnektor. `section`
    // names the section when the map is one, so that its intended settings are known; `secret` when
    // the map lies under a secret name.
    void members(const std::string& path, const Json& saved, const Json& now, const char* section, bool expected, bool secret) {
        for (const auto& [key, member] : saved.items()) {
            const std::string memberPath = path + "." + key;
            const Json* other = findMember(now, key.c_str());
            if (const IntendedSetting* setting = section ? intendedSetting(section, key) : nullptr) {
                intendedField(memberPath, *setting, &member, other);
                continue;
            }
            const bool memberSecret = secret || isSecretName(key);
            if (other) values(memberPath, member, *other, expected, memberSecret);
            else differ(memberPath, shown(member, memberSecret), kMissing, expected);
        }
        if (!section) return;
        // What the set-up writes although the snapshot lacks it.
        for (const auto& setting : kIntendedSettings)
            if (std::string_view(setting.section) == section && !findMember(saved, setting.field))
                intendedField(path + "." + setting.field, setting, nullptr, findMember(now, setting.field));
    }

    void values(const std::string& path, const Json& saved, const Json& now, bool expected, bool secret) {
        if (saved.is_object() && now.is_object()) return members(path, saved, now, nullptr, expected, secret);
        if (saved.is_array() && now.is_array()) {
            for (std::size_t i = 0; i < std::max(saved.size(), now.size()); ++i) {
                const std::string elementPath = path + "[" + std::to_string(i) + "]";
                if (i >= saved.size()) differ(elementPath, kMissing, shown(now[i], secret), expected);
                else if (i >= now.size()) differ(elementPath, shown(saved[i], secret), kMissing, expected);
                else values(elementPath, saved[i], now[i], expected, secret);
            }
            return;
        }
        if (saved == now) return;
        auto [before, after] = shownPair(saved, now, secret);
        differ(path, std::move(before), std::move(after), expected);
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
                differ(std::string(endpoint::infomodell) + "." + list + "[" + std::to_string(i) + "]", kMissing,
                       shown(entry, false), true);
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
    return std::move(comparison.result);
}

}  // namespace qvx
