/*
 * Builds the technician's HTML protocol of a Konnektor record and later extends that page in
 * place. writePage streams a fixed order of sections into a PieceWriter, most of them made from
 * tables of label and record field through list and fieldValue, with anything unread shown as
 * "(nicht gelesen)". Phase 1 leaves two HTML comment markers in the page. addPostcheckToHTML reads
 * the written file back, puts the post-check lists and optional comparison and summary cards in
 * place of the first marker and the second log in place of the second, then writes the file again.
 * The adapter's HTML is rendered before any page text is written.
 */
#include "report/QVX_HtmlRenderer.h"

#include <ctime>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "report/QVX_Logging.h"
#include "report/comparison_card.h"
#include "report/date_marks.h"
#include "report/protocol_style.h"
#include "report/protocol_verdict.h"
#include "util/json_text.h"
#include "util/record_names.h"
#include "util/strings.h"

namespace qvx {
namespace {

// Placeholders that phase 1 writes into the page and addPostcheckToHTML searches for, so the text
// written here and the text searched for must stay identical; once replaced they are gone from the
// file.
constexpr const char* kPostcheckMarker = "<!--POSTCHECK_GOES_HERE-->";
constexpr const char* kPostlogMarker = "<!--POSTLOG_GOES_HERE-->";

// Label and the record field it shows.
using Field = std::pair<const char*, const char*>;
using Fields = std::vector<Field>;

// Stands in for what the snapshot does not hold: a section whose read failed (false, or {} for an
// answer that was no JSON), or a field the Konnektor left out. The page is still made, since it is
// the technician's record of the old Konnektor.
constexpr const char* kNotRead = "(nicht gelesen)";
// Takes the place of a whole list or block that could not be read, where kNotRead takes the place
// of one item's value.
constexpr const char* kNotReadParagraph = "<p>(nicht gelesen)</p>\n";

// Neither part is escaped here: values come already escaped from fieldValue or htmlValue, and
// labels from the constant tables or from escaped data.
std::string item(std::string_view label, const std::string& value) {
    return "<li><b>" + std::string(label) + "</b> " + value + "</li>\n";
}

// A present field goes through htmlValue, so record text can never inject markup; an absent one
// shows kNotRead.
std::string fieldValue(const Json& source, const char* field) {
    const Json* value = findMember(source, field);
    return value ? htmlValue(*value) : kNotRead;
}

// One item per table row in table order, whether or not the field exists: kScopes on an empty
// object gives three items, each "(nicht gelesen)".
std::string list(const Json& source, std::span<const Field> fields) {
    std::string html = "<ul>\n";
    for (const auto& [label, field] : fields) html += item(label, fieldValue(source, field));
    return html + "</ul>\n";
}

// A section of the record; a missing one shows like one whose read failed.
const Json& sectionOf(const KonnektorInfo& info, const char* key) { return memberOrFalse(info, key); }

// Opens a bigcard whose id is the anchor that the navigation links point at; each opening must be
// closed with kSectionEnd. The "benutzerverwaltung" and "infomodell" ids have no entry in
// kNavigation.
std::string sectionStart(const char* id, const char* heading) {
    return std::string("<div id=\"") + id + "\" class=\"bigcard\">\n<h2>" + heading + "</h2>\n";
}

constexpr const char* kSectionEnd = "</div>\n";

// For content already built as a string; the streamed sections (infomodell, log) write
// sectionStart and kSectionEnd around their own writes instead.
std::string section(const char* id, const char* heading, const std::string& content) {
    return sectionStart(id, heading) + content + kSectionEnd;
}

// Turns the information model's indented JSON into page text piece by piece, so that a model of
// tens of megabytes never exists as text beside its page: &, < and > escaped, line ends as "<br>",
// every four blanks of a run as two non-breaking spaces (a run may span two pieces).
class IndentedJsonToHtml {
public:
    // Keeps a reference to the writer, so the converter must not outlive it.
    explicit IndentedJsonToHtml(PieceWriter& out) : out_(out) {}

