/*
 * Checks the HTML protocol page made from a captured Konnektor record. buildProtocolPage returns
 * the page as text, renderHTML writes it to kProtocolFile, and addPostcheckToHTML and
 * replaceVerdictInProtocol later edit that file in place through markers and card ids. Tests start
 * from minimalRecord, change one part and look for exact fragments of markup, so the expected
 * strings fix the page's order, escaping and the "(nicht gelesen)" shown for what was not read.
 * The Protocol fixture writes a red line into the session log before each test, so every page's
 * log section has known content.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <regex>

#include "ais/QVX_AIS_Dispatcher.h"
#include "platform/clock.h"
#include "report/QVX_HtmlRenderer.h"
#include "report/QVX_Logging.h"
#include "report/protocol_verdict.h"
#include "temp_dir.h"
#include "util/date_text.h"
#include "util/json_text.h"
#include "util/strings.h"

namespace qvx {
namespace {

// The smallest record the page accepts; tests change what they look at.
KonnektorInfo minimalRecord() {
    // Every section holds each key the page reads, so no "(nicht gelesen)" appears. The "ais"
    // member must be present, because rendering throws without it. checkResults carries a nested
    // "ais" object for the AIS part of the pre-check.
    return parseJson(R"({
      "infoservice": {"TSL_SEQUENZNUMMER": 10012, "TSL_STATUS_STARTINGTIME": "s", "TSL_NEXT_UPDATE": "n",
                      "TSL_VALIDITY": "v", "TSL_TYP": "ECC", "TSL_FINGERPRINT": "f"},
      "cards": {"rows": []},
      "cardterminals": {"rows": []},
      "lanwanservice": {"MGM_KONN_HOSTNAME": "konn-1", "ANLW_INTERNET_MODUS": "a", "ANLW_ANBINDUNGS_MODUS": "b",
                        "ANLW_IAG_ADDRESS": "c", "ANLW_INTRANET_ROUTES_MODUS": "d", "ANLW_WAN_ADAPTER_MODUS": "e",
                        "ANLW_IA_BESTANDSNETZE": "f", "ANLW_LAN_NETWORK_SEGMENT": "g", "ANLW_LAN_IP_ADDRESS": "h",
                        "ANLW_LAN_SUBNETMASK": "i", "DHCP_CLIENT_LAN_STATE": "j", "ANLW_LAN_MTU": 1500,
                        "ANLW_WAN_NETWORK_SEGMENT": "k", "ANLW_WAN_IP_ADDRESS": "l", "ANLW_WAN_SUBNETMASK": "m",
                        "DHCP_CLIENT_WAN_STATE": "n", "ANLW_WAN_MTU": 1492},
      "registrationservice": {"MGM_ZGDP_CONTRACTID": "c", "MGM_ZGDP_REGSERVER": "r", "MGM_ZGDP_SMCB": "s",
                              "MGM_TI_ACCESS_GRANTED": true, "MGM_TI_ACCESS_GRANTED_DATETIME": "t",
                              "MGM_TI_ACCESS_GRANTED_USED_SMCB": "u"},
      "management": {"MGM_LU_ONLINE": "ENABLE", "MGM_LU_SAK": "ENABLE", "MGM_STANDALONE_KON": "DISABLE"},
      "clientsysteme": {"ANCL_DVD_OPEN": "x", "ANCL_TLS_MANDATORY": "x", "ANCL_CAUT_MANDATORY": "x",
                        "ANCL_CAUT_MODE": "x", "ANCL_CUP_LIST": []},
      "clientsystem-certificates": [],
      "authentication-certificates": {},
      "fmvsdm": {"SRVNAME_INT_VSDM": 1, "EGK_ALWAYS": 1, "TIMEOUT_VSDM": 1, "MAXTIME_VSDM": 1, "TIMEOUT_TI_OFFLINE": 1,
                 "AUTO_UPDATE_MANDANT": 1, "AUTO_UPDATE_CLIENTSYSTEM": 1, "AUTO_UPDATE_WORKPLACE": 1,
                 "FM_VSDM_LOG_LEVEL": 1, "FM_VSDM_LOG_DAYS": 1, "LOG_FM_PERF": 1, "KEY_RECEIPT": []},
      "users": [],
      "signservice": {"SAK_SIMPLE_SIGNATURE_MODE": "a", "SAK_COMFORT_SIGNATURE": "b", "SAK_COMFORT_SIGNATURE_MAX": "c",
                      "SAK_COMFORT_SIGNATURE_TIMER": "d"},
      "infomodell": {},
      "ais": {},
      "checkResults": {"Routing für Bestandsnetze": true, "ais": {"Standalone ausgeführt": "Ja"}}
    })");
}

// Each search restarts one past the previous hit, so overlapping occurrences are all counted.
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++n;
    return n;
}

class Protocol : public ::testing::Test {
protected:
    void SetUp() override {
        ::testing::internal::CaptureStdout();
        // The logged line creates the log file, so the page's log section shows a known red span.
        // The captured console text is thrown away.
        printAndLog(red("[X] Fehler"));
        ::testing::internal::GetCapturedStdout();
    }
    // Builds the page as text without writing the protocol file.
    std::string page(const KonnektorInfo& info) { return buildProtocolPage(info, ais); }

    test::InTempDir dir;
    // A dispatcher built with no arguments. With it, the page states that no AIS/ZIS was
    // specified.
    AIS_Dispatcher ais;
};

TEST_F(Protocol, MinimalRecordHasEveryFixedPartInOrder) {
    const std::string html = page(minimalRecord());
    // Numbers appear without quotes (10012, 1500) and JSON true appears as "True".
    const char* inOrder[] = {"<!DOCTYPE html>",
                             "<html lang=\"de\">",
                             "<meta charset=\"UTF-8\">",
                             "<title>Quorvex</title>",
                             "body {font-family:'Trebuchet MS', sans-serif}",
                             "@media print {",
                             ".fixedHeader h1 {font-size: 1.5rem;}",
                             "<body>",
                             "<h1>Quorvex - Protokoll</h1>",
                             "Für Konnektor \"<b>konn-1</b>\"",
                             "<div class=\"container\">",
                             "<a href=\"#status\">Status des Vertrauensraums (TSL)</a>",
                             "<a href=\"#logfile\">Logfile</a>",
                             "<div id=\"status\" class=\"bigcard\">",
                             "<li><b>Sequenznummer:</b> 10012</li>",
                             "<div id=\"kartendienste\"",
                             "<h3>Basiskonfiguration</h3>",
                             "<li><b>Länge IP-Pakete (MTU):</b> 1500</li>",
                             "<h3>WAN</h3>",
                             "<li><b>Aktuell freigeschaltet:</b> True</li>",
                             "<div id=\"leistungsumfaenge\"",
                             "<div id=\"clientsysteme\"",
                             "<div id=\"vsdm\"",
                             "<div id=\"benutzerverwaltung\" class=\"bigcard\">\n<h2>Benutzerverwaltung</h2>\n</div>",
                             "<div id=\"signaturdienst\"",
                             "<h2>Funktionstest vor dem Tausch (Pre-Check)</h2>",
                             "<h3>Konnetor-Funktionstest</h3>",
                             "<li><b>Routing für Bestandsnetze:</b> True</li>",
                             "<h3>AIS-Funktionstest</h3>",
                             "<li><b>Standalone ausgeführt:</b> Ja</li>",
                             "<!--POSTCHECK_GOES_HERE-->",
                             "<div id=\"ais\"></div>",
                             "<h3>Quorvex wurde ohne Spezifizierung eines AIS/ZIS ausgeführt.</h3>",
                             "<h2>Logfile (Schritt 1)</h2>",
                             "<span style='color: red'>[X] Fehler</span>",
                             "<!--POSTLOG_GOES_HERE-->",
                             "<div class=\"footer\">",
                             "<button class=\"fab\" onclick=\"window.print()\">Drucken</button>",
                             "<div class=\"modal\">",
                             "<h2 style=\"color: #0074BC\">Bitte lesen!</h2>",
                             ">Schließen</button>",
                             "</html>"};
    // Each search starts at the previous hit, so a fragment found only before it fails as out of
    // order.
    std::size_t pos = 0;
    for (const char* part : inOrder) {
        const auto hit = html.find(part, pos);
        ASSERT_NE(hit, std::string::npos) << "missing or out of order: " << part;
        pos = hit;
    }
    // The post-check marker must occur exactly once, so that the later extension has a single
    // place to fill.
    EXPECT_EQ(count(html, "<!--POSTCHECK_GOES_HERE-->"), 1u);
    // An empty model, an empty list of client system users and empty certificate lists all leave
    // out their headings. The page has no closing body tag.
    EXPECT_EQ(html.find("<div id=\"infomodell\""), std::string::npos);  // empty model: no section
    EXPECT_EQ(html.find("Zugangsdaten für Clientsysteme"), std::string::npos);
    EXPECT_EQ(html.find("Zertifikate für"), std::string::npos);
    EXPECT_EQ(html.find("</body>"), std::string::npos);
}

TEST_F(Protocol, CardsAppearUnderEveryTerminalWithTheirHostName) {
    KonnektorInfo info = minimalRecord();
    // Two terminals share the host name KT-A, and one card names a host that no terminal has.
    info["cardterminals"]["rows"] = parseJson(R"([{"HOSTNAME": "KT-A", "CTID": "CT1", "IP_ADRESS": "10.0.0.5"},
        {"HOSTNAME": "KT-B", "CTID": "CT2", "IP_ADRESS": "10.0.0.6"}, {"HOSTNAME": "KT-A", "CTID": "CT3", "IP_ADRESS": "10.0.0.7"}])");
    info["cards"]["rows"] = parseJson(R"([
        {"CT_HOSTNAME": "KT-A", "SLOTNO": 1, "TYPE": "SMC-B", "CARDHOLDERNAME": "Praxis", "ICCSN": "801", "CERTEXPIRATIONDATE": "x"},
        {"CT_HOSTNAME": "KT-X", "SLOTNO": 2, "TYPE": "EGK", "CARDHOLDERNAME": "Verwaist", "ICCSN": "802", "CERTEXPIRATIONDATE": "x"}])");
    const std::string html = page(info);
    // Cards are matched to terminals by host name alone, so the card at KT-A appears in both KT-A
    // blocks.
    EXPECT_EQ(count(html, "<li><b>ICCSN:</b> 801</li>"), 2u);  // both terminals named KT-A
    EXPECT_EQ(html.find("Verwaist"), std::string::npos);       // matches no terminal
    // KT-B holds no card, and its block still opens and closes an empty cards div.
    EXPECT_NE(html.find("<h3>Terminal: KT-B</h3>\n<b>Kartenterminal-ID:</b> CT2<br>\n<b>Kartenterminal-IP-Adresse:</b> "
                        "10.0.0.6\n<div class=\"cards\">\n</div>"),
              std::string::npos);
}

// A date that many days from today, as a Konnektor writes it in one of its two forms.
std::string daysFromToday(long long days, bool german) {
    // Counts days from today's local date and converts back, so the expiry cases stay relative to
    // the day the test runs.
    const CalendarDate d = dateFromDays(daysSinceEpoch(localNow().date) + days);
    char text[32];
    // German form day.month.year, else ISO year-month-day, both with zero padding.
    if (german) std::snprintf(text, sizeof text, "%02d.%02d.%04d", d.day, d.month, d.year);
    else std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
    return text;
}

// Institution cards and the terminals' security module cards that expired show it, in either date
// form; other cards, dates still to come and what is no date stay as they are. A trust list whose
// next update is past is overdue.
TEST_F(Protocol, ExpiredCardsAndAnOverdueTrustListAreMarked) {
    KonnektorInfo info = minimalRecord();
    info["cardterminals"]["rows"] = parseJson(R"([{"HOSTNAME": "KT-A", "CTID": "CT1", "IP_ADRESS": "10.0.0.5"}])");
    Json cards = Json::array();
    const auto card = [&](const char* type, const char* iccsn, const std::string& expiry) {
        cards.push_back({{"CT_HOSTNAME", "KT-A"},
                         {"SLOTNO", 1},
                         {"TYPE", type},
                         {"CARDHOLDERNAME", "K"},
                         {"ICCSN", iccsn},
                         {"CERTEXPIRATIONDATE", expiry}});
    };
    // 801 and 802 expired long ago, in ISO form and in German form with a time appended. 803 and
    // 804 expire in the future. 805 expired but is an HBA, a type that is not marked. 806 carries
    // no date.
    card("SMC-B", "801", daysFromToday(-400, false));
    card("SMC-KT", "802", daysFromToday(-400, true) + " 12:00");
    card("SMC-B", "803", daysFromToday(400, false));
    card("SMC-KT", "804", daysFromToday(400, true));
    card("HBA", "805", daysFromToday(-400, false));
    card("SMC-B", "806", "unbekannt");
    info["cards"]["rows"] = cards;
    info["infoservice"]["TSL_NEXT_UPDATE"] = daysFromToday(-400, false) + "T09:12:44Z";
    // The marker text closes a span right after it.
    const std::string mark = ">" + std::string(" (abgelaufen!)") + "</span>";
    const std::string html = page(info);
    const auto expiryOf = [&](const char* iccsn) {
        // Finds a card's expiry line by its ICCSN and cuts up to the end of its list, so each mark
        // is checked inside that one card.
        const auto at = html.find(std::string("<li><b>ICCSN:</b> ") + iccsn + "</li>\n<li><b>Ablauf:</b> ");
        EXPECT_NE(at, std::string::npos) << iccsn;
        return html.substr(at, html.find("</li>\n</ul>", at) - at);
    };
    for (const char* expired : {"801", "802"}) EXPECT_NE(expiryOf(expired).find(mark), std::string::npos) << expired;
    for (const char* valid : {"803", "804", "805", "806"})
        EXPECT_EQ(expiryOf(valid).find("abgelaufen"), std::string::npos) << valid;
    EXPECT_NE(expiryOf("806").find("<b>Ablauf:</b> unbekannt"), std::string::npos);
    // The next update date is printed exactly as given, followed directly by the overdue span.
    EXPECT_NE(html.find("<li><b>Nächste Aktualisierung:</b> " + daysFromToday(-400, false) + "T09:12:44Z<span"),
              std::string::npos);
    EXPECT_NE(html.find(" (überfällig)</span></li>"), std::string::npos);

    // A next update in the future leaves no overdue note.
    info["infoservice"]["TSL_NEXT_UPDATE"] = daysFromToday(400, false) + "T09:12:44Z";
    EXPECT_EQ(page(info).find("überfällig"), std::string::npos);
}

TEST_F(Protocol, OptionalClientSystemParts) {
    struct Case {
        const char* name;
        const char* authCerts;
        bool authBlock;
    };
    // A certificate list, and also false (no answer at all), both produce the authentication
    // block; the false case shows "(nicht gelesen)" there. An empty object and both error shapes
    // produce no block.
    const Case cases[] = {
        {"list", R"([{"CERTIFICATE_ALIAS": "a", "CERTIFICATE_DN": "d", "CERTIFICATE_ISSUER": "i",
                      "CERTIFICATE_CRYPTOGRAPHIC_METHOD": "m", "CERTIFICATE_VALIDITY_PERIOD": "p",
                      "CERTIFICATE_SHA256_FINGERPRINT": "f"}])",
         true},
        {"empty object", "{}", false},
        {"false: no answer, not read", "false", true},
        {"error map", R"({"KONNEKTOR-ERROR": "x"})", false},
        {"error element", R"(["KONNEKTOR-ERROR"])", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KonnektorInfo info = minimalRecord();
        info["authentication-certificates"] = parseJson(c.authCerts);
        // The user list includes a password. The page shows the client system id and the user, and
        // never the password.
        info["clientsysteme"]["ANCL_CUP_LIST"] = parseJson(R"([{"CS_ID": "AIS", "USER_ID": "u1", "PASSWORD": "geheim"}])");
        const std::string html = page(info);
        EXPECT_EQ(html.find("Zertifikate für Authentisierung Konnektor") != std::string::npos, c.authBlock);
        EXPECT_NE(html.find("<h3>Zugangsdaten für Clientsysteme</h3>\n<ul>\n<li><b>Benutzer für Clientsystem 'AIS':</b> "
                            "u1</li>"),
                  std::string::npos);
        EXPECT_EQ(html.find("geheim"), std::string::npos);
        // The vsdm section still following shows that the client system section was closed
        // properly.
        EXPECT_NE(html.find("<div id=\"vsdm\""), std::string::npos);  // the section after closes normally
    }
}

TEST_F(Protocol, ValuesAreEscapedAndShownInTheirTextForm) {
    KonnektorInfo info = minimalRecord();
    // Markup in a value must reach the page escaped, never as tags.
    info["lanwanservice"]["MGM_KONN_HOSTNAME"] = "<script>alert(1)</script>";
    info["signservice"]["SAK_SIMPLE_SIGNATURE_MODE"] = "A & B";
    // A null value is shown as nothing, and JSON false as "False".
    info["signservice"]["SAK_COMFORT_SIGNATURE_MAX"] = nullptr;
    info["signservice"]["SAK_COMFORT_SIGNATURE_TIMER"] = false;
    const std::string html = page(info);
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(html.find("<li><b>Einfachsignaturmodus:</b> A &amp; B</li>"), std::string::npos);
    EXPECT_NE(html.find("<li><b>Maximale Anzahl Komfortsignaturen:</b> </li>"), std::string::npos);
    EXPECT_NE(html.find("<li><b>Maximale Dauer Komfortsignaturen (in Stunden):</b> False</li>"), std::string::npos);
}

// What a capture could not read shows as "(nicht gelesen)" in its place, and the page goes on.
TEST_F(Protocol, WhatWasNotReadShowsAsNichtGelesen) {
    struct Case {
        const char* name;
        const char* pointer;  // where the record changes
        Json value;           // null: the member is removed
        std::vector<std::string> shown;
    };
    // Each case removes a member, or sets a section to false or an empty object, and lists
    // fragments that must appear.
    const Case cases[] = {
        {"field left out",
         "/management/MGM_LU_SAK",
         nullptr,
         {"<li><b>Leistungsumfang ONLINE:</b> ENABLE</li>\n<li><b>Leistungsumfang Signaturanwendungskomponente:</b> "
          "(nicht gelesen)</li>"}},
        {"receipts left out",
         "/fmvsdm/KEY_RECEIPT",
         nullptr,
         {"<li><b>Performancelogging:</b> 1</li>\n</ul>\n<h3>Schlüssel für Prüfungsnachweise</h3>\n<p>(nicht gelesen)</p>"}},
        {"section false",
         "/clientsysteme",
         false,
         {"<li><b>Verbindung nur via TLS:</b> (nicht gelesen)</li>",
          "<li><b>Authentisierungsmodus:</b> (nicht gelesen)</li>\n</ul>\n<h3>Zugangsdaten für Clientsysteme</h3>\n"
          "<p>(nicht gelesen)</p>"}},
        {"section {}",
         "/signservice",
         Json::object(),
         {"<li><b>Einfachsignaturmodus:</b> (nicht gelesen)</li>",
          "<li><b>Maximale Dauer Komfortsignaturen (in Stunden):</b> (nicht gelesen)</li>"}},
        {"section missing",
         "/infoservice",
         nullptr,
         {"<li><b>Sequenznummer:</b> (nicht gelesen)</li>", "<li><b>Fingerprint:</b> (nicht gelesen)</li>"}},
        {"host name not read",
         "/lanwanservice",
         false,
         {"Für Konnektor \"<b>(nicht gelesen)</b>\"", "<li><b>Hostname:</b> (nicht gelesen)</li>",
          "<li><b>Länge IP-Pakete (MTU):</b> (nicht gelesen)</li>\n</ul>\n<h3>WAN</h3>"}},
        {"terminals not read", "/cardterminals", false, {"<h2>Kartendienste</h2>\n<p>(nicht gelesen)</p>\n</div>"}},
        {"terminals {}", "/cardterminals", Json::object(), {"<h2>Kartendienste</h2>\n<p>(nicht gelesen)</p>\n</div>"}},
        {"users not read", "/users", false, {"<h2>Benutzerverwaltung</h2>\n<p>(nicht gelesen)</p>\n</div>"}},
        {"users no JSON", "/users", Json::object(), {"<h2>Benutzerverwaltung</h2>\n<p>(nicht gelesen)</p>\n</div>"}},
        {"client certificates not read",
         "/clientsystem-certificates",
         Json::object(),
         {"<h3>Zertifikate für Clientsysteme</h3>\n<div class=\"cards\">\n<p>(nicht gelesen)</p>\n</div>"}},
        {"authentication certificates without an answer",
         "/authentication-certificates",
         false,
         {"<h3>Zertifikate für Authentisierung Konnektor</h3>\n<div class=\"cards\">\n<p>(nicht gelesen)</p>"}},
        {"check results missing",
         "/checkResults",
         nullptr,
         {"<h3>Konnetor-Funktionstest</h3>\n<p>(nicht gelesen)</p>\n<h3>AIS-Funktionstest</h3>\n<p>(nicht gelesen)</p>"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KonnektorInfo info = minimalRecord();
        const Json::json_pointer at(c.pointer);
        // A null value means erasing the member named by the pointer's last token from its parent
        // object. Otherwise the value is written at the pointer.
        if (c.value.is_null()) {
            info[at.parent_pointer()].erase(at.back());
        } else {
            info[at] = c.value;
        }
        std::string html;
        // No change of this kind may stop the page from being built.
        ASSERT_NO_THROW(html = page(info));
        for (const auto& part : c.shown) EXPECT_NE(html.find(part), std::string::npos) << part << "\n" << html;
        // Whatever was removed, the later sections still come, each marker appears exactly once,
        // and the page ends with "</html>" and a line end, so nothing was cut short.
        EXPECT_NE(html.find("<div id=\"signaturdienst\""), std::string::npos);  // later sections still come
        EXPECT_EQ(count(html, "<!--POSTCHECK_GOES_HERE-->"), 1u);
        EXPECT_EQ(count(html, "<!--POSTLOG_GOES_HERE-->"), 1u);
        EXPECT_TRUE(html.ends_with("</html>\n"));
    }
}

// Fields left out inside list entries: each shows in its line; a card or terminal without a host
// name cannot be matched.
TEST_F(Protocol, EntriesWithoutTheirFieldsShowNichtGelesen) {
    KonnektorInfo info = minimalRecord();
    // The first terminal lacks its id and address. The second lacks its host name. The second card
    // lacks its host name as well.
    info["cardterminals"]["rows"] = parseJson(R"([{"HOSTNAME": "KT-A"}, {"CTID": "CT2", "IP_ADRESS": "10.0.0.6"}])");
    info["cards"]["rows"] = parseJson(R"([{"CT_HOSTNAME": "KT-A", "ICCSN": "801"}, {"ICCSN": "802"}])");
    info["users"] = parseJson(R"([{"ID": "admin"}])");
    info["clientsysteme"]["ANCL_CUP_LIST"] = parseJson(R"([{"USER_ID": "u1"}])");
    info["fmvsdm"]["KEY_RECEIPT"] = parseJson(R"([{"MANDANT_ID": "M1"}])");
    const std::string html = page(info);
    // Missing fields of a terminal and of a card each show "(nicht gelesen)" in their own line,
    // and the card is still matched by host name.
    EXPECT_NE(html.find("<h3>Terminal: KT-A</h3>\n<b>Kartenterminal-ID:</b> (nicht gelesen)<br>\n"
                        "<b>Kartenterminal-IP-Adresse:</b> (nicht gelesen)\n<div class=\"cards\">\n<div class=\"card\">\n"
                        "<ul>\n<li><b>Slot-Nummer:</b> (nicht gelesen)</li>"),
              std::string::npos)
        << html;
    // A terminal without a host name gets "(nicht gelesen)" as its heading and an empty card list,
    // since no card can match it.
    EXPECT_NE(html.find("<h3>Terminal: (nicht gelesen)</h3>\n<b>Kartenterminal-ID:</b> CT2<br>\n"
                        "<b>Kartenterminal-IP-Adresse:</b> 10.0.0.6\n<div class=\"cards\">\n</div>"),
              std::string::npos);
    // The card without a host name appears nowhere on the page.
    EXPECT_EQ(html.find("802"), std::string::npos);
    EXPECT_NE(html.find("<li><b>Benutzername (ID):</b> admin</li>\n<li><b>Rolle:</b> (nicht gelesen)</li>"), std::string::npos);
    EXPECT_NE(html.find("<li><b>Benutzer für Clientsystem '(nicht gelesen)':</b> u1</li>"), std::string::npos);
    EXPECT_NE(html.find("<li><b>Mandant 'M1':</b> (nicht gelesen)</li>"), std::string::npos);
}

// Cards of a terminal whose card list was not read.
TEST_F(Protocol, TerminalsWithoutTheCardListShowNichtGelesenInEachBlock) {
    KonnektorInfo info = minimalRecord();
    info["cardterminals"]["rows"] = parseJson(R"([{"HOSTNAME": "KT-A", "CTID": "CT1", "IP_ADRESS": "10.0.0.5"},
        {"HOSTNAME": "KT-B", "CTID": "CT2", "IP_ADRESS": "10.0.0.6"}])");
    // With the card list false, each terminal's cards div shows "(nicht gelesen)", so two
    // terminals give two such blocks.
    info["cards"] = false;
    const std::string html = page(info);
    EXPECT_EQ(count(html, "<div class=\"cards\">\n<p>(nicht gelesen)</p>\n</div>"), 2u);
}

// Only the adapter's section has no stand-in: its shape belongs to the adapter.
TEST_F(Protocol, RecordWithoutTheAdapterSectionFailsBeforeAnyFileIsTouched) {
    // An earlier page sits in the protocol file, so the test can tell whether the failed rendering
    // changed it.
    dir.write(kProtocolFile, "earlier page");
    KonnektorInfo info = minimalRecord();
    info.erase("ais");
    // The out_of_range comes from reading the missing "ais" member. The unchanged file shows that
    // it is thrown before kProtocolFile is rewritten.
    EXPECT_THROW(renderHTML(info, ais), Json::out_of_range);
    EXPECT_EQ(dir.read(kProtocolFile), "earlier page");
}

TEST(InfomodellView, TwoNonBreakingSpacesPerLevel) {
    const Json model = parseJson(R"({"MANDANTEN": [{"ID": "M1"}], "NAME": "a    b <c>"})");
    // Each indentation level of four blanks becomes two "&nbsp;", and line ends become "<br>". The
    // four blanks inside "a    b" turn into two "&nbsp;" as well, and markup characters are
    // escaped.
    EXPECT_EQ(infomodellAsHtml(model),
              "{<br>&nbsp;&nbsp;\"MANDANTEN\": [<br>&nbsp;&nbsp;&nbsp;&nbsp;{<br>"
              "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;\"ID\": \"M1\"<br>&nbsp;&nbsp;&nbsp;&nbsp;}<br>&nbsp;&nbsp;],<br>"
              "&nbsp;&nbsp;\"NAME\": \"a&nbsp;&nbsp;b &lt;c&gt;\"<br>}");
}

TEST(InfomodellView, LargeModelShowsItsWholeIndentedText) {
    // larger than the pieces the text is converted in, with runs of blanks of every length
    Json model = Json::array();
    // Runs of 0 to 8 blanks before the text and 0 to 6 after it put groups of four blanks at
    // varying offsets against the piece borders.
    for (int i = 0; i < 3000; ++i) model.push_back({{"NAME", std::string(i % 9, ' ') + "Größe <&> " + std::string(i % 7, ' ')}});
    std::string expected = toIndentedJson(model);
    // "&" is replaced first, so the entities added by the later replacements are not escaped
    // again.
    expected = replaceAll(expected, "&", "&amp;");
    expected = replaceAll(expected, "<", "&lt;");
    expected = replaceAll(expected, ">", "&gt;");
    expected = replaceAll(expected, "\n", "<br>");
    expected = replaceAll(expected, "    ", "&nbsp;&nbsp;");
    constexpr std::size_t kSeveralPieces = 200'000;  // bytes; the text is converted in pieces of 64 KiB
    // 200,000 bytes exceed three 64 KiB pieces (196,608 bytes), so the conversion crosses several
    // piece borders.
    ASSERT_GT(expected.size(), kSeveralPieces);
    EXPECT_EQ(infomodellAsHtml(model), expected);
}

// The creation time aside, which may tick between two pages.
std::string withoutCreationTime(const std::string& page) {
    // Blanks out everything from the label up to the next "<".
    return std::regex_replace(page, std::regex("Erstellungsdatum: [^<]*"), "Erstellungsdatum: ");
}

// The file is written piece by piece as the page is made, the model and the log spanning many
// pieces: it holds the very page, and nothing else is left in the directory.
TEST_F(Protocol, FileHoldsTheWholePageOfALargeModelAndLog) {
    KonnektorInfo info = minimalRecord();
    Json rows = Json::array();
    // 4000 workplaces with markup in their names, and a log of more than 200,000 bytes of coloured
    // CRLF lines.
    for (int i = 0; i < 4000; ++i)
        rows.push_back({{"ID", "AP-" + std::to_string(i)}, {"NAME", "Arbeitsplatz <" + std::to_string(i) + ">"}});
    info["infomodell"] = {{"ARBEITSPLAETZE", rows}};
    std::string log;
    while (log.size() < 200'000) log += "\033[32m[√] Login erfolgreich!\033[0m\r\n > Sammle Informationen zu 'cards'\r\n";
    dir.write(kLogFile, log);

    renderHTML(info, ais);
    const std::string written = dir.read(kProtocolFile);
    const std::string page = buildProtocolPage(info, ais);
    ASSERT_GT(page.size(), 1'000'000u);
    // The file must equal a freshly built page, apart from the creation time. EXPECT_TRUE avoids
    // printing megabytes on failure.
    EXPECT_TRUE(withoutCreationTime(written) == withoutCreationTime(page));
    // Exactly two entries remain, the log and the protocol file, so no intermediate file is left
    // behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 2);
}

TEST_F(Protocol, ExtensionReplacesTheMarkersOnceAndThenChangesNothing) {
    // The page is written first. The line logged after it is what the second log section must
    // contain.
    renderHTML(minimalRecord(), ais);
    ::testing::internal::CaptureStdout();
    printAndLog(green("Phase 2"));
    ::testing::internal::GetCapturedStdout();

    const Json post = parseJson(R"({"Routing für Bestandsnetze": false, "ais": {"Standalone ausgeführt": "Ja"}})");
    // Both markers are replaced. The post-check card goes after the pre-check and before the ais
    // div, and a second log section follows the first.
    EXPECT_TRUE(addPostcheckToHTML(post));
    const std::string extended = dir.read(kProtocolFile);
    EXPECT_EQ(extended.find("<!--POSTCHECK_GOES_HERE-->"), std::string::npos);
    EXPECT_EQ(extended.find("<!--POSTLOG_GOES_HERE-->"), std::string::npos);
    const auto post1 = extended.find(
        "<div id=\"funktionstest_post\" class=\"bigcard\">\n<h2>Funktionstest nach dem Tausch "
        "(Post-Check)</h2>");
    ASSERT_NE(post1, std::string::npos);
    EXPECT_LT(extended.find("Funktionstest vor dem Tausch"), post1);
    EXPECT_LT(post1, extended.find("<div id=\"ais\"></div>"));
    EXPECT_NE(extended.find("<li><b>Routing für Bestandsnetze:</b> False</li>"), std::string::npos);
    const auto log2 = extended.find("<div id=\"logfile_post\" class=\"bigcard\">\n<h2>Logfile (Schritt 2)</h2>");
    ASSERT_NE(log2, std::string::npos);
    EXPECT_LT(extended.find("Logfile (Schritt 1)"), log2);
    EXPECT_NE(extended.find("<span style='color: lightgreen'>Phase 2</span>", log2), std::string::npos);

    // A second extension still returns true but finds no marker, so the file stays as it was.
    EXPECT_TRUE(addPostcheckToHTML(post));
    EXPECT_EQ(dir.read(kProtocolFile), extended);
}

TEST_F(Protocol, VerificationCardFollowsThePostCheckEscapedAndOnlyOnce) {
    renderHTML(minimalRecord(), ais);
    const Json post = parseJson(R"({"Routing für Bestandsnetze": true, "ais": {}})");
    // Each entry holds a setting, its value in the backup and its value now. The "&" and "<i>"
    // check that the card escapes them.
    const ComparisonResult comparison{.deviations = {{"dnsservice.DNS_LAN_DOMAIN", "a&b", "<i>"}},
                                      .expectedChanges = {{"management.MGM_LU_ONLINE", "DISABLE", "ENABLE"}}};
    EXPECT_TRUE(addPostcheckToHTML(post, &comparison));
    const std::string extended = dir.read(kProtocolFile);
    const auto post1 = extended.find("<div id=\"funktionstest_post\"");
    // The card follows the end of the post-check card. It gives both counts and, since there is
    // one deviation, the F205 sentence.
    const auto card = extended.find(
        "</div>\n<div id=\"abgleich\" class=\"bigcard\">\n<h2>Abgleich alter/neuer Konnektor</h2>\n"
        "<ul>\n<li><b>Abweichungen:</b> 1</li>\n<li><b>Beabsichtigte Änderungen durch die "
        "Einrichtung:</b> 1</li>\n</ul>\n<p class=\"abweichung\"><b>1 Einstellung(en) weichen von der Sicherung ab "
        "(F205)!</b></p>\n");
    ASSERT_NE(card, std::string::npos) << extended;
    EXPECT_LT(post1, card);
    EXPECT_LT(card, extended.find("<div id=\"ais\"></div>"));
    // The deviation row prefixes the backup value with "Sicherung", and both values are quoted
    // with escaped apostrophes.
    EXPECT_NE(extended.find("<tr class=\"abweichung\"><td>dnsservice.DNS_LAN_DOMAIN</td><td>Sicherung &#x27;a&amp;b&#x27;</td>"
                            "<td>&#x27;&lt;i&gt;&#x27;</td></tr>",
                            card),
              std::string::npos);
    // the expected changes folded on screen and in full for print
    const std::string expectedRow =
        "<tr class=\"beabsichtigt\"><td>management.MGM_LU_ONLINE</td><td>&#x27;DISABLE&#x27;</td><td>&#x27;ENABLE&#x27;</td></tr>";
    // The expected changes appear twice: folded in a details element for the screen and in full in
    // a print-only div. Each copy is followed by its row.
    const auto folded = extended.find(
        "<details class=\"nur-bildschirm\">\n<summary>Beabsichtigte Änderungen durch die Einrichtung (1)</summary>\n", card);
    const auto printed =
        extended.find("<div class=\"nur-druck\">\n<p><b>Beabsichtigte Änderungen durch die Einrichtung (1)</b>", card);
    ASSERT_NE(folded, std::string::npos);
    ASSERT_NE(printed, std::string::npos);
    EXPECT_LT(folded, extended.find(expectedRow, folded));
    EXPECT_LT(printed, extended.find(expectedRow, printed));
    // the navigation leads to the card, and the style that colours it travels with it
    const auto navigation = extended.find("<div class=\"navigation\">");
    // The navigation gets a link to "#abgleich", and the style rule that colours deviations is
    // placed before the card.
    EXPECT_LT(extended.find("<span><a href=\"#abgleich\">Abgleich alter/neuer Konnektor</a></span>\n</div>", navigation), card);
    EXPECT_LT(extended.find("table.abgleich tr.abweichung td, p.abweichung {background-color: #fde4e4; color: #8b0000;}"), card);

    // a second extension, with or without a card, finds no marker and changes nothing
    EXPECT_TRUE(addPostcheckToHTML(post, &comparison));
    EXPECT_EQ(dir.read(kProtocolFile), extended);
}

TEST_F(Protocol, VerificationCardWithoutDeviationsSaysSo) {
    renderHTML(minimalRecord(), ais);
    // A default ComparisonResult has no deviations and no expected changes.
    const ComparisonResult nothing;
    EXPECT_TRUE(addPostcheckToHTML(Json::object(), &nothing));
    const std::string extended = dir.read(kProtocolFile);
    EXPECT_NE(extended.find("<li><b>Abweichungen:</b> 0</li>\n<li><b>Beabsichtigte Änderungen durch die Einrichtung:</b> 0"
                            "</li>\n</ul>\n<p>Alle übertragenen Einstellungen stimmen mit der Sicherung überein.</p>\n</div>"),
              std::string::npos);
    // With nothing to list, the card carries no table and no details element, only the agreement
    // sentence.
    EXPECT_EQ(extended.find("<table"), std::string::npos);
    EXPECT_EQ(extended.find("<details>"), std::string::npos);
}

// Once phase 2 has added to the page, its notice asking to print it before phase 2 is gone.
TEST_F(Protocol, ExtensionTakesTheNoticeDialogAway) {
    renderHTML(minimalRecord(), ais);
    // The freshly written page still holds the notice dialog.
    ASSERT_NE(dir.read(kProtocolFile).find("<div class=\"modal\">"), std::string::npos);
    const ComparisonResult nothing;
    EXPECT_TRUE(addPostcheckToHTML(Json::object(), &nothing));
    const std::string extended = dir.read(kProtocolFile);
    EXPECT_EQ(extended.find("<div class=\"modal\">"), std::string::npos);
    EXPECT_EQ(extended.find("bevor Sie mit Schritt 2"), std::string::npos);
    EXPECT_EQ(extended.find("Schließen"), std::string::npos);
    // After the extension the page ends with the print button directly before "</html>".
    EXPECT_NE(extended.find("<button class=\"fab\" onclick=\"window.print()\">Drucken</button>\n</html>\n"), std::string::npos);
}

// The verification repeated on its own: its card and the summary's row for it are replaced, with
// the new verdict and its time; everything else stays as it was.
TEST_F(Protocol, RepeatedVerificationReplacesTheVerdictAndItsRow) {
    renderHTML(minimalRecord(), ais);
    // madeAt is shown in the card as the time of the verification.
    const ComparisonResult before{.deviations = {{"dnsservice.DNS_LAN_SERVERS[0]", "192.168.178.1", "(fehlt)"}},
                                  .expectedChanges = {{"management.MGM_LU_ONLINE", "DISABLE", "ENABLE"}},
                                  .madeAt = "17.12.2026 (10:00:00)"};
    // A summary row holds step, state, tone and hint. WithErrors is written with the class
    // "mit-fehlern", which the later slices use to find the row.
    const std::vector<SummaryRow> rows = {
        {"2b) Endpunkte konfigurieren", "erledigt", SummaryTone::Done, ""},
        {"2l) Abgleich mit der Sicherung", "mit Fehlern", SummaryTone::WithErrors, "Die genannten Einstellungen prüfen"}};
    ASSERT_TRUE(addPostcheckToHTML(Json::object(), &before, &rows));
    const std::string extended = dir.read(kProtocolFile);
    EXPECT_NE(extended.find("<li><b>Zeitpunkt des Abgleichs:</b> 17.12.2026 (10:00:00)</li>"), std::string::npos);

    const ComparisonResult after{.deviations = {}, .expectedChanges = {}, .madeAt = "17.12.2026 (11:30:00)"};
    const SummaryRow done = {"2l) Abgleich mit der Sicherung", "erledigt", SummaryTone::Done, ""};
    // Replacing the card reports Replaced. The old deviation and the old time are gone, and the
    // new time precedes the count of zero.
    EXPECT_EQ(replaceVerdictInProtocol(after, done), VerdictUpdate::Replaced);
    const std::string replaced = dir.read(kProtocolFile);
    EXPECT_EQ(count(replaced, "<div id=\"abgleich\""), 1u);
    EXPECT_EQ(replaced.find("DNS_LAN_SERVERS"), std::string::npos);
    EXPECT_EQ(replaced.find("10:00:00"), std::string::npos);
    EXPECT_NE(replaced.find("<li><b>Zeitpunkt des Abgleichs:</b> 17.12.2026 (11:30:00)</li>\n<li><b>Abweichungen:</b> 0</li>"),
              std::string::npos);
    // The 2l row is rewritten with the class "erledigt" and an empty hint cell.
    EXPECT_NE(replaced.find("<tr class=\"erledigt\"><td>2l) Abgleich mit der Sicherung</td><td>erledigt</td><td></td></tr>"),
              std::string::npos);
    EXPECT_EQ(replaced.find("mit Fehlern"), std::string::npos);
    // the page around the card and the row is the same
    const auto card = extended.find("<div id=\"abgleich\"");
    // Everything before the card is unchanged, and so is the summary from its start to the old 2l
    // row. The slice of the new page is taken from the position of its own summary.
    EXPECT_EQ(replaced.substr(0, card), extended.substr(0, card));
    const auto summary = extended.find("<div id=\"ergebnis\"");
    const auto row2l = extended.find("<tr class=\"mit-fehlern\">");
    EXPECT_EQ(replaced.substr(replaced.find("<div id=\"ergebnis\""), row2l - summary), extended.substr(summary, row2l - summary));
    const auto tail = extended.find("</table>\n</div>", row2l);
    // Everything from the end of the summary table on is unchanged too.
    EXPECT_TRUE(replaced.ends_with(extended.substr(tail)));

    // a page without a verification card, and no page at all, are left alone
    renderHTML(minimalRecord(), ais);
    const std::string fresh = dir.read(kProtocolFile);
    // A fresh page without a verification card is left alone and reported as such. Without any
    // file the result is NoProtocol, and no file is created.
    EXPECT_EQ(replaceVerdictInProtocol(after, done), VerdictUpdate::NoVerificationCard);
    EXPECT_EQ(dir.read(kProtocolFile), fresh);
    std::filesystem::remove(dir / kProtocolFile);
    EXPECT_EQ(replaceVerdictInProtocol(after, done), VerdictUpdate::NoProtocol);
    EXPECT_FALSE(dir.exists(kProtocolFile));
}

TEST_F(Protocol, ExtensionWithoutAProtocolReportsF271) {
    ::testing::internal::CaptureStdout();
    // Without a protocol file the extension returns false and prints the red F271 message,
    // followed by a line end.
    EXPECT_FALSE(addPostcheckToHTML(Json::object()));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              red("[X] HTML-Protokoll kann nicht erweitert werden, da es nicht mehr im aktuellen Verzeichnis existiert "
                  "(F271)!") +
                  "\n");
}

}  // namespace
}  // namespace qvx
