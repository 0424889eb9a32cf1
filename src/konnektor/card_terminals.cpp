// Card terminals: the old Konnektor's terminals are added, activated and paired at the new one, and
// the information model follows them to their new IDs.
#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "konnektor/card_terminals.h"
#include "konnektor/endpoints.h"
#include "konnektor/record_sections.h"
#include "konnektor/required_data.h"
#include "konnektor/terminal_ids.h"
#include "platform/console.h"
#include "platform/progress.h"
#include "platform/settings.h"
#include "report/QVX_Logging.h"
#include "util/json_text.h"
#include "util/record_names.h"
#include "util/step_trail.h"
#include "util/strings.h"

namespace qvx {
namespace {

constexpr std::chrono::seconds kDiscoveryPause{5};
constexpr std::chrono::seconds kFinalPause{10};

std::string text(const Json& v) { return displayText(v); }

// The new Konnektor's terminal list, without entries that lack a field (each named in red).
// Nothing when the list cannot be read: the part of the step that needs it is left out.
std::optional<Json> terminalRows(KonnektorSession& konnektor) {
    const auto answer = konnektor.getData(endpoint::cardterminals);
    const Json* list = answerWith(answer, endpoint::cardterminals, {field::rows}, Needed::List);
    if (!list) return std::nullopt;
    Json rows = Json::array();
    for (const auto& row : list->at(field::rows)) {
        if (const auto missing = missingTerminalField(row)) reportMissingField(endpoint::cardterminals, *missing);
        else rows.push_back(row);
    }
    return rows;
}

// The old Konnektor's terminals from the snapshot. A list that is missing or incomplete counts as
// absent (F204): nothing is added, and every reference in the model keeps its ID.
Json oldTerminalRows(const KonnektorInfo& info) {
    const Json* saved = usableSection(info, endpoint::cardterminals, {field::rows});
    if (!saved) return Json::array();
    if (auto rows = completeTerminalRows(*saved)) return std::move(*rows);
    reportMissingSection(endpoint::cardterminals);
    return Json::array();
}

std::set<std::string> macsOf(const Json& rows) {
    std::set<std::string> macs;
    for (const auto& row : rows) macs.insert(text(row.at(field::macAdress)));
    return macs;
}

// A terminal this run paired or set active, to be found active in the list read at the end; where
// the Konnektor's answer was lost, its green line is still owed.
struct Activation {
    std::string ctid;
    std::string ip;
    std::string owedLine;  // empty when shown already
};

// What the step did to the terminals, for the checks against the lists read later.
struct TerminalWork {
    std::vector<std::string> addsUnanswered;  // IPs whose add-ct answer was lost
    std::vector<Activation> activations;
};

std::string addedLine(const std::string& ip) { return "[√] Kartenterminal mit der IP " + ip + " wurde hinzugefügt!"; }
std::string notAddedLine(const std::string& ip) {
    return "[X] Kartenterminal mit der IP " + ip + " konnte nicht hinzugefügt werden (F241)!";
}
std::string notActiveLine(const std::string& id) {
    return "[X] Kartenterminal mit der ID " + id +
           " ist gepaired, konnte aber nicht in den Status 'aktiv' überführt werden (F245)!";
}

// True when every terminal is there or may be: a terminal whose add-ct answer was lost is decided
// by the list read next (addsConfirmed).
bool addMissingTerminals(KonnektorSession& konnektor, const Json& oldRows, const std::set<std::string>& discovered,
                         TerminalWork& work) {
    bool allAdded = true;
    for (const auto& old : oldRows) {
        if (old.at(field::correlation) == "KNOWN") continue;
        const std::string ip = text(old.at(field::ipAdress));
        ActionOutcome added = ActionOutcome::Accepted;
        if (discovered.count(text(old.at(field::macAdress))) == 0)
            added = konnektor.performAction(
                endpoint::addCt,
                Json{
                    {field::ipAdress, old.at(field::ipAdress)}, {field::hostname, ""}, {field::macAdress, ""}, {"TCP_PORT", ""}});
        switch (added) {
            case ActionOutcome::Accepted: printAndLog(green(addedLine(ip))); break;
            case ActionOutcome::Unanswered: work.addsUnanswered.push_back(ip); break;
            case ActionOutcome::Refused:
                printAndLog(red(notAddedLine(ip)));
                allAdded = false;
                break;
        }
    }
    return allAdded;
}

// The terminals whose add-ct answer was lost, as the list read after them shows them: added, or not
// (F241). True when all are there.
bool addsConfirmed(const TerminalWork& work, const std::optional<Json>& listed) {
    bool all = true;
    for (const auto& ip : work.addsUnanswered) {
        const bool there = listed && std::any_of(listed->begin(), listed->end(),
                                                 [&](const Json& row) { return text(row.at(field::ipAdress)) == ip; });
        printAndLog(there ? green(addedLine(ip)) : red(notAddedLine(ip)));
        all = all && there;
    }
    return all;
}

// True when the terminal was paired, or may have been: a pairing whose last answer was lost is
// decided by the list read at the end.
bool pair(KonnektorSession& konnektor, const Json& terminal, TerminalWork& work) {
    const std::string ip = text(terminal.at(field::ipAdress));
    const std::string id = text(terminal.at(field::ctid));
    const std::string paired = "[√] Kartenterminal mit der IP-Adresse '" + ip + "' / ID '" + id + "' wurde erfolgreich gepaired!";
    for (;;) {
        printAndLog(
            yellow("\nAls nächster Schritt wird das Pairing des Kartenterminals mit der IP-Adresse '" + ip + "' gestartet."));
        printAndLog(yellow(" > Stellen Sie sicher, dass das Pairing am Kartenterminal bestätigt werden kann."));
        printAndLog(yellow(" > Bestätigen Sie mit [ENTER], sobald Sie bereit sind ..."));
        readLine("");
        const auto started = konnektor.performForAnswer(endpoint::pairCt, Json{{"CtId", terminal.at(field::ctid)}});
        // Without an ACTION-ID the pairing cannot be finished: the terminal allows no attempt.
        if (!started || !started->is_object() || !started->contains("ACTION-ID")) {
            printAndLog(red("[X] Kartenterminal mit der ID " + id + " erlaubt keinen Pairingversuch (F243)!"));
            return false;
        }
        const Json actionId = started->at("ACTION-ID");
        printAndLog(yellow("\n ==> Bitte bestätigen Sie den Pairingversuch am Terminal '" + ip + "' ...\n"));
        const Json finishing = {
            {"CtId", terminal.at(field::ctid)}, {"ACTION-ID", actionId}, {"Activate", true}, {"FingerprintOK", true}};
        switch (konnektor.performAction(endpoint::pairCtFinishing, finishing)) {
            case ActionOutcome::Accepted:
                printAndLog(green(paired));
                work.activations.push_back({id, ip, ""});
                return true;
            case ActionOutcome::Unanswered: work.activations.push_back({id, ip, paired}); return true;
            case ActionOutcome::Refused: break;
        }
        printAndLog(red("[X] Kartenterminal mit der ID " + id + " konnte nicht gepaired werden (F244)!"));
        printAndLog(
            yellow(" > Vielleicht sind alle Pairing-Blöcke belegt? Soll ein weiterer Pairingversuch unternommen "
                   "werden (j/n)?"));
        if (!isYes(readLine(""))) return false;
    }
}

// True when the terminal is active or paired, or may be (decided at the end).
bool correlate(KonnektorSession& konnektor, const Json& terminal, TerminalWork& work) {
    const std::string ip = text(terminal.at(field::ipAdress));
    const std::string id = text(terminal.at(field::ctid));
    const Json& correlation = terminal.at(field::correlation);
    if (correlation == "ACTIV") {
        printAndLog(green("[√] Kartenterminal mit der IP-Adresse '" + ip + "' / ID '" + id + "' ist bereits aktiv!"));
        return true;
    }
    if (correlation == "PAIRED") {
        const std::string active =
            "[√] Kartenterminal mit der IP-Adresse '" + ip + "' / ID '" + id + "' wurde auf 'aktiv' gesetzt!";
        switch (konnektor.performAction(endpoint::correlateCt,
                                        Json{{field::correlation, "ACTIV"}, {field::ctid, terminal.at(field::ctid)}})) {
            case ActionOutcome::Accepted:
                printAndLog(green(active));
                work.activations.push_back({id, ip, ""});
                return true;
            case ActionOutcome::Unanswered: work.activations.push_back({id, ip, active}); return true;
            case ActionOutcome::Refused: break;
        }
        printAndLog(red(notActiveLine(id)));
        return false;
    }
    if (correlation == "KNOWN") {
        // Assigned, or perhaps assigned when the answer was lost: the pairing tells.
        if (konnektor.performAction(endpoint::correlateCt,
                                    Json{{field::correlation, "ASSIGNED"}, {field::ctid, terminal.at(field::ctid)}}) !=
            ActionOutcome::Refused)
            return pair(konnektor, terminal, work);
        printAndLog(
            red("[X] Kartenterminal mit der ID " + id + " konnte nicht in den Status 'zugewiesen' überführt werden (F242)!"));
        return false;
    }
    return pair(konnektor, terminal, work);
}

// The terminals paired or set active in this run, as the list read at the end shows them: active
// (an owed green line follows), or not (F245). True when all are active.
bool activationsConfirmed(const TerminalWork& work, const Json& finalRows) {
    bool all = true;
    for (const auto& activation : work.activations) {
        const auto row = std::find_if(finalRows.begin(), finalRows.end(),
                                      [&](const Json& r) { return text(r.at(field::ctid)) == activation.ctid; });
        if (row != finalRows.end() && row->at(field::correlation) == "ACTIV") {
            if (!activation.owedLine.empty()) printAndLog(green(activation.owedLine));
            continue;
        }
        printAndLog(red(notActiveLine(activation.ctid)));
        all = false;
    }
    return all;
}

void warnAboutSharedMacs(const Json& oldRows) {
    std::map<std::string, int> count;
    for (const auto& old : oldRows) ++count[text(old.at(field::macAdress))];
    for (const auto& [mac, n] : count)
        if (n > 1)
            printAndLog(yellow(" > Achtung: " + std::to_string(n) + " Kartenterminals haben die MAC-Adresse '" + mac +
                               "'. Ihre Verweise im Infomodell erhalten dieselbe ID; bitte prüfen Sie die Zuordnung."));
}

// Matching by MAC address cannot tell apart terminals of the new Konnektor that share one: the old
// terminals with that address all end with the first one's ID.
void warnAboutSharedNewMacs(const Json& newRows) {
    std::map<std::string, std::vector<std::string>> idsByMac;
    for (const auto& row : newRows) idsByMac[text(row.at(field::macAdress))].push_back(text(row.at(field::ctid)));
    for (const auto& [mac, ids] : idsByMac) {
        if (ids.size() < 2) continue;
        printAndLog(yellow(" > Achtung: " + std::to_string(ids.size()) +
                           " Kartenterminals am neuen Konnektor haben die MAC-Adresse '" + mac + "' (IDs " + quotedList(ids) +
                           "). Die Verweise der alten Kartenterminals mit dieser MAC-Adresse erhalten die ID '" + ids.front() +
                           "'; bitte prüfen Sie die Zuordnung."));
    }
}

// An old terminal that the new Konnektor does not list keeps its old ID in the model; when the new
// Konnektor has given that ID to another device, the references now point at that device.
void warnAboutIdsHeldByOthers(const Json& oldRows, const Json& newRows, const TerminalIdMap& ids) {
    const std::set<std::string> listedMacs = macsOf(newRows);
    for (const auto& old : oldRows) {
        const std::string mac = text(old.at(field::macAdress));
        if (listedMacs.count(mac) > 0) continue;
        const std::string& kept = ids.at(text(old.at(field::ctid)));
        const auto holder =
            std::find_if(newRows.begin(), newRows.end(), [&](const Json& row) { return text(row.at(field::ctid)) == kept; });
        if (holder == newRows.end()) continue;
        printAndLog(yellow(" > Achtung: Das Kartenterminal mit der IP " + text(old.at(field::ipAdress)) + " (MAC-Adresse '" +
                           mac + "') ist am neuen Konnektor nicht vorhanden und behält im Infomodell die ID '" + kept +
                           "'. Diese ID trägt am neuen Konnektor das Kartenterminal mit der IP " +
                           text(holder->at(field::ipAdress)) + " (MAC-Adresse '" + text(holder->at(field::macAdress)) +
                           "'); bitte prüfen Sie die Zuordnung."));
    }
}

std::vector<std::string> activeIds(const Json& rows) {
    std::vector<std::string> ids;
    for (const auto& row : rows)
        if (row.at(field::correlation) == "ACTIV") ids.push_back(text(row.at(field::ctid)));
    return ids;
}

void warnAboutRepeatedNames(const std::vector<RepeatedName>& repeated) {
    for (const auto& r : repeated)
        printAndLog(yellow(" > Achtung: Im Infomodell erhielten zwei Einträge denselben Namen '" + r.name +
                           "'; der Eintrag mit dem bisherigen Namen '" + r.original +
                           "' wurde nicht übernommen. Bitte prüfen Sie die Zuordnung."));
}

}  // namespace

Json carriedOverModel(const KonnektorInfo& working) {
    const Json* model = findMember(working, endpoint::infomodell);
    return model ? *model : Json(nullptr);
}

void restoreCarriedOverModel(KonnektorInfo& working, const Json& model) { working[endpoint::infomodell] = model; }

TerminalSetup CardTerminalOperations::addKTs(const KonnektorInfo& snapshot, KonnektorInfo& working) {
    Step step("addKTs");
    KonnektorSession& konnektor = access();
    TerminalWork work;
    // A refusal has been reported; the terminals already known are listed all the same.
    bool complete = konnektor.performData(endpoint::discoverCts, Json::object());
    pauseWithCountdown(settings::scaledPause(kDiscoveryPause));

    const Json oldRows = oldTerminalRows(snapshot);
    // A list that cannot be read tells nothing about what the search found: nothing is added.
    const auto discovered = terminalRows(konnektor);
    complete = (discovered && addMissingTerminals(konnektor, oldRows, macsOf(*discovered), work)) && complete;
    warnAboutSharedMacs(oldRows);

    std::set<std::string> knownOnly;
    for (const auto& old : oldRows)
        if (old.at(field::correlation) == "KNOWN") knownOnly.insert(text(old.at(field::macAdress)));
    const auto listed = terminalRows(konnektor);
    complete = addsConfirmed(work, listed) && complete && listed;
    if (listed)
        for (const auto& terminal : *listed)
            if (knownOnly.count(text(terminal.at(field::macAdress))) == 0)
                complete = correlate(konnektor, terminal, work) && complete;

    // Without the saved model, or without the new IDs, the Konnektor keeps the model it has. The
    // model is always carried over from the snapshot's, with the old IDs, however often this runs.
    // The same list shows whether the terminals paired or set active now are active.
    const Json* savedModel = usableSection(snapshot, endpoint::infomodell);
    const auto finalRows = savedModel || !work.activations.empty() ? terminalRows(konnektor) : std::nullopt;
    complete = complete && finalRows;
    if (finalRows) complete = activationsConfirmed(work, *finalRows) && complete;
    if (finalRows && savedModel) {
        const TerminalIdMap ids = newIdsByOldId(oldRows, *finalRows);
        warnAboutSharedNewMacs(*finalRows);
        warnAboutIdsHeldByOthers(oldRows, *finalRows, ids);
        std::vector<RepeatedName> repeated;
        working[endpoint::infomodell] = remapTerminalIds(*savedModel, ids, &repeated);
        warnAboutRepeatedNames(repeated);
        complete = konnektor.storeData(endpoint::infomodell, working[endpoint::infomodell]) && complete;
    }

    // The trust-list step (crlAndTsl) switched the scope off: it goes on again whatever became of
    // the terminals and the model above. Should the Konnektor refuse, phase 2 tries again before
    // its post-check (onlineScopeLeftOff).
    complete = settings().switchOnlineScopeOn(working) && complete;

    pauseWithCountdown(settings::scaledPause(kFinalPause));
    printAndLog("");
    return {finalRows ? activeIds(*finalRows) : std::vector<std::string>{}, complete};
}

bool CardTerminalOperations::showsActiveTerminals(const std::vector<std::string>& ids) {
    if (ids.empty()) return true;
    const auto rows = terminalRows(access());
    if (!rows) return false;
    const std::vector<std::string> active = activeIds(*rows);
    return std::all_of(ids.begin(), ids.end(),
                       [&](const std::string& id) { return std::find(active.begin(), active.end(), id) != active.end(); });
}

}  // namespace qvx