    // Blanks are only counted here and written when the next other character arrives, so a run
    // split between two pieces is still grouped by fours as one run.
    void operator()(std::string_view piece) {
        std::string& html = out_.text();
        for (const char c : piece) {
            if (c == ' ') {
                ++blanks_;
                continue;
            }
            // Pending blanks are written before a line break as well, so trailing blanks stay on
            // their own line.
            flushBlanks(html);
            if (c == '\n') {
                html += "<br>";
                // A line end is where the writer gets the chance to pass its text on, which keeps
                // the text it holds to about one line beyond its limit.
                out_.handOverIfFull();
            } else {
                appendEscapedHtml(html, c, false);
            }
        }
    }

    // Writes a run of blanks still pending after the last piece; without it a trailing run would
    // be lost.
    void finish() { flushBlanks(out_.text()); }

private:
    void flushBlanks(std::string& html) {
        // Each full group of four becomes two non-breaking spaces and the rest stays plain: 10
        // blanks give two groups, so four &nbsp; and then 2 spaces, which halves the indentation.
        for (; blanks_ >= 4; blanks_ -= 4) html += "&nbsp;&nbsp;";
        html.append(blanks_, ' ');
        blanks_ = 0;
    }

    PieceWriter& out_;
    // Blanks seen since the last other character, carried over from one piece to the next.
    std::size_t blanks_ = 0;
};

// finish must follow the last piece so that a trailing run of blanks is written.
void writeInfomodellAsHtml(PieceWriter& out, const Json& infomodell) {
    IndentedJsonToHtml html(out);
    writeIndentedJson(infomodell, [&html](std::string_view piece) { html(piece); });
    html.finish();
}

// A small card inside a cardBlock's grid; cardBlock gives the grid its title.
std::string card(const std::string& listHtml) { return "<div class=\"card\">\n" + listHtml + "</div>\n"; }

std::string cardBlock(const char* title, const std::string& cards) {
    return std::string("<div class=\"bigcard\">\n<h3>") + title + "</h3>\n<div class=\"cards\">\n" + cards + "</div>\n</div>\n";
}

// True for false (a failed read), {} and []; null or any other scalar does not count as empty.
bool isEmptyOrFalse(const Json& v) { return v == false || ((v.is_object() || v.is_array()) && v.empty()); }

// The entries of a list value (a map counts with its values), or nothing when the list was not
// read: missing, or no list at all (false after a failed read).
std::optional<std::vector<Json>> entriesOf(const Json* v) {
    // A string or number yields nothing, so it shows as unread, not as an empty list.
    if (!v || (!v->is_array() && !v->is_object())) return std::nullopt;
    std::vector<Json> out;
    // Copies each entry; for an object the iteration yields the values and its keys are dropped.
    for (const auto& e : *v) out.push_back(e);
    return out;
}

// The entries of a list endpoint's answer; there {} stands for an answer that was no JSON.
std::optional<std::vector<Json>> endpointEntries(const KonnektorInfo& info, const char* key) {
    const Json* v = findMember(info, key);
    // Without this check {} would give an empty list and show nothing; here it shows as unread,
    // while [] still means a list with no entries.
    if (v && v->is_object() && v->empty()) return std::nullopt;
    return entriesOf(v);
}

// Named once so that the kStatus row and the mark in tslStatus refer to the same field.
constexpr const char* kTslNextUpdate = "TSL_NEXT_UPDATE";
// Each table gives its items in display order: the label shown, then the record field it reads.
constexpr Field kStatus[] = {{"Sequenznummer:", field::tslSequenznummer},
                             {"Startzeit:", "TSL_STATUS_STARTINGTIME"},
                             {"Nächste Aktualisierung:", kTslNextUpdate},
                             {"Validität:", "TSL_VALIDITY"},
                             {"Typ:", "TSL_TYP"},
                             {"Fingerprint:", "TSL_FINGERPRINT"}};
constexpr Field kCard[] = {{"Slot-Nummer:", "SLOTNO"},
                           {"Typ:", field::type},
                           {"Kartenbesitzer:", field::cardholdername},
                           {"ICCSN:", field::iccsn},
                           {"Ablauf:", field::certexpirationdate}};
constexpr Field kBasis[] = {{"Hostname:", field::mgmKonnHostname},
                            {"Anbindungsmodus Internet:", "ANLW_INTERNET_MODUS"},
                            {"Anbindungsmodus:", "ANLW_ANBINDUNGS_MODUS"},
                            {"Adresse IAG:", "ANLW_IAG_ADDRESS"},
                            {"Routingmodus Intranet:", "ANLW_INTRANET_ROUTES_MODUS"},
                            {"WAN Adapter Modus:", "ANLW_WAN_ADAPTER_MODUS"},
                            {"Übermittelte Bestandsnetze aktivieren:", "ANLW_IA_BESTANDSNETZE"}};
constexpr Field kLan[] = {{"Lokales Netzwerk:", "ANLW_LAN_NETWORK_SEGMENT"},
                          {"IP-Adresse des LAN-Adapters:", field::anlwLanIpAddress},
                          {"Subnetzmaske des LAN-Adapters:", "ANLW_LAN_SUBNETMASK"},
                          {"DHCP Client LAN Status:", "DHCP_CLIENT_LAN_STATE"},
                          {"Länge IP-Pakete (MTU):", "ANLW_LAN_MTU"}};
constexpr Field kWan[] = {{"WAN Netzwerk:", "ANLW_WAN_NETWORK_SEGMENT"},
                          {"IP-Adresse des WAN-Adapters:", "ANLW_WAN_IP_ADDRESS"},
                          {"Subnetzmaske des WAN-Adapters:", "ANLW_WAN_SUBNETMASK"},
                          {"DHCP Client WAN Status:", "DHCP_CLIENT_WAN_STATE"},
                          {"Länge IP-Pakete (MTU):", "ANLW_WAN_MTU"}};
constexpr Field kVpnContract[] = {{"Vertragsnummer:", field::mgmZgdpContractid},
                                  {"Registrationsdienst:", "MGM_ZGDP_REGSERVER"},
                                  {"zur Registrierung zu nutzende SMC-B (ICCSN):", field::mgmZgdpSmcb}};
constexpr Field kVpnAccess[] = {{"Aktuell freigeschaltet:", field::mgmTiAccessGranted},
                                {"Zeitpunkt der letzten Freischaltung:", field::mgmTiAccessGrantedDatetime},
                                {"SMC-B der letzten Freischaltung:", field::mgmTiAccessGrantedUsedSmcb}};
constexpr Field kScopes[] = {{"Leistungsumfang ONLINE:", field::mgmLuOnline},
                             {"Leistungsumfang Signaturanwendungskomponente:", field::mgmLuSak},
                             {"Betrieb als Standalone Konnektor:", field::mgmStandaloneKon}};
constexpr Field kClients[] = {{"Zugriff auf Dienstverzeichnisdienst auch via HTTP ermöglichen:", field::anclDvdOpen},
                              {"Verbindung nur via TLS:", field::anclTlsMandatory},
                              {"Authentisierung verpflichtend:", field::anclCautMandatory},
                              {"Authentisierungsmodus:", field::anclCautMode}};
constexpr Field kCertificate[] = {{"Distinguished Name:", "CERTIFICATE_DN"},
                                  {"Aussteller:", "CERTIFICATE_ISSUER"},
                                  {"Kryptographisches Verfahren:", "CERTIFICATE_CRYPTOGRAPHIC_METHOD"},
                                  {"Gültigkeitsdauer:", "CERTIFICATE_VALIDITY_PERIOD"},
                                  {"SHA256-Fingerabdruck:", "CERTIFICATE_SHA256_FINGERPRINT"}};
constexpr Field kVsdm[] = {{"Servicename Intermediär:", "SRVNAME_INT_VSDM"},
                           {"Automatische Onlineprüfung:", "EGK_ALWAYS"},
                           {"Timeout für Fachdienste:", "TIMEOUT_VSDM"},
                           {"Maximale Bearbeitungszeit für ReadVSD:", "MAXTIME_VSDM"},
                           {"Maximale Offline-Dauer:", "TIMEOUT_TI_OFFLINE"},
                           {"AutoUpdateVSD-Mandant-ID:", "AUTO_UPDATE_MANDANT"},
                           {"AutoUpdateVSD-Clientsystem-ID:", "AUTO_UPDATE_CLIENTSYSTEM"},
                           {"AutoUpdateVSD-Arbeitsplatz-ID:", "AUTO_UPDATE_WORKPLACE"},
                           {"Log-Level:", "FM_VSDM_LOG_LEVEL"},
                           {"Protokoll-Speicherdauer (in Tagen):", "FM_VSDM_LOG_DAYS"},
                           {"Performancelogging:", "LOG_FM_PERF"}};
constexpr Field kUser[] = {{"Benutzername (ID):", field::id}, {"Rolle:", field::role}};
constexpr Field kSignature[] = {{"Einfachsignaturmodus:", "SAK_SIMPLE_SIGNATURE_MODE"},
                                {"Komfortsignaturmodus:", field::sakComfortSignature},
                                {"Maximale Anzahl Komfortsignaturen:", field::sakComfortSignatureMax},
                                {"Maximale Dauer Komfortsignaturen (in Stunden):", field::sakComfortSignatureTimer}};

// Anchor ids and labels in page order; each id must equal the id of a section (or the "ais" div)
// for its link to work.
const std::pair<const char*, const char*> kNavigation[] = {
    {"status", "Status des Vertrauensraums (TSL)"},
    {"kartendienste", "Kartendienste"},
    {"lanwan", "LAN / WAN"},
    {"vpn", "VPN Registrierung"},
    {"leistungsumfaenge", "Leistungsumfänge"},
    {"clientsysteme", "Clientsysteme"},
    {"vsdm", "Fachmodul VSDM"},
    {"signaturdienst", "Signaturdienst"},
    {"funktionstest", "Funktionstest"},
    {"ais", "AIS Konfiguration"},
    {"logfile", "Logfile"},
};

// The style is written into the page itself, so the single file carries its own look.
std::string head() {
    return std::string("<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"UTF-8\">\n") +
           "<meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge\">\n" +
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n" + "<title>Quorvex</title>\n" +
           "<style>\n" + kProtocolStyle + "</style>\n</head>\n<body>\n";
}

// The creation stamp is taken when the header is built; a missing host name shows kNotRead like
// any other field.
std::string header(const KonnektorInfo& info) {
    const std::string stamp = nowAsProtocolStamp();
    return "<div class=\"fixedHeader\">\n<h1>Quorvex - Protokoll</h1>\n<span>Erstellungsdatum: " + stamp +
           "<br>Für Konnektor \"<b>" + fieldValue(sectionOf(info, record::lanwanservice), field::mgmKonnHostname) +
           "</b>\"</span>\n</div>\n";
}

// The page with one more link at the end of its navigation bar; unchanged when the bar is missing
// or has the link already.
std::string withNavigationLink(const std::string& page, const char* target, const char* label) {
    // Built exactly as navigation() builds its links, so the contains() check below also finds a
    // link that is already present and a second call adds no duplicate.
    const std::string link = std::string("<span><a href=\"#") + target + "\">" + label + "</a></span>\n";
    const std::string start = "<div class=\"navigation\">\n";
    const auto bar = page.find(start);
    if (bar == std::string::npos || contains(page, link)) return page;
    // The bar holds only spans, so the first "</div>" after its start is its end; the link goes
    // just before it.
    const auto end = page.find("</div>", bar);
    if (end == std::string::npos) return page;
    return page.substr(0, end) + link + page.substr(end);
}

// One span per kNavigation entry, in that table's order.
std::string navigation() {
    std::string html = "<div class=\"navigation\">\n";
    for (const auto& [target, label] : kNavigation)
        html += std::string("<span><a href=\"#") + target + "\">" + label + "</a></span>\n";
    return html + "</div>\n";
}

// A list whose item for `marked` carries the mark `markOf` finds for its text.
template <typename MarkOf>
std::string listWithMark(const Json& source, std::span<const Field> fields, std::string_view marked, MarkOf markOf) {
    std::string html = "<ul>\n";
    for (const auto& [label, name] : fields) {
        std::string value = fieldValue(source, name);
        // Compares text with text, so `marked` must equal the table's field name, not be the same
        // pointer.
        const Json* text = marked == name ? findMember(source, name) : nullptr;
        if (text && text->is_string()) value += markOf(text->get_ref<const std::string&>());
        html += item(label, value);
    }
    return html + "</ul>\n";
}

// The trust list's status; a next update that is past is marked.
std::string tslStatus(const Json& infoservice, const LocalNow& now) {
    // Marks against the one `now` the whole page uses.
    return listWithMark(infoservice, kStatus, kTslNextUpdate,
                        [&now](const std::string& text) { return overdueMarkOnPage(text, now); });
}

// A card's entry; the expiry of an institution card or a terminal's security module card is marked
// once it lies before today (those two keep the practice in the TI).
std::string cardEntry(const Json& c, const LocalNow& now) {
    // A card without a type, or of any other type, gets its plain list with no mark on its expiry.
    const Json* type = findMember(c, field::type);
    const bool checked = type && (*type == cardType::smcB || *type == cardType::smcKt);
    if (!checked) return card(list(c, kCard));
    return card(listWithMark(c, kCard, field::certexpirationdate,
                             [&now](const std::string& text) { return expiredMarkOnPage(text, now); }));
}

// The cards in one terminal; a card or terminal without a host name matches nothing.
std::string cardsIn(const Json& terminal, const std::optional<std::vector<Json>>& cards, const LocalNow& now) {
    // With the card list unread, every terminal shows the not-read paragraph in place of its
    // cards.
    if (!cards) return kNotReadParagraph;
    const Json* host = findMember(terminal, field::hostname);
    std::string html;
    for (const auto& c : *cards) {
        const Json* cardHost = findMember(c, "CT_HOSTNAME");
        // A card appears under each terminal whose host name equals its CT_HOSTNAME as a JSON
        // value, so a number and a string never match; a card that matches no terminal appears
        // nowhere.
        if (host && cardHost && *cardHost == *host) html += cardEntry(c, now);
    }
    return html;
}

std::string terminalBlocks(const KonnektorInfo& info, const LocalNow& now) {
    // With the terminal list unread, the whole section is the one not-read paragraph.
    const auto terminals = entriesOf(findMember(sectionOf(info, record::cardterminals), field::rows));
    if (!terminals) return kNotReadParagraph;
    // The cards are read once and matched again for each terminal.
    const auto cards = entriesOf(findMember(sectionOf(info, record::cards), field::rows));
    std::string html;
    for (const auto& terminal : *terminals) {
        html += "<div class=\"bigcard\">\n<h3>Terminal: " + fieldValue(terminal, field::hostname) +
                "</h3>\n<b>Kartenterminal-ID:</b> " + fieldValue(terminal, field::ctid) +
                "<br>\n<b>Kartenterminal-IP-Adresse:</b> " + fieldValue(terminal, field::ipAdress) + "\n<div class=\"cards\">\n" +
                cardsIn(terminal, cards, now) + "</div>\n</div>\n";
    }
    return html;
}

// An object counts by having the key, an array by holding that exact string among its entries.
bool holdsKonnektorError(const Json& v) {
    if (v.is_object()) return v.contains("KONNEKTOR-ERROR");
    if (v.is_array())
        for (const auto& e : v)
            if (e == "KONNEKTOR-ERROR") return true;
    return false;
}

// One card per certificate, headed by `first`; nothing for an empty list.
std::string certificateBlock(const char* title, Field first, const std::optional<std::vector<Json>>& certificates) {
    // An unread list still gets its titled block, with the not-read paragraph; an empty one leaves
    // out the block altogether.
    if (!certificates) return cardBlock(title, kNotReadParagraph);
    if (certificates->empty()) return "";
    // The heading field comes first, then the five certificate fields, so each card has six items.
    Fields fields = {first};
    fields.insert(fields.end(), std::begin(kCertificate), std::end(kCertificate));
    std::string cards;
    for (const auto& c : *certificates) cards += card(list(c, fields));
    return cardBlock(title, cards);
}

std::string clientSystems(const KonnektorInfo& info) {
    const Json& clients = sectionOf(info, record::clientsysteme);
    std::string html = list(clients, kClients);

    // Unread: heading plus not-read paragraph; read but empty: nothing at all; otherwise one item
    // per account.
    const auto accounts = entriesOf(findMember(clients, "ANCL_CUP_LIST"));
    if (!accounts) {
        html += std::string("<h3>Zugangsdaten für Clientsysteme</h3>\n") + kNotReadParagraph;
    } else if (!accounts->empty()) {
        html += "<h3>Zugangsdaten für Clientsysteme</h3>\n<ul>\n";
        for (const auto& a : *accounts)
            html += item("Benutzer für Clientsystem '" + fieldValue(a, field::csId) + "':", fieldValue(a, "USER_ID"));
        html += "</ul>\n";
    }

    html += certificateBlock("Zertifikate für Clientsysteme", {"Clientsystem:", field::csId},
                             endpointEntries(info, record::clientsystemCertificates));

    // This list is read with errors ignored: a refusal leaves {}, which shows nothing; only a
    // Konnektor that did not answer (false) leaves it unread.
    const Json* authCerts = findMember(info, record::authenticationCertificates);
    // Cases: {} or a list holding KONNEKTOR-ERROR shows no block; false or a missing key shows the
    // block as unread; a list shows one card per certificate.
    const bool refusedQuietly = authCerts && authCerts->is_object() && authCerts->empty();
    if (!refusedQuietly && !(authCerts && holdsKonnektorError(*authCerts)))
        html +=
            certificateBlock("Zertifikate für Authentisierung Konnektor", {"Alias:", "CERTIFICATE_ALIAS"}, entriesOf(authCerts));
    return html;
}

std::string vsdm(const KonnektorInfo& info) {
    const Json& fm = sectionOf(info, record::fmvsdm);
    // The receipt keys follow the fields under their own heading, in the same three cases as the
    // client accounts.
    std::string html = list(fm, kVsdm);
    const auto receipts = entriesOf(findMember(fm, "KEY_RECEIPT"));
    if (!receipts) {
        html += std::string("<h3>Schlüssel für Prüfungsnachweise</h3>\n") + kNotReadParagraph;
    } else if (!receipts->empty()) {
        html += "<h3>Schlüssel für Prüfungsnachweise</h3>\n<ul>\n";
        for (const auto& r : *receipts) html += item("Mandant '" + fieldValue(r, "MANDANT_ID") + "':", fieldValue(r, "KEY"));
        html += "</ul>\n";
    }
    return html;
}

std::string users(const KonnektorInfo& info) {
    // {} (no JSON) and false both show as unread; an empty list shows nothing.
    const auto all = endpointEntries(info, record::users);
    if (!all) return kNotReadParagraph;
    std::string html;
    for (const auto& u : *all) html += list(u, kUser);
    return html;
}

void writeInfomodellSection(PieceWriter& page, const KonnektorInfo& info) {
    const Json& model = sectionOf(info, record::infomodell);
    // An empty or failed model leaves out the section and the "(nicht gelesen)" text altogether.
    if (isEmptyOrFalse(model)) return;
    page += sectionStart("infomodell", "Infomodell");
    // The model's div starts hidden; the link toggles showSpoiler on the first ".json" element,
    // which is this div.
    page +=
        "Das Infomodell ist nur als JSON verfügbar. Klicken Sie <a href=\"#infomodell\" "
        "onclick=\"document.querySelector('.json').classList.toggle('showSpoiler')\">hier</a>, "
        "um es anzuzeigen.\n<div class=\"logfile json\">";
    // Streamed through the writer, so the model's text never exists as one string beside the page.
    writeInfomodellAsHtml(page, model);
    page += "</div>\n";
    page += kSectionEnd;
}

// One item per entry of a map of check results.
std::string checkList(const Json& results, bool skipAis) {
    // Anything but a map, false after a failed run included, shows as unread; keys are escaped
    // because they come from the data.
    if (!results.is_object()) return kNotReadParagraph;
    std::string html = "<ul>\n";
    for (const auto& [name, value] : results.items())
        if (!skipAis || name != record::ais) html += item(escapeHtml(name) + ":", htmlValue(value));
    return html + "</ul>\n";
}

std::string checkLists(const Json& results) {
    // The adapter's list reads the "ais" member of the same results; a missing member shows as
    // unread.
    return "<h3>Konnetor-Funktionstest</h3>\n" + checkList(results, true) + "<h3>AIS-Funktionstest</h3>\n" +
           checkList(sectionOf(results, record::ais), false);
}

// The session log so far, as a section of the page.
void writeLogSection(PieceWriter& page, const char* id, const char* heading) {
    // Used twice: here with the phase 1 id, and in addPostcheckToHTML with "logfile_post" for the
    // log of phase 2.
    page += sectionStart(id, heading);
    page += "<div class=\"logfile\">";
    writeLogAsHtml(page);
    page += "</div>\n";
    page += kSectionEnd;
}

// Besides the footer, this closes the container div that writePage opened, then adds the print
// button and the notice dialog.
std::string closing() {
    return std::string("<div class=\"footer\">\n<span>Diese Datei 'Quorvex-Protokoll.html' finden Sie in dem Verzeichnis, ") +
           "in dem Sie das Quorvex-Skript ausgeführt haben.</span>\n</div>\n</div>\n" +
           "<button class=\"fab\" onclick=\"window.print()\">Drucken</button>\n" +
           "<div class=\"modal\">\n<h2 style=\"color: #0074BC\">Bitte lesen!</h2>\n" +
           "<p>Das ist Ihr Quorvex-Protokoll mit Informationen über den Konnektor.</p>\n" +
           "<p>Bitte stellen Sie sicher, dass Sie dieses Protokoll <b style=\"color: #0074BC\">ausdrucken oder "
           "anderweitig sicher speichern</b>, bevor Sie mit Schritt 2 des Sktipts fortfahren!</p>\n" +
           "<p><button onclick=\"document.querySelector('.modal').classList.add('closing'); "
           "setTimeout(()=>{document.querySelector('.modal').classList.add('closed');},1000)\">Schließen</button> "
           "<button onclick=\"window.print()\">Drucken</button></p>\n</div>\n</html>\n";
}

// The page, written piece by piece: a large model and a long log never make one string of it. The
// adapter's part comes made, so that a record without it fails before anything is written.
void writePage(PieceWriter& page, const KonnektorInfo& info, const std::string& adapterHtml) {
    page += head();
    page += header(info);
    page += "<div class=\"container\">\n";
    page += navigation();
    // Read once, so the TSL status and every card's expiry are judged against the same moment.
    const LocalNow now = localNow();
    page += section("status", "Status des Vertrauensraums (TSL)", tslStatus(sectionOf(info, record::infoservice), now));
    page += section("kartendienste", "Kartendienste", terminalBlocks(info, now));
    const Json& lanwan = sectionOf(info, record::lanwanservice);
    page += section("lanwan", "LAN / WAN",
                    "<h3>Basiskonfiguration</h3>\n" + list(lanwan, kBasis) + "<h3>LAN</h3>\n" + list(lanwan, kLan) +
                        "<h3>WAN</h3>\n" + list(lanwan, kWan));
    const Json& registration = sectionOf(info, record::registrationservice);
    page += section("vpn", "VPN Registrierung", list(registration, kVpnContract) + list(registration, kVpnAccess));
    page += section("leistungsumfaenge", "Leistungsumfänge", list(sectionOf(info, record::management), kScopes));
    page += section("clientsysteme", "Clientsysteme", clientSystems(info));
    page += section("vsdm", "Fachmodul VSDM", vsdm(info));
    page += section("benutzerverwaltung", "Benutzerverwaltung", users(info));
    page += section("signaturdienst", "Signaturdienst", list(sectionOf(info, record::signservice), kSignature));
    writeInfomodellSection(page, info);
    page +=
        section("funktionstest", "Funktionstest vor dem Tausch (Pre-Check)", checkLists(sectionOf(info, record::checkResults)));
    // Placed right after the pre-check, so the post-check appears just below it.
    page += std::string(kPostcheckMarker) + "\n";
    // The empty div carries the "ais" anchor for the navigation link; the adapter's own HTML
    // follows it.
    page += "<div id=\"ais\"></div>\n" + adapterHtml + "\n";
    writeLogSection(page, "logfile", "Logfile (Schritt 1)");
    // After the first log, so the second log lands below it.
    page += std::string(kPostlogMarker) + "\n";
    page += closing();
    // Passes on whatever the writer still holds; the page is incomplete without it.
    page.finish();
}

}  // namespace

// Every record value is shown through displayText and then escaped.
std::string htmlValue(const Json& value) { return escapeHtml(displayText(value)); }

// Collects the streamed conversion into one string for callers that want it whole.
std::string infomodellAsHtml(const Json& infomodell) {
    return collectedText([&infomodell](PieceWriter& html) { writeInfomodellAsHtml(html, infomodell); });
}

void writeProtocolPage(const KonnektorInfo& info, AdapterSection& ais, const TextSink& sink) {
    // A record without an "ais" member fails here, before the writer exists and before anything
    // reaches the sink.
    const std::string adapterHtml = ais.renderHTML(info.at(record::ais));
    PieceWriter page(sink);
    writePage(page, info, adapterHtml);
}

std::string buildProtocolPage(const KonnektorInfo& info, AdapterSection& ais) {
    std::string page;
    // The sink appends each piece, so the page is built in memory as one string.
    writeProtocolPage(info, ais, [&page](std::string_view piece) { page += piece; });
    return page;
}

void renderHTML(const KonnektorInfo& info, AdapterSection& ais) {
    const std::string adapterHtml = ais.renderHTML(info.at(record::ais));  // before any file is touched
    // The page is streamed into the sink that writeSupersedingFrom gives for the protocol file,
    // never held whole in memory.
    writeSupersedingFrom(kProtocolFile, [&](const TextSink& sink) {
        PieceWriter page(sink);
        writePage(page, info, adapterHtml);
    });
}

bool addPostcheckToHTML(const Json& checkResults, const ComparisonResult* comparison, const std::vector<SummaryRow>* summary) {
    // Without the page there is nothing to extend: error F271 is shown and logged, nothing is
    // written, and the result is false.
    if (!fileExists(kProtocolFile)) {
        printAndLog(
            red("[X] HTML-Protokoll kann nicht erweitert werden, da es nicht mehr im aktuellen Verzeichnis "
                "existiert (F271)!"));
        return false;
    }
    // Phase 2 edits the whole page as one string.
    std::string page = readWholeFile(kProtocolFile);
    std::string postcheck = std::string(kExtensionStyle) +
                            "\n<div id=\"funktionstest_post\" class=\"bigcard\">\n"
                            "<h2>Funktionstest nach dem Tausch (Post-Check)</h2>\n" +
                            checkLists(checkResults) + "</div>";
    // True only for a page that still carries its post-check marker, that is, one not extended
    // before.
    const bool extending = contains(page, kPostcheckMarker);
    if (comparison) {
        postcheck += "\n" + comparisonCard(*comparison);
        // The link is added only when the card will actually replace a marker.
        if (extending) page = withNavigationLink(page, "abgleich", "Abgleich alter/neuer Konnektor");
    }
    if (summary) {
        postcheck += "\n" + summaryCard(*summary);
        if (extending) page = withNavigationLink(page, "ergebnis", "Ergebnis der Einrichtung");
    }
    // Where the marker is already gone, nothing changes, and the new post-check is not written
    // anywhere.
    page = replaceAll(page, kPostcheckMarker, postcheck);
    // The notice asks to print the page before phase 2: once phase 2 has added to it, that is past.
    if (extending) page = withoutNoticeDialog(page);
    // An extended page has no markers left; it is then written back unchanged.
    if (contains(page, kPostlogMarker)) {
        const std::string logSection =
            collectedText([](PieceWriter& section) { writeLogSection(section, "logfile_post", "Logfile (Schritt 2)"); });
        page = replaceAll(page, kPostlogMarker, logSection);
    }
    // Written even when nothing changed; the result is true either way.
    writeFileAtomically(kProtocolFile, page);
    return true;
}

}  // namespace qvx
