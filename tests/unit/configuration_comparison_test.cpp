/*
 * Builds two agreeing configuration records, patches the snapshot side, the new side or both, and
 * runs compareWithSnapshot under a ComparisonScope. It checks the deviations and expected changes
 * it returns, rendered as text lines and compared in order. The cases cover recursive paths and
 * cut values, unread and unwritten sections, and values the set-up writes on purpose. They also
 * cover registration per chosen card, card terminals matched by MAC address with the model's
 * references following their new IDs, and hidden secrets. Finally they check which reference each
 * deviation names and look-alike values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "konnektor/configuration_comparison.h"
#include "konnektor/difference_display.h"
#include "report/comparison_card.h"
#include "util/json_text.h"
#include "util/secret_names.h"

namespace qvx {
namespace {

// Two records that agree in every compared section: each case patches one side or both.
Json agreeingRecord() {
    // Every compared section holds data, so a patch can make one unread by setting it to false or
    // by nulling all its members. Merge patch removes a member set to null, so {"A": null} leaves
    // {}. MGM_LU_ONLINE already holds ENABLE, the value the set-up writes, and both registration
    // card fields hold 801. The expected strings depend on the parsed records keeping their
    // members in the order written, e.g. SMBEN before SMB2M.
    return parseJson(R"({
      "umgebung": {"IS_PRODUCTIVE": true}, "infoservice": {"PRODUCTINFORMATION_PRODUCT_TYPE_VERSION": "4.7.2"},
      "cardservice": {"A": 1}, "cardterminalservice": {"A": 1}, "certificateservice": {"A": 1},
      "protocolservice": {"A": 1}, "vpnservice": {"A": 1}, "dnsservice": {"A": 1}, "management": {"MGM_LU_ONLINE": "ENABLE"},
      "fmvsdm": {"A": 1}, "usermanagement": {"A": 1}, "update": {"A": 1}, "clientsysteme": {"A": 1},
      "signservice": {"A": 1}, "lanwanservice": {"A": 1}, "ntpservice": {"A": 1}, "users": [],
      "registrationservice": {"MGM_ZGDP_CONTRACTID": "ZGD-1", "MGM_TI_ACCESS_GRANTED": "ENABLE",
                              "MGM_ZGDP_SMCB": "801", "MGM_TI_ACCESS_GRANTED_USED_SMCB": "801"},
      "cardterminals": {"rows": []},
      "infomodell": {"SMBEN": [], "SMB2M": []}
    })");
}

// Each difference as "path: Sicherung 'reference' / 'now'" ("Einrichtung" where the reference is
// what the set-up wrote).
std::vector<std::string> lines(const std::vector<Difference>& differences) {
    // Rendering through referenceName keeps the expected strings in step with the names the
    // comparison itself uses ("Sicherung" or "Einrichtung"). Comparing text rather than structs
    // gives readable failures.
    std::vector<std::string> out;
    for (const auto& d : differences)
        out.push_back(d.path + ": " + referenceName(d.against) + " '" + d.reference + "' / '" + d.now + "'");
    return out;
}

// One scenario: two merge patches for the agreeing record and the two lists of lines the
// comparison must produce, in that order.
struct Case {
    // Label handed to SCOPED_TRACE so a failure names its case.
    std::string what;
    // Merge patch applied to the snapshot's record.
    std::string savedPatch;
    // Merge patch applied to the record read from the new Konnektor.
    std::string nowPatch;
    // Differences the set-up does not account for, rendered by lines.
    std::vector<std::string> deviations;
    // Differences the set-up accounts for; empty unless a case lists them.
    std::vector<std::string> expectedChanges = {};
    // Defaults to a value-initialised scope. Cases set referenceEnvironment, unreadNow or
    // chosenSmcb only where they test them.
    ComparisonScope scope = {};
};

// Both sides start from the same record, so every difference reported comes from the patches
// alone.
void check(const Case& c) {
    SCOPED_TRACE(c.what);
    Json saved = agreeingRecord();
    Json now = agreeingRecord();
    // JSON Merge Patch replaces arrays whole and recurses only into objects. So a patch on rows or
    // on SMBEN swaps the entire list, while a patch on one member leaves its siblings.
    saved.merge_patch(parseJson(c.savedPatch));
    now.merge_patch(parseJson(c.nowPatch));
    // The snapshot goes first and the new record second; the rendered lines show them in that
    // order.
    const ComparisonResult result = compareWithSnapshot(saved, now, c.scope);
    // Both lists are compared element by element, so the order in which the comparison emits its
    // differences is part of what is tested.
    EXPECT_EQ(lines(result.deviations), c.deviations);
    EXPECT_EQ(lines(result.expectedChanges), c.expectedChanges);
}

// A longer value shows this many characters, "…" included (difference_display_test has the cuts).
constexpr std::size_t kShown = kShownCharacters;

// Paths join member names with dots and list positions with [n]. A side lacking a value shows
// "(fehlt)", and a member only the new side has is not reported. 60 and 60.0 count as equal. A
// value of another kind, or an extra list element, is shown as compact JSON.
TEST(ConfigurationComparison, MembersCompareRecursivelyWithTheirPath) {
    // Twenty characters past the limit, so the value is certainly cut: kShown - 1 copies of x plus
    // the ellipsis.
    const std::string longText(kShown + 20, 'x');
    const Case cases[] = {
        {"equal", "{}", "{}", {}},
        {"changed",
         R"({"dnsservice": {"DNS_LAN_DOMAIN": "praxis.lan"}})",
         R"({"dnsservice": {"DNS_LAN_DOMAIN": ""}})",
         {"dnsservice.DNS_LAN_DOMAIN: Sicherung 'praxis.lan' / ''"}},
        {"missing on the new side",
         R"({"protocolservice": {"PROT_LOG_DAYS": 180}})",
         "{}",
         {"protocolservice.PROT_LOG_DAYS: Sicherung '180' / '(fehlt)'"}},
        {"only the new firmware has it", "{}", R"({"protocolservice": {"PROT_NEU": true}})", {}},
        {"number kinds agree", R"({"cardservice": {"T": 60}})", R"({"cardservice": {"T": 60.0}})", {}},
        {"list shorter on the new side",
         R"({"dnsservice": {"S": ["10.0.0.1", "10.0.0.2"]}})",
         R"({"dnsservice": {"S": ["10.0.0.1"]}})",
         {"dnsservice.S[1]: Sicherung '10.0.0.2' / '(fehlt)'"}},
        {"list longer on the new side",
         R"({"dnsservice": {"S": []}})",
         R"({"dnsservice": {"S": [{"IP": "10.0.0.3"}]}})",
         {R"(dnsservice.S[0]: Sicherung '(fehlt)' / '{"IP":"10.0.0.3"}')"}},
        {"deep path",
         R"({"lanwanservice": {"R": [{"N": "a"}, {"N": "b", "G": {"X": 1}}]}})",
         R"({"lanwanservice": {"R": [{"N": "a"}, {"N": "b", "G": {"X": 2}}]}})",
         {"lanwanservice.R[1].G.X: Sicherung '1' / '2'"}},
        {"kind changed",
         R"({"update": {"U": {"V": 1}}})",
         R"({"update": {"U": "1"}})",
         {R"(update.U: Sicherung '{"V":1}' / '1')"}},
        {"long values cut",
         "{\"fmvsdm\": {\"SRV\": \"" + longText + "\"}}",
         R"({"fmvsdm": {"SRV": "ä"}})",
         {"fmvsdm.SRV: Sicherung '" + std::string(kShown - 1, 'x') + "…' / 'ä'"}},
    };
    for (const auto& c : cases) check(c);
    // One umlaut (two bytes) more than is shown: the cut falls after a whole character, never inside
    // one.
    std::string umlauts;
    // Each ö is two bytes in UTF-8, so kShown + 1 characters take 2 * (kShown + 1) bytes. If
    // kShown were 10, the 22 bytes would show as the first 18 bytes (nine whole ö) plus the
    // ellipsis. Patching SRV to null deletes it on the new side, hence "(fehlt)".
    for (std::size_t i = 0; i < kShown + 1; ++i) umlauts += "ö";
    check({"cut counts characters",
           "{\"fmvsdm\": {\"SRV\": \"" + umlauts + "\"}}",
           R"({"fmvsdm": {"SRV": null}})",
           {"fmvsdm.SRV: Sicherung '" + umlauts.substr(0, 2 * (kShown - 1)) + "…' / '(fehlt)'"}});
}

// A section counts as unread on the snapshot side when it is false, an object emptied by the
// patch, or deleted. It then yields a single line at the section path with "(nicht gelesen)" in
// place of its members. On the new side, an emptied section counts as unread only when
// scope.unreadNow names it. Otherwise it shows as '{}' (see the last test). umgebung, ntpservice,
// users, infoservice and cards are not reported at all. With referenceEnvironment set,
// lanwanservice is left uncompared.
TEST(ConfigurationComparison, UnreadableSectionsCountOnceAndUnwrittenOnesNotAtAll) {
    const Case cases[] = {
        {"snapshot false", R"({"vpnservice": false})", "{}", {R"(vpnservice: Sicherung '(nicht gelesen)' / '{"A":1}')"}},
        {"snapshot {}", R"({"signservice": {"A": null}})", "{}", {R"(signservice: Sicherung '(nicht gelesen)' / '{"A":1}')"}},
        {"snapshot without it", R"({"update": null})", "{}", {R"(update: Sicherung '(nicht gelesen)' / '{"A":1}')"}},
        {"model in the snapshot unread",
         R"({"infomodell": false})",
         "{}",
         {R"(infomodell: Sicherung '(nicht gelesen)' / '{"SMBEN":[],"SMB2M":[]}')"}},
        {"read of the new Konnektor failed",
         "{}",
         R"({"management": false})",
         {R"(management: Sicherung '{"MGM_LU_ONLINE":"ENABLE"}' / '(nicht gelesen)')"}},
        {"read reported failed although {}",
         "{}",
         R"({"dnsservice": {"A": null}})",
         {R"(dnsservice: Sicherung '{"A":1}' / '(nicht gelesen)')"},
         {},
         {.referenceEnvironment = false, .unreadNow = {"dnsservice"}}},
        {"both sides",
         R"({"cardterminals": false})",
         R"({"cardterminals": false})",
         {"cardterminals: Sicherung '(nicht gelesen)' / '(nicht gelesen)'"}},
        {"sections never written",
         R"({"umgebung": {"IS_PRODUCTIVE": false}, "ntpservice": false, "users": [1]})",
         R"({"infoservice": false, "cards": {"rows": [1]}})",
         {}},
        {"reference environment leaves the network alone",
         R"({"lanwanservice": {"A": 2}})",
         "{}",
         {},
         {},
         {.referenceEnvironment = true, .unreadNow = {}}},
        {"production compares it", R"({"lanwanservice": {"A": 2}})", "{}", {"lanwanservice.A: Sicherung '2' / '1'"}},
    };
    // Each case runs under its own scope trace; a failure in one does not stop the rest.
    for (const auto& c : cases) check(c);
}

// A field the set-up writes on purpose is an expected change only when it holds the value written.
TEST(ConfigurationComparison, WhatTheSetUpWritesOnPurposeMustHoldItsValue) {
    // The set-up writes ENABLE to ANCL_TLS_MANDATORY and MGM_LU_ONLINE, CERTIFICATE to
    // ANCL_CAUT_MODE, and 250 to SAK_COMFORT_SIGNATURE_MAX. A change to exactly that value is an
    // expected change. Any other value on those fields is a deviation, and when the snapshot held
    // something else the deviation is measured against the written value ("Einrichtung"). A list
    // in place of the written text, as for the timer, is compared with the snapshot instead. A
    // number answered for written text still counts as the written value. A field of the same name
    // in another section is compared like any other.
    const Case cases[] = {
        {"authentication and signature as written",
         R"({"clientsysteme": {"ANCL_TLS_MANDATORY": "DISABLE", "ANCL_CAUT_MODE": "KEINE", "ANCL_CUP_LIST": []},
             "signservice": {"SAK_COMFORT_SIGNATURE": "DISABLE", "SAK_SIMPLE_SIGNATURE_MODE": "A"}})",
         R"({"clientsysteme": {"ANCL_TLS_MANDATORY": "ENABLE", "ANCL_CAUT_MODE": "CERTIFICATE", "ANCL_CUP_LIST": [1]},
             "signservice": {"SAK_COMFORT_SIGNATURE": "ENABLE", "SAK_SIMPLE_SIGNATURE_MODE": "B"}})",
         {"clientsysteme.ANCL_CUP_LIST[0]: Sicherung '(fehlt)' / '1'",
          "signservice.SAK_SIMPLE_SIGNATURE_MODE: Sicherung 'A' / 'B'"},
         {"clientsysteme.ANCL_TLS_MANDATORY: Sicherung 'DISABLE' / 'ENABLE'",
          "clientsysteme.ANCL_CAUT_MODE: Sicherung 'KEINE' / 'CERTIFICATE'",
          "signservice.SAK_COMFORT_SIGNATURE: Sicherung 'DISABLE' / 'ENABLE'"}},
        {"stores the Konnektor ignored: the snapshot's values stayed",
         R"({"clientsysteme": {"ANCL_TLS_MANDATORY": "DISABLE", "ANCL_CAUT_MODE": "KEINE"},
             "management": {"MGM_LU_ONLINE": "DISABLE"}})",
         R"({"clientsysteme": {"ANCL_TLS_MANDATORY": "DISABLE", "ANCL_CAUT_MODE": "KEINE"},
             "management": {"MGM_LU_ONLINE": "DISABLE"}})",
         {"management.MGM_LU_ONLINE: Einrichtung 'ENABLE' / 'DISABLE'",
          "clientsysteme.ANCL_TLS_MANDATORY: Einrichtung 'ENABLE' / 'DISABLE'",
          "clientsysteme.ANCL_CAUT_MODE: Einrichtung 'CERTIFICATE' / 'KEINE'"}},
        {"another value than the one written",
         R"({"signservice": {"SAK_COMFORT_SIGNATURE_MAX": "100", "SAK_COMFORT_SIGNATURE_TIMER": "24"}})",
         R"({"signservice": {"SAK_COMFORT_SIGNATURE_MAX": "500", "SAK_COMFORT_SIGNATURE_TIMER": ["24"]}})",
         {"signservice.SAK_COMFORT_SIGNATURE_MAX: Einrichtung '250' / '500'",
          R"(signservice.SAK_COMFORT_SIGNATURE_TIMER: Sicherung '24' / '["24"]')"}},
        {"the text written answered as a number",
         R"({"signservice": {"SAK_COMFORT_SIGNATURE_MAX": 250, "SAK_COMFORT_SIGNATURE_TIMER": 360}})",
         R"({"signservice": {"SAK_COMFORT_SIGNATURE_MAX": "250", "SAK_COMFORT_SIGNATURE_TIMER": 24}})",
         {},
         {R"(signservice.SAK_COMFORT_SIGNATURE_MAX: Sicherung '250' / '"250"')",
          "signservice.SAK_COMFORT_SIGNATURE_TIMER: Sicherung '360' / '24'"}},
        {"written although the snapshot lacked it",
         "{}",
         R"({"clientsysteme": {"ANCL_DVD_OPEN": "ENABLE", "ANCL_CAUT_MANDATORY": "DISABLE"}})",
         {"clientsysteme.ANCL_CAUT_MANDATORY: Einrichtung 'ENABLE' / 'DISABLE'"},
         {"clientsysteme.ANCL_DVD_OPEN: Sicherung '(fehlt)' / 'ENABLE'"}},
        {"gone on the new side",
         R"({"clientsysteme": {"ANCL_DVD_OPEN": "ENABLE"}})",
         "{}",
         {"clientsysteme.ANCL_DVD_OPEN: Sicherung 'ENABLE' / '(fehlt)'"}},
        {"ONLINE switched on again",
         R"({"management": {"MGM_LU_ONLINE": "DISABLE"}})",
         "{}",
         {},
         {"management.MGM_LU_ONLINE: Sicherung 'DISABLE' / 'ENABLE'"}},
        {"a field of that name elsewhere is compared",
         R"({"dnsservice": {"MGM_LU_ONLINE": "DISABLE"}})",
         R"({"dnsservice": {"MGM_LU_ONLINE": "ENABLE"}})",
         {"dnsservice.MGM_LU_ONLINE: Sicherung 'DISABLE' / 'ENABLE'"}},
    };
    // The second case patches both sides alike: the fields stayed at the snapshot's values
    // although the set-up wrote others, so each is a deviation against "Einrichtung".
    for (const auto& c : cases) check(c);
}

// The set-up registers under the contract for the chosen card. With chosenSmcb set, both card
// fields must hold that card: a change to it is expected, and anything else (empty text, 801) is a
// deviation against "Einrichtung". Without a chosen card, one new card in both fields is expected.
// A change in only one field, or deletion, is a deviation. The access grant time may change, but a
// change of the registration state yields no line. A changed or missing contract ID is always a
// deviation.
TEST(ConfigurationComparison, TheRegistrationRunsUnderTheContractForTheChosenCard) {
    // Designated initialisers must follow the declaration order of ComparisonScope, hence all
    // three members are spelled out.
    const ComparisonScope chose802 = {.referenceEnvironment = false, .unreadNow = {}, .chosenSmcb = "802"};
    const Case cases[] = {
        {"time and chosen card expected",
         R"({"registrationservice": {"MGM_TI_ACCESS_GRANTED_DATETIME": "2019-05-14T10:23:51", "MGM_ZGDP_REGISTRATION_STATE": "REGISTRIERT"}})",
         R"({"registrationservice": {"MGM_TI_ACCESS_GRANTED_DATETIME": "2026-12-16T09:00:00", "MGM_ZGDP_REGISTRATION_STATE": "IN_ARBEIT",
             "MGM_ZGDP_SMCB": "802", "MGM_TI_ACCESS_GRANTED_USED_SMCB": "802"}})",
         {},
         {"registrationservice.MGM_ZGDP_SMCB: Sicherung '801' / '802'",
          "registrationservice.MGM_TI_ACCESS_GRANTED_USED_SMCB: Sicherung '801' / '802'",
          "registrationservice.MGM_TI_ACCESS_GRANTED_DATETIME: Sicherung '2019-05-14T10:23:51' / '2026-12-16T09:00:00'"},
         chose802},
        {"registration refused, the contract already present",
         "{}",
         R"({"registrationservice": {"MGM_TI_ACCESS_GRANTED": "DISABLE", "MGM_ZGDP_SMCB": "", "MGM_TI_ACCESS_GRANTED_USED_SMCB": ""}})",
         {"registrationservice.MGM_TI_ACCESS_GRANTED: Sicherung 'ENABLE' / 'DISABLE'",
          "registrationservice.MGM_ZGDP_SMCB: Einrichtung '802' / ''",
          "registrationservice.MGM_TI_ACCESS_GRANTED_USED_SMCB: Einrichtung '802' / ''"},
         {},
         chose802},
        {"registered with another card than the chosen one",
         "{}",
         "{}",
         {"registrationservice.MGM_ZGDP_SMCB: Einrichtung '802' / '801'",
          "registrationservice.MGM_TI_ACCESS_GRANTED_USED_SMCB: Einrichtung '802' / '801'"},
         {},
         chose802},
        {"no card chosen: one card in both fields",
         "{}",
         R"({"registrationservice": {"MGM_ZGDP_SMCB": "803", "MGM_TI_ACCESS_GRANTED_USED_SMCB": "803"}})",
         {},
         {"registrationservice.MGM_ZGDP_SMCB: Sicherung '801' / '803'",
          "registrationservice.MGM_TI_ACCESS_GRANTED_USED_SMCB: Sicherung '801' / '803'"}},
        {"no card chosen: the fields disagree",
         "{}",
         R"({"registrationservice": {"MGM_TI_ACCESS_GRANTED_USED_SMCB": "803"}})",
         {"registrationservice.MGM_TI_ACCESS_GRANTED_USED_SMCB: Sicherung '801' / '803'"}},
        {"no card chosen: empty",
         "{}",
         R"({"registrationservice": {"MGM_ZGDP_SMCB": null, "MGM_TI_ACCESS_GRANTED_USED_SMCB": null}})",
         {"registrationservice.MGM_ZGDP_SMCB: Sicherung '801' / '(fehlt)'",
          "registrationservice.MGM_TI_ACCESS_GRANTED_USED_SMCB: Sicherung '801' / '(fehlt)'"}},
        {"registration under another contract",
         "{}",
         R"({"registrationservice": {"MGM_ZGDP_CONTRACTID": ""}})",
         {"registrationservice.MGM_ZGDP_CONTRACTID: Sicherung 'ZGD-1' / ''"}},
        {"registration without a contract",
         "{}",
         R"({"registrationservice": {"MGM_ZGDP_CONTRACTID": null, "X": 1}})",
         {"registrationservice.MGM_ZGDP_CONTRACTID: Sicherung 'ZGD-1' / '(fehlt)'"}},
    };
    // The expected changes appear in the order SMCB, USED_SMCB, grant time, which the comparison
    // must keep.
    for (const auto& c : cases) check(c);
}

// Terminals are matched by MAC address, not by CTID, and their paths use the MAC. A snapshot
// reference in the model to an old CTID is expected to name the new CTID of the terminal with the
// same MAC. The set-up activates terminals that were paired, so PAIRED turning ACTIV is an
// expected change.
TEST(ConfigurationComparison, TerminalsAreFoundByMacAndTheModelFollowsTheirNewIds) {
    // CT_1 and CT_2 came back with swapped IDs, CT_3 as CT_4; the model's references follow them.
    const char* saved = R"({
      "cardterminals": {"rows": [
        {"CTID": "CT_1", "IP_ADRESS": "10.0.0.31", "MAC_ADRESS": "M1", "CORRELATION": "ACTIV"},
        {"CTID": "CT_2", "IP_ADRESS": "10.0.0.32", "MAC_ADRESS": "M2", "CORRELATION": "PAIRED"},
        {"CTID": "CT_3", "IP_ADRESS": "10.0.0.33", "MAC_ADRESS": "M3", "CORRELATION": "KNOWN"}]},
      "infomodell": {"KT2M": [{"ID_L": "Mandant-1", "ID_R": "CT_1"}, {"ID_L": "Mandant-1", "ID_R": "CT_3"}],
                     "SMBEN": [{"ID": "SMB-1", "ICCSN": "801"}], "SMB2M": [{"ID_L": "Mandant-1", "ID_R": "SMB-1"}]}
    })";
    // By MAC: M1 was CT_1 and is now CT_2, M2 was CT_2 and is now CT_1, and M3 was CT_3 and is now
    // CT_4. IPs and M3's KNOWN state are unchanged, so only M2's correlation differs.
    const std::string rows = R"(
        {"CTID": "CT_2", "IP_ADRESS": "10.0.0.31", "MAC_ADRESS": "M1", "CORRELATION": "ACTIV"},
        {"CTID": "CT_1", "IP_ADRESS": "10.0.0.32", "MAC_ADRESS": "M2", "CORRELATION": "ACTIV"},
        {"CTID": "CT_4", "IP_ADRESS": "10.0.0.33", "MAC_ADRESS": "M3", "CORRELATION": "KNOWN"})";
    // KT2M references follow the mapping: CT_1 (M1) becomes CT_2 and CT_3 (M3) becomes CT_4, so
    // these entries produce no line.
    const std::string model = R"("KT2M": [{"ID_L": "Mandant-1", "ID_R": "CT_2"}, {"ID_L": "Mandant-1", "ID_R": "CT_4"}])";
    // A second card entry and its assignment to the same Mandant, both at index 1. The comparison
    // treats them as expected changes.
    const std::string newCard = R"("SMBEN": [{"ID": "SMB-1", "ICCSN": "801"}, {"ICCSN": "803", "ID": "SMC-B-Neu-1"}],
                                   "SMB2M": [{"ID_L": "Mandant-1", "ID_R": "SMB-1"}, {"ID_L": "Mandant-1", "ID_R": "SMC-B-Neu-1"}])";
    // Merge patch on infomodell replaces KT2M, SMBEN and SMB2M whole, and the rows array replaces
    // the terminal list.
    const std::string asSetUp =
        R"({"cardterminals": {"rows": [)" + rows + R"(]}, "infomodell": {)" + model + ", " + newCard + "}}";
    // Expected as additions by the set-up; the last check shows an SMBEN entry with another ID is
    // a deviation instead.
    const std::vector<std::string> newCardEntries = {
        R"(infomodell.SMBEN[1]: Sicherung '(fehlt)' / '{"ICCSN":"803","ID":"SMC-B-Neu-1"}')",
        R"(infomodell.SMB2M[1]: Sicherung '(fehlt)' / '{"ID_L":"Mandant-1","ID_R":"SMC-B-Neu-1"}')"};
    const std::vector<std::string> activated = {"cardterminals.M2.CORRELATION: Sicherung 'PAIRED' / 'ACTIV'"};
    // The model's entries come before the terminal's activation in the expected order.
    std::vector<std::string> expectedAll = newCardEntries;
    expectedAll.insert(expectedAll.end(), activated.begin(), activated.end());

    check({"as the set-up leaves it", saved, asSetUp, {}, expectedAll});

    // KT2M[0] still names CT_1, but the snapshot's CT_1 is M1, which is now CT_2. So the set-up's
    // target CT_2 is the reference and the stale CT_1 is a deviation. CT_4 in KT2M[1] still
    // matches.
    const std::string unmapped =
        R"({"infomodell": {"KT2M": [{"ID_L": "Mandant-1", "ID_R": "CT_1"}, {"ID_L": "Mandant-1", "ID_R": "CT_4"}]}})";
    Json now = parseJson(asSetUp);
    // Only KT2M is replaced; SMBEN and SMB2M keep the set-up's entries, so the same expected
    // changes remain.
    now.merge_patch(parseJson(unmapped));
    check({"a reference left behind",
           saved,
           toCompactJson(now),
           {"infomodell.KT2M[0].ID_R: Einrichtung 'CT_2' / 'CT_1'"},
           {R"(infomodell.SMBEN[1]: Sicherung '(fehlt)' / '{"ICCSN":"803","ID":"SMC-B-Neu-1"}')",
            R"(infomodell.SMB2M[1]: Sicherung '(fehlt)' / '{"ID_L":"Mandant-1","ID_R":"SMC-B-Neu-1"}')", activated[0]}});

    // M1 stays PAIRED although the snapshot had it ACTIV, which is a deviation. M2 is missing,
    // reported at its MAC path with the snapshot's IP. M3 moving from KNOWN to ASSIGNED yields no
    // line. With M2 gone, its activation is no longer expected.
    const std::string inactive = R"({"cardterminals": {"rows": [
        {"CTID": "CT_2", "IP_ADRESS": "10.0.0.31", "MAC_ADRESS": "M1", "CORRELATION": "PAIRED"},
        {"CTID": "CT_4", "IP_ADRESS": "10.0.0.33", "MAC_ADRESS": "M3", "CORRELATION": "ASSIGNED"}]}})";
    // now is rebuilt from asSetUp so the previous KT2M patch does not carry over into this case.
    now = parseJson(asSetUp);
    now.merge_patch(parseJson(inactive));
    check({"one inactive, one gone, one only known",
           saved,
           toCompactJson(now),
           {"cardterminals.M1.CORRELATION: Sicherung 'ACTIV' / 'PAIRED'", "cardterminals.M2: Sicherung '10.0.0.32' / '(fehlt)'"},
           newCardEntries});

    // Two devices of the snapshot share a MAC address, a third has none: one new terminal cannot stand
    // in for both, and their model references are not mapped.
    const char* sharing = R"({
      "cardterminals": {"rows": [
        {"CTID": "CT_1", "IP_ADRESS": "10.0.0.31", "MAC_ADRESS": "M1", "CORRELATION": "ACTIV"},
        {"CTID": "CT_2", "IP_ADRESS": "10.0.0.32", "MAC_ADRESS": "M1", "CORRELATION": "PAIRED"},
        {"CTID": "CT_3", "IP_ADRESS": "10.0.0.33", "MAC_ADRESS": "", "CORRELATION": "ACTIV"}]},
      "infomodell": {"KT2M": [{"ID_L": "Mandant-1", "ID_R": "CT_1"}, {"ID_L": "Mandant-1", "ID_R": "CT_2"}],
                     "SMBEN": [{"ID": "SMB-1", "ICCSN": "801"}], "SMB2M": [{"ID_L": "Mandant-1", "ID_R": "SMB-1"}]}
    })";
    // One new terminal with MAC M1 and a new IP cannot stand for both snapshot rows with that MAC.
    // Each of them is reported with its snapshot IP as "(nicht eindeutig)". The snapshot row
    // without a MAC gets the path "cardterminals." and the same result, although a new row has its
    // IP. Neither KT2M reference is mapped, so both are compared with the snapshot's CTIDs.
    const std::string oneForTwo = R"({"cardterminals": {"rows": [
        {"CTID": "CT_7", "IP_ADRESS": "10.0.0.40", "MAC_ADRESS": "M1", "CORRELATION": "ACTIV"},
        {"CTID": "CT_8", "IP_ADRESS": "10.0.0.33", "MAC_ADRESS": "", "CORRELATION": "ACTIV"}]},
      "infomodell": {"KT2M": [{"ID_L": "Mandant-1", "ID_R": "CT_7"}, {"ID_L": "Mandant-1", "ID_R": "CT_7"}],
                     "SMBEN": [{"ID": "SMB-1", "ICCSN": "801"}], "SMB2M": [{"ID_L": "Mandant-1", "ID_R": "SMB-1"}]}})";
    check({"one new terminal for two of the snapshot",
           sharing,
           oneForTwo,
           {"infomodell.KT2M[0].ID_R: Sicherung 'CT_1' / 'CT_7'", "infomodell.KT2M[1].ID_R: Sicherung 'CT_2' / 'CT_7'",
            "cardterminals.M1: Sicherung '10.0.0.31' / '(nicht eindeutig)'",
            "cardterminals.M1: Sicherung '10.0.0.32' / '(nicht eindeutig)'",
            "cardterminals.: Sicherung '10.0.0.33' / '(nicht eindeutig)'"}});
    // The two M1 rows are told apart by IP: CT_7 at .31 is the old CT_1, and CT_8 at .32 is the
    // old CT_2, whose activation is expected. KT2M maps CT_1 to CT_7 and CT_2 to CT_8, matching
    // the new model, so no line. The row without a MAC still stays ambiguous.
    const std::string toldApart = R"({"cardterminals": {"rows": [
        {"CTID": "CT_8", "IP_ADRESS": "10.0.0.32", "MAC_ADRESS": "M1", "CORRELATION": "ACTIV"},
        {"CTID": "CT_7", "IP_ADRESS": "10.0.0.31", "MAC_ADRESS": "M1", "CORRELATION": "ACTIV"}]},
      "infomodell": {"KT2M": [{"ID_L": "Mandant-1", "ID_R": "CT_7"}, {"ID_L": "Mandant-1", "ID_R": "CT_8"}],
                     "SMBEN": [{"ID": "SMB-1", "ICCSN": "801"}], "SMB2M": [{"ID_L": "Mandant-1", "ID_R": "SMB-1"}]}})";
    check({"a shared MAC told apart by the IP addresses",
           sharing,
           toldApart,
           {"cardterminals.: Sicherung '10.0.0.33' / '(nicht eindeutig)'"},
           {"cardterminals.M1.CORRELATION: Sicherung 'PAIRED' / 'ACTIV'"}});

    // SMBEN is replaced by a list whose second entry carries an ID the set-up does not add, so it
    // becomes a deviation. SMB2M still holds the set-up's assignment, which stays expected.
    const std::string otherCard =
        R"({"infomodell": {"SMBEN": [{"ID": "SMB-1", "ICCSN": "801"}, {"ICCSN": "803", "ID": "SMB-Fremd"}]}})";
    now = parseJson(asSetUp);
    now.merge_patch(parseJson(otherCard));
    check({"an entry the set-up does not add",
           saved,
           toCompactJson(now),
           {R"(infomodell.SMBEN[1]: Sicherung '(fehlt)' / '{"ICCSN":"803","ID":"SMB-Fremd"}')"},
           {R"(infomodell.SMB2M[1]: Sicherung '(fehlt)' / '{"ID_L":"Mandant-1","ID_R":"SMC-B-Neu-1"}')", activated[0]}});
}

// Values under secret names are still compared: equal ones give no line and a missing side still
// shows "(fehlt)". Every shown value, however, reads "(verborgen)". Under a secret list each
// element is hidden at its own index. Under a secret map the comparison descends, so only the
// differing DATA member is reported. Inside a map rendered whole, secret members are replaced by
// the text "(verborgen)" whatever their kind. 300 against "300" is not shown in JSON form either.
TEST(ConfigurationComparison, SecretsAreComparedButNeverShown) {
    const Case cases[] = {
        {"text under a secret name",
         R"({"vpnservice": {"VPN_SHARED_SECRET": "alt-4711"}})",
         R"({"vpnservice": {"VPN_SHARED_SECRET": "neu-0815"}})",
         {"vpnservice.VPN_SHARED_SECRET: Sicherung '(verborgen)' / '(verborgen)'"}},
        {"equal secrets agree", R"({"vpnservice": {"proxy_password": "x"}})", R"({"vpnservice": {"proxy_password": "x"}})", {}},
        {"missing on one side",
         R"({"vpnservice": {"PIN": "1234"}})",
         "{}",
         {"vpnservice.PIN: Sicherung '(verborgen)' / '(fehlt)'"}},
        {"a list under a secret name",
         R"({"fmvsdm": {"KEY_RECEIPT": [{"MANDANT_ID": "M", "KEY": "8174"}]}})",
         R"({"fmvsdm": {"KEY_RECEIPT": []}})",
         {"fmvsdm.KEY_RECEIPT[0]: Sicherung '(verborgen)' / '(fehlt)'"}},
        {"texts of a list under a secret name",
         R"({"vpnservice": {"VPN_KEY": ["k1"]}})",
         R"({"vpnservice": {"VPN_KEY": ["k2"]}})",
         {"vpnservice.VPN_KEY[0]: Sicherung '(verborgen)' / '(verborgen)'"}},
        {"a number under a secret name",
         R"({"vpnservice": {"VPN_PIN": 1234}})",
         R"({"vpnservice": {"VPN_PIN": 4321}})",
         {"vpnservice.VPN_PIN: Sicherung '(verborgen)' / '(verborgen)'"}},
        {"a whole map under a secret name, and its members",
         R"({"vpnservice": {"VPN_KEY": {"ALG": "AES", "DATA": "abc"}, "vpnPassword": "a"}})",
         R"({"vpnservice": {"VPN_KEY": {"ALG": "AES", "DATA": "xyz"}, "vpnPassword": "b"}})",
         {"vpnservice.VPN_KEY.DATA: Sicherung '(verborgen)' / '(verborgen)'",
          "vpnservice.vpnPassword: Sicherung '(verborgen)' / '(verborgen)'"}},
        {"secret members inside a shown map, whatever their kind",
         R"({"fmvsdm": {"L": [{"PassPhrase": "x", "VPN_TOKEN": {"T": 1}, "VPN_PSK": [1, 2]}]}})",
         R"({"fmvsdm": {"L": []}})",
         {R"~(fmvsdm.L[0]: Sicherung '{"PassPhrase":"(verborgen)","VPN_TOKEN":"(verborgen)","VPN_PSK":"(verborgen)"}' / '(fehlt)')~"}},
        {"look-alike secrets stay hidden",
         R"({"vpnservice": {"VPN_PSK": 300}})",
         R"({"vpnservice": {"VPN_PSK": "300"}})",
         {"vpnservice.VPN_PSK: Sicherung '(verborgen)' / '(verborgen)'"}},
    };
    for (const auto& c : cases) check(c);
    // The unread line renders the whole section: the patch appended ANCL_CUP_LIST after A, and the
    // password nested in the list is hidden there too.
    check({"a whole section beside an unread one",
           R"({"clientsysteme": {"ANCL_CUP_LIST": [{"PASSWORD": "geheim"}]}})",
           R"({"clientsysteme": false})",
           {R"~(clientsysteme: Sicherung '{"A":1,"ANCL_CUP_LIST":[{"PASSWORD":"(verborgen)"}]}' / '(nicht gelesen)')~"}});
}

// Each deviation names what the new Konnektor's value was compared against: what the set-up wrote
// where that is not the snapshot's value, else the snapshot's.
TEST(ConfigurationComparison, EachDeviationNamesItsReference) {
    // The registration case below measures both card fields against this chosen card.
    const ComparisonScope chose802 = {.referenceEnvironment = false, .unreadNow = {}, .chosenSmcb = "802"};
    // Builds a patch with one terminal, M1, in the given correlation state. It replaces the rows
    // on whichever side it is applied to.
    const auto terminal = [](const char* correlation) {
        return std::string(R"({"cardterminals": {"rows": [{"CTID": "CT_1", "IP_ADRESS": "10.0.0.31", "MAC_ADRESS": "M1", )") +
               R"("CORRELATION": ")" + correlation + R"("}]}})";
    };
    // The reference is what the set-up wrote when the snapshot held something else. It is the
    // snapshot's value when the snapshot already held the written value, as for MGM_LU_ONLINE
    // ENABLE and MAX 250. The same holds for terminals: a paired one is measured against ACTIV as
    // written, and one already ACTIV against the snapshot. Sections written back as they were are
    // always measured against the snapshot.
    const Case cases[] = {
        {"a section written back as it was",
         R"({"dnsservice": {"DNS_LAN_DOMAIN": "praxis.lan"}})",
         R"({"dnsservice": {"DNS_LAN_DOMAIN": "praxis.local"}})",
         {"dnsservice.DNS_LAN_DOMAIN: Sicherung 'praxis.lan' / 'praxis.local'"}},
        {"an intended setting the snapshot held otherwise",
         R"({"clientsysteme": {"ANCL_TLS_MANDATORY": "DISABLE"}})",
         R"({"clientsysteme": {"ANCL_TLS_MANDATORY": "DISABLE"}})",
         {"clientsysteme.ANCL_TLS_MANDATORY: Einrichtung 'ENABLE' / 'DISABLE'"}},
        {"an intended setting the snapshot held already",
         R"({"management": {"MGM_LU_ONLINE": "ENABLE"}})",
         R"({"management": {"MGM_LU_ONLINE": "DISABLE"}})",
         {"management.MGM_LU_ONLINE: Sicherung 'ENABLE' / 'DISABLE'"}},
        {"an intended number the snapshot held already",
         R"({"signservice": {"SAK_COMFORT_SIGNATURE_MAX": 250}})",
         R"({"signservice": {"SAK_COMFORT_SIGNATURE_MAX": 100}})",
         {"signservice.SAK_COMFORT_SIGNATURE_MAX: Sicherung '250' / '100'"}},
        {"the registration against the card chosen in this run",
         "{}",
         R"({"registrationservice": {"MGM_ZGDP_SMCB": "801", "MGM_TI_ACCESS_GRANTED_USED_SMCB": "803"}})",
         {"registrationservice.MGM_ZGDP_SMCB: Einrichtung '802' / '801'",
          "registrationservice.MGM_TI_ACCESS_GRANTED_USED_SMCB: Einrichtung '802' / '803'"},
         {},
         chose802},
        {"the registration without a chosen card",
         "{}",
         R"({"registrationservice": {"MGM_ZGDP_SMCB": "803", "MGM_TI_ACCESS_GRANTED_USED_SMCB": "804"}})",
         {"registrationservice.MGM_ZGDP_SMCB: Sicherung '801' / '803'",
          "registrationservice.MGM_TI_ACCESS_GRANTED_USED_SMCB: Sicherung '801' / '804'"}},
        {"a terminal the set-up activates",
         terminal("PAIRED"),
         terminal("PAIRED"),
         {"cardterminals.M1.CORRELATION: Einrichtung 'ACTIV' / 'PAIRED'"}},
        {"a terminal active before",
         terminal("ACTIV"),
         terminal("PAIRED"),
         {"cardterminals.M1.CORRELATION: Sicherung 'ACTIV' / 'PAIRED'"}},
    };
    for (const auto& c : cases) check(c);
    // The protocol's card and the console say the same.
    const Difference d{"clientsysteme.ANCL_TLS_MANDATORY", "ENABLE", "DISABLE", Reference::SetUp};
    // deviationLine adds the " > " prefix and names the new side "neuer Konnektor", which the
    // lines helper above leaves out.
    EXPECT_EQ(deviationLine(d), " > clientsysteme.ANCL_TLS_MANDATORY: Einrichtung 'ENABLE' / neuer Konnektor 'DISABLE'");
}

// Values whose texts look alike show in their JSON form; an empty section on the new side is one line.
TEST(ConfigurationComparison, LookAlikeValuesAndEmptySections) {
    // Two different values whose texts coincide (300 and "300", true and "True") are shown in JSON
    // form so they can be told apart. Different texts are shown plain, e.g. 301 without quotes.
    // The null inside the list survives the merge because only object members set to null are
    // removed. A section emptied on the new side, with unreadNow empty, yields one line showing
    // '{}' instead of one "(fehlt)" per member.
    const Case cases[] = {
        {"number and text",
         R"({"cardservice": {"T": 300}})",
         R"({"cardservice": {"T": "300"}})",
         {R"(cardservice.T: Sicherung '300' / '"300"')"}},
        {"null and empty text",
         R"({"cardservice": {"T": [null]}})",
         R"({"cardservice": {"T": [""]}})",
         {R"(cardservice.T[0]: Sicherung 'null' / '""')"}},
        {"true and its text",
         R"({"cardservice": {"T": true}})",
         R"({"cardservice": {"T": "True"}})",
         {R"(cardservice.T: Sicherung 'true' / '"True"')"}},
        {"different texts stay as they are",
         R"({"cardservice": {"T": 300}})",
         R"({"cardservice": {"T": "301"}})",
         {"cardservice.T: Sicherung '300' / '301'"}},
        {"a section answered empty",
         R"({"dnsservice": {"A": 1, "B": 2}})",
         R"({"dnsservice": {"A": null, "B": null}})",
         {R"(dnsservice: Sicherung '{"A":1,"B":2}' / '{}')"}},
        {"an empty model",
         "{}",
         R"({"infomodell": {"SMBEN": null, "SMB2M": null}})",
         {R"(infomodell: Sicherung '{"SMBEN":[],"SMB2M":[]}' / '{}')"}},
    };
    // Each look-alike case is checked under its own scope trace.
    for (const auto& c : cases) check(c);
}

}  // namespace
}  // namespace qvx
