// SMC-B cards at the new Konnektor: their IDs and Mandants in the information model, their
// Telematik-IDs, new cards entered into the model, and the PIN of the card chosen for registration.
#include <algorithm>

#include "konnektor/endpoints.h"
#include "konnektor/record_sections.h"
#include "konnektor/required_data.h"
#include "konnektor/smcb.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "report/QVX_Logging.h"
#include "report/date_marks.h"
#include "telematik/QVX_TelematikId.h"
#include "util/json_text.h"
#include "util/record_names.h"
#include "util/step_trail.h"

namespace qvx {
namespace {

std::string text(const Json& v) { return displayText(v); }

// A Konnektor answer that is a map holding `flag` with the value true.
bool flagged(const std::optional<Json>& answer, const char* flag) {
    return answer && answer->is_object() && answer->contains(flag) && (*answer)[flag] == true;
}

// The first entry of a non-empty list under `list` in an accepted answer ("OK" true).
std::optional<Json> firstOfList(const std::optional<Json>& answer, const char* list) {
    if (!flagged(answer, "OK") || !answer->contains(list)) return std::nullopt;
    const Json& entries = (*answer)[list];
    if (!entries.is_array() || entries.empty()) return std::nullopt;
    return entries.front();
}

Json cardRequest(const Json& smcb) { return {{"CARDHANDLE", smcb.at("CARDHANDLE")}, {"MANDANT", smcb.at("MANDANT")}}; }

// An entry of "KT2M" that consists of exactly these two fields.
bool terminalAssigned(const Json& kt2m, const Json& mandant, const Json& ctid) {
    return std::any_of(kt2m.begin(), kt2m.end(), [&](const Json& e) {
        return e.is_object() && e.size() == 2 && e.contains("ID_L") && e.contains(field::idR) && e["ID_L"] == mandant &&
               e[field::idR] == ctid;
    });
}

// Whether an entry of a model's list has `field` with this value. Entries of another shape match
// nothing.
bool entryHas(const Json& entry, const char* field, const Json& value) {
    const Json* member = findMember(entry, field);
    return member && *member == value;
}

// The ID of the first entry for the card; a matching entry without one leaves the card without ID.
Json smcbIdOf(const Json& model, const Json& iccsn) {
    for (const auto& entry : model.at(field::smben))
        if (entryHas(entry, field::iccsn, iccsn)) return entry.contains(field::id) ? entry[field::id] : Json(nullptr);
    return nullptr;
}

Json mandantOf(const Json& model, const Json& smcbId, const Json& ctid) {
    for (const auto& entry : model.at(field::smb2m)) {
        if (!entryHas(entry, field::idR, smcbId) || !entry.contains("ID_L")) continue;
        const Json& candidate = entry.at("ID_L");
        if (terminalAssigned(model.at("KT2M"), candidate, ctid)) return candidate;
    }
    return nullptr;
}

// The entries of a list in a saved model; a value of another kind has none.
const Json& listOrNothing(const Json& list) {
    static const Json nothing = Json::array();
    return list.is_array() ? list : nothing;
}

// A model that assigns nothing, in place of one whose lists the Konnektor did not deliver.
const Json& modelWithoutAssignments() {
    static const Json model = {{field::smben, Json::array()}, {field::smb2m, Json::array()}, {"KT2M", Json::array()}};
    return model;
}

// Every member name and text value of a model, to test a new ID against.
void collectTexts(const Json& v, std::vector<std::string>& out) {
    if (v.is_string()) {
        out.push_back(v.get<std::string>());
    } else if (v.is_object()) {
        for (const auto& [key, value] : v.items()) {
            out.push_back(key);
            collectTexts(value, out);
        }
    } else if (v.is_array()) {
        for (const auto& element : v) collectTexts(element, out);
    }
}

bool occursIn(const std::vector<std::string>& texts, const std::string& candidate) {
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(candidate) != std::string::npos; });
}

bool holdsIccsn(const Json& model, const Json& iccsn) {
    if (!model.is_object() || !model.contains(field::smben) || !model[field::smben].is_array()) return false;
    return std::any_of(model[field::smben].begin(), model[field::smben].end(),
                       [&](const Json& e) { return e.is_object() && e.contains(field::iccsn) && e[field::iccsn] == iccsn; });
}

struct PinAction {
    const char* endpoint;
    const char* lookupFailed;
    const char* prompt;
    const char* actionFailed;
    const char* done;
};

const PinAction kChangePin = {endpoint::changePin, "[X] Die Pin der gewählten SMC-B konnte nicht geändert werden (F264)!",
                              "\n ==> Bitte ändern Sie den PIN am Kartenterminal ...\n",
                              "[X] Die Pin der gewählten SMC-B konnte nicht geändert werden (F265)!",
                              "[√] SMC-B-Pin wurde erfolgreich geändert!"};
const PinAction kUnblockPin = {endpoint::unblockPin, "[X] Die Pin der gewählten SMC-B konnte nicht entsperrt werden (F266)!",
                               "\n ==> Ggf. muss die Pin-Entsperrung am Kartenterminal bestätigt werden ...\n",
                               "[X] Die Pin der gewählten SMC-B konnte nicht entsperrt werden (F267)!",
                               "[√] SMC-B-Pin wurde erfolgreich entsperrt!"};

// Whether the card's PIN can be used now, as "status-pin" says.
bool pinUsable(KonnektorSession& konnektor, const Json& smcb) {
    const auto status = konnektor.performForAnswer(endpoint::statusPin, cardRequest(smcb));
    if (!flagged(status, "success") || !status->contains("PINSTATUS")) return false;
    const Json& pinStatus = status->at("PINSTATUS");
    return pinStatus == "VERIFIED" || pinStatus == "VERIFIABLE";
}

// changePin / unblockPin: the PIN itself is entered at the card terminal, never here. An action
// whose answer was lost is never repeated without the technician: the PIN's status tells what
// became of it.
bool runPinAction(KonnektorSession& konnektor, const Json& smcb, const PinAction& action) {
    const auto workplace = firstOfList(konnektor.performForAnswer(endpoint::getInputWps, cardRequest(smcb)), "INPUT_WPS");
    if (!workplace) {
        printAndLog(red(action.lookupFailed));
        return false;
    }
    printAndLog(yellow(action.prompt));
    Json request = cardRequest(smcb);
    request["WORKPLACE"] = *workplace;
    const ActionResult result = konnektor.performForResult(action.endpoint, request);
    const bool done = result.outcome == ActionOutcome::Unanswered ? pinUsable(konnektor, smcb) : flagged(result.answer, "OK");
    if (!done) {
        printAndLog(red(action.actionFailed));
        return false;
    }
    printAndLog(green(action.done));
    return true;
}

bool isChoice(const std::string& answer, std::size_t count) {
    if (answer.empty() || answer.find_first_not_of("0123456789") != std::string::npos) return false;
    const auto first = answer.find_first_not_of('0');
    if (first == std::string::npos || answer.size() - first > 6) return false;
    const auto n = std::stoul(answer.substr(first));
    return n >= 1 && n <= count;
}

const Json& chooseCard(const std::vector<Json>& cards) {
    if (cards.size() == 1) return cards.front();
    printAndLog(
        yellow(" > Es sind mehrere SMC-Bs eingesteckt. Bitte wählen Sie die SMC-B, die für die Registrierung des "
               "Konnektors genutzt werden soll:"));
    // A card that expired is still offered, marked: its registration would fail.
    const LocalNow now = localNow();
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const std::string expiry = text(cards[i].at(field::certexpirationdate));
        printAndLog("   " + std::to_string(i + 1) + ") " + text(cards[i].at(field::cardholdername)) + " (ICCSN: " +
                    text(cards[i].at(field::iccsn)) + ") (Ablaufdatum: " + expiry + ")" + expiredMarkOnConsole(expiry, now));
    }
    for (;;) {
        const std::string answer = readLine(" => ");
        if (isChoice(answer, cards.size())) return cards[std::stoul(answer) - 1];
        printAndLog(" Bitte wählen Sie eine verfügbare SMC-B!");
    }
}

}  // namespace

std::vector<Json> SmcbOperations::getSMCBs(const KonnektorInfo&) { return listSmcbs(true).cards; }

SmcbListing SmcbOperations::insertedSmcbs() { return listSmcbs(false); }

namespace {

bool hasModelEntry(const Json& smcb) { return !smcb.at(field::id).is_null(); }

}  // namespace

bool SmcbOperations::showsSmcbsInModel() {
    const SmcbListing listing = insertedSmcbs();
    return listing.listRead && std::all_of(listing.cards.begin(), listing.cards.end(), hasModelEntry);
}

bool SmcbOperations::showsSmcbInModel(const Iccsn& card) {
    const SmcbListing listing = insertedSmcbs();
    return listing.listRead && std::any_of(listing.cards.begin(), listing.cards.end(),
                                           [&](const Json& smcb) { return iccsnOf(smcb) == card && hasModelEntry(smcb); });
}

SmcbListing SmcbOperations::listSmcbs(bool reportGaps) {
    Step step("getSMCBs");
    KonnektorSession& konnektor = access();
    const auto cardList = konnektor.getData(endpoint::cards);
    const auto currentModel = konnektor.getData(endpoint::infomodell);
    // Without the card list there is no card to offer; without the model's lists every card is
    // reported without ID and Mandant (F281, F282).
    const Json* cards = answerWith(cardList, endpoint::cards, {field::rows}, Needed::List);
    if (!cards) return {};
    const Json* found = answerWith(currentModel, endpoint::infomodell, {field::smben, field::smb2m, "KT2M"}, Needed::List);
    const Json& model = found ? *found : modelWithoutAssignments();
    // Complete until a card or the model lacks something (each named in red).
    SmcbListing listing{{}, found != nullptr, found != nullptr};
    std::vector<Json>& smcbs = listing.cards;
    for (const auto& card : cards->at(field::rows)) {
        if (!holdsFields(card, endpoint::cards, {field::type})) {
            listing.complete = false;
            continue;
        }
        if (card.at(field::type) != cardType::smcB) continue;
        if (!holdsFields(card, endpoint::cards,
                         {field::iccsn, field::cardholdername, "CARDHANDLE", field::certexpirationdate, "CT_ID"})) {
            listing.complete = false;
            continue;
        }
        Json smcb = {{field::iccsn, card.at(field::iccsn)},
                     {field::cardholdername, card.at(field::cardholdername)},
                     {"CARDHANDLE", card.at("CARDHANDLE")},
                     {field::certexpirationdate, card.at(field::certexpirationdate)},
                     {"CT", card.at("CT_ID")},
                     {field::id, nullptr},
                     {"MANDANT", nullptr}};
        smcb[field::id] = smcbIdOf(model, smcb[field::iccsn]);
        smcb["MANDANT"] = mandantOf(model, smcb[field::id], smcb["CT"]);
        if (smcb[field::id].is_null() || smcb["MANDANT"].is_null()) listing.complete = false;
        if (!reportGaps) {
            smcbs.push_back(std::move(smcb));
            continue;
        }
        if (smcb[field::id].is_null())
            printAndLog(red("[X] Konnte keine ID zu der SMC-B mit der ICCSN " + text(smcb[field::iccsn]) + " finden (F281)!"));
        if (smcb["MANDANT"].is_null()) {
            const std::string id = smcb[field::id].is_null() ? "None" : text(smcb[field::id]);
            printAndLog(red("[X] Konnte keinen passenden Mandanten zu der SMC-B mit der ID " + id + " finden (F282)!"));
        } else {
            printConsoleOnly("   (Nutze Mandant '" + text(smcb["MANDANT"]) + "' für SMCB-Aktion)");
        }
        smcbs.push_back(std::move(smcb));
    }
    return listing;
}

SmcbOverview SmcbOperations::getSMCBwithTelematikId(const KonnektorInfo&) {
    Step step("getSMCBwithTelematikId");
    KonnektorSession& konnektor = access();
    SmcbListing listing = listSmcbs(true);
    SmcbOverview overview{std::move(listing.cards), listing.complete};
    for (auto& smcb : overview.cards) {
        const std::string handle = text(smcb.at("CARDHANDLE"));
        const auto failed = [&](const char* code) {
            printAndLog(red("[X] Die TelematikID der SMC-B '" + handle + "' konnte nicht ausgelesen werden (" + code + ")!"));
            smcb[field::telematikid] = "";
            overview.complete = false;
        };
        const auto clientSystem = firstOfList(konnektor.performForAnswer(endpoint::getInputCls, cardRequest(smcb)), "INPUT_CLS");
        if (!clientSystem) {
            failed("F231");
            continue;
        }
        const auto workplace = firstOfList(konnektor.performForAnswer(endpoint::getInputWps, cardRequest(smcb)), "INPUT_WPS");
        if (!workplace) {
            failed("F232");
            continue;
        }
        // A card without a Mandant is asked for with an empty Mandant ID.
        const auto telematikId =
            getTelematikIdByHandle(handle, konnektor.ADR(), text(smcb.at("MANDANT")), text(*clientSystem), text(*workplace));
        if (!telematikId) {
            failed("F233");
            continue;
        }
        smcb[field::telematikid] = *telematikId;
    }
    return overview;
}

bool SmcbOperations::addNewSMCBsToInfomodell(const KonnektorInfo& info) {
    Step step("addNewSMCBsToInfomodell");
    KonnektorSession& konnektor = access();
    // Which Mandants new cards get comes from the snapshot; without it no card is entered.
    const Json* registration = usableSection(info, endpoint::registrationservice, {field::mgmTiAccessGrantedUsedSmcb});
    const Json* savedModel = usableSection(info, endpoint::infomodell, {field::smben, field::smb2m});
    if (!registration || !savedModel) return false;
    const Json& oldIccsn = registration->at(field::mgmTiAccessGrantedUsedSmcb);
    const Json& oldModel = *savedModel;
    Json oldId = nullptr;
    for (const auto& entry : listOrNothing(oldModel.at(field::smben)))
        if (entryHas(entry, field::iccsn, oldIccsn) && entry.contains(field::id))
            oldId = entry.at(field::id);  // the last entry counts
    if (oldId.is_null()) {
        printAndLog(red("[X] Im Infomodell des alten Konnektors war die SMC-B mit der ICCSN " + text(oldIccsn) +
                        " nicht eingerichtet (F224)!"));
        return false;
    }
    std::vector<Json> mandants;
    for (const auto& entry : listOrNothing(oldModel.at(field::smb2m)))
        if (entryHas(entry, field::idR, oldId) && entry.contains("ID_L")) mandants.push_back(entry.at("ID_L"));

    // The cards without an ID are the ones this step is about: no failure to report.
    const std::vector<Json> smcbs = listSmcbs(false).cards;
    // The model is extended and stored whole: one that came without its lists is not stored, lest
    // it replace the Konnektor's model.
    auto currentModel = konnektor.getData(endpoint::infomodell);
    Json* extended = answerWith(currentModel, endpoint::infomodell, {field::smben, field::smb2m}, Needed::List);
    if (!extended) return false;
    Json& model = *extended;
    printAndLog(" > Es werden die Zuordnungen von der SMC-B mit der ICCSN " + text(oldIccsn) + " übernommen ...");

    // A number is free only when neither model uses it: the Konnektor's model holds the IDs that an
    // earlier run of this step gave away.
    std::vector<std::string> takenTexts;
    collectTexts(oldModel, takenTexts);
    collectTexts(model, takenTexts);
    int counter = 1;
    for (const auto& smcb : smcbs) {
        const Json& iccsn = smcb.at(field::iccsn);
        // Known to the old model, or entered into this Konnektor's model by an earlier run.
        if (holdsIccsn(oldModel, iccsn) || holdsIccsn(model, iccsn)) continue;
        const auto idFor = [](int n) { return std::string(kNewSmcbIdPrefix) + std::to_string(n); };
        std::string candidate = idFor(counter);
        while (occursIn(takenTexts, candidate)) candidate = idFor(++counter);
        model[field::smben].push_back({{field::iccsn, iccsn}, {field::id, candidate}});
        for (const auto& mandant : mandants) model[field::smb2m].push_back({{"ID_L", mandant}, {field::idR, candidate}});
        ++counter;
    }
    return konnektor.storeData(endpoint::infomodell, model);
}

std::optional<Json> SmcbOperations::prepareSMCBforRegistration(const KonnektorInfo& info) {
    Step step("prepareSMCBforRegistration");
    KonnektorSession& konnektor = access();
    const std::vector<Json> smcbs = getSMCBs(info);
    if (smcbs.empty()) {
        printAndLog(red("[X] Es ist keine SMC-B eingesteckt (F221). Daher kann keine Registrierung durchgeführt werden."));
        return std::nullopt;
    }
    const Json chosen = chooseCard(smcbs);
    printAndLog(yellow("Folgende SMC-B wurde zur Registrierung des Konnektors gewählt:"));
    printAndLog(yellow(text(chosen.at(field::cardholdername)) + " (" + text(chosen.at(field::iccsn)) + ")"));

    const auto status = konnektor.performForAnswer(endpoint::statusPin, cardRequest(chosen));
    if (!flagged(status, "success") || !status->contains("PINSTATUS")) {
        printAndLog(red("[X] Der Pin-Status zur gewählten SMC-B konnte nicht abgefragt werden (F261)!"));
        return std::nullopt;
    }
    const Json& pinStatus = status->at("PINSTATUS");
    if (pinStatus == "VERIFIED") {
        printAndLog(green("[√] SMC-B-Pin ist verifiziert!"));
        return chosen;
    }
    if (pinStatus == "VERIFIABLE") return chosen;
    if (pinStatus == "TRANSPORT_PIN" || pinStatus == "EMPTY_PIN")
        return runPinAction(konnektor, chosen, kChangePin) ? std::optional<Json>(chosen) : std::nullopt;
    if (pinStatus == "BLOCKED") return runPinAction(konnektor, chosen, kUnblockPin) ? std::optional<Json>(chosen) : std::nullopt;
    printAndLog(red("[X] Unbekannter Pin-Status: '" + text(pinStatus) + "' (F268)!"));
    return std::nullopt;
}

}  // namespace qvx
