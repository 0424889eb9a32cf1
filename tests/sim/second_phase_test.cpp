// Self-test of the simulator's services for the second phase of a swap, on the new Konnektor: trust-list
// downloads, card terminals, SMC-B PINs, the SOAP certificate service, registration and client certificates.

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "command.h"
#include "new_konnektor_scenario.h"
#include "sim_client.h"
#include "sim_process.h"
#include "temp_dir.h"

namespace qvx::test {
namespace {

using json = nlohmann::ordered_json;

// Only the captured output is returned; the exit status is ignored, so a failing command shows up
// only through what its output lacks.
std::string run(const std::string& command) { return runCommand(command).output; }

// Reads the simulator's state anew on each call and returns the first card terminal row with that
// CTID, or null when none has it.
json terminalRow(SimProcess& sim, const std::string& ctId) {
    const json state = sim.state();
    for (const auto& row : state["endpoints"]["cardterminals"]["rows"]) {
        if (row["CTID"] == ctId) return row;
    }
    return nullptr;
}

// Fixed download and HTTP ports are requested. Each download must verify against the simulator's
// test CA, and its body must name its path.
TEST(KonnektorSim, TrustListDownloadsAndTheirUploads) {
    SimProcess sim({.downloadPort = 4443, .httpPort = 8080});
    const std::string https = "https://" + sim.addr() + ":" + std::to_string(sim.downloadPort());
    ASSERT_FALSE(sim.caFile().empty());

    // There are seven HTTPS paths; the journal check below relies on exactly this count coming
    // first.
    for (const char* path : {"/ECC/ECC-RSA_TSL.xml", "/ECC/ECC-RSA_TSL-ref.xml", "/TSL.xml", "/TSL-ref.xml", "/crl/vpnk-ca1.crl",
                             "/TL-DE.xml", "/P-BNetzA/Pseudo-BNetzA-VL.xml"}) {
        SCOPED_TRACE(path);
        Client trusting(https);
        trusting.verifyPeer(sim.caFile().string());
        const auto r = trusting.get(path);
        EXPECT_EQ(r.code, CURLE_OK) << curl_easy_strerror(r.code);
        EXPECT_EQ(r.status, 200);
        // The trailing space makes the path in the body end exactly where the requested one does.
        EXPECT_NE(r.body.find(std::string("konnektor-sim: ") + path + " "), std::string::npos) << r.body;
    }
    Client plain("http://" + sim.addr() + ":" + std::to_string(sim.httpPort()));
    EXPECT_EQ(plain.get("/crl/vpnk-ca1.crl").status, 200);

    // Without the test CA the download fails verification, and so does the administration's self-signed
    // certificate even with it.
    Client untrusting(https);
    untrusting.verifyPeer();
    EXPECT_EQ(untrusting.get("/TSL.xml").code, CURLE_PEER_FAILED_VERIFICATION);
    Client admin(sim.baseUrl());
    admin.verifyPeer(sim.caFile().string());
    EXPECT_EQ(admin.get("/TSL.xml").code, CURLE_PEER_FAILED_VERIFICATION);

    // With "times" 1 only the next download of /TSL.xml redirects; a client that follows the
    // redirect gets /TSL-ref.xml.
    sim.setFault("download/TSL.xml", {{"status", 302}, {"headers", {{"Location", "/TSL-ref.xml"}}}, {"times", 1}});
    Client following(https);
    following.verifyPeer(sim.caFile().string());
    following.followRedirects();
    const auto moved = following.get("/TSL.xml");
    EXPECT_EQ(moved.status, 200);
    EXPECT_NE(moved.body.find("konnektor-sim: /TSL-ref.xml "), std::string::npos) << moved.body;

    std::vector<std::string> servers;
    for (const auto& e : sim.journal()) {
        servers.push_back(e["server"].get<std::string>() + " " + e["path"].get<std::string>());
    }
    // Entries 0 to 6 are the HTTPS downloads and entry 7 is the plain CRL. The failed
    // verifications and the redirect come after them, so the last entry is the redirect's target.
    EXPECT_EQ(servers.at(7), "http /crl/vpnk-ca1.crl");  // after the seven downloads over HTTPS
    EXPECT_EQ(servers.back(), "download /TSL-ref.xml");

    Client client(sim.baseUrl());
    client.logIn();
    // The redirected body is uploaded as "bnetzavl". The state records its source and its size,
    // which must equal the downloaded body's.
    EXPECT_EQ(client.uploadTo("bnetzavl", {{"upload_file", moved.body, "TSL-ref.xml"}}).status, 200);
    // A CRL upload with only a plain field and no file part is refused with 400 and leaves no
    // "crl" entry at all.
    EXPECT_EQ(client.uploadTo("crl", {{"datei", "kein Dateiteil"}}).status, 400);
    const auto uploads = sim.state()["uploads"];
    EXPECT_EQ(uploads["bnetzavl"][0]["source"], "/TSL-ref.xml");
    EXPECT_EQ(uploads["bnetzavl"][0]["size"], moved.body.size());
    EXPECT_FALSE(uploads.contains("crl"));
}

// The patch makes CT_ID_0004, which is added later in this test, fail one pairing attempt.
TEST(KonnektorSim, TerminalsAreDiscoveredAddedCorrelatedAndPaired) {
    SimProcess sim(
        {.scenario = kNewKonnektor, .scenarioPatch = {{"terminal_settings", {{"CT_ID_0004", {{"pairing_failures", 1}}}}}}});
    Client client(sim.baseUrl());
    client.logIn();

    EXPECT_EQ(client.perform("discover-cts", "{}").body, "{}");
    std::vector<std::string> found;
    const json state = sim.state();
    for (const auto& row : state["endpoints"]["cardterminals"]["rows"]) {
        found.push_back(row["CTID"].get<std::string>() + " " + row["MAC_ADRESS"].get<std::string>() + " " +
                        row["CORRELATION"].get<std::string>());
    }
    // The terminal that was there already is not listed twice.
    EXPECT_EQ(found, (std::vector<std::string>{"CT_ID_0003 00:0D:F8:3A:12:07 ACTIV", "CT_ID_0002 00:0D:F8:3A:12:01 KNOWN",
                                               "CT_ID_0001 00:0D:F8:3A:12:02 PAIRED"}));

    const auto addBody = [](const std::string& ip) {
        return R"({"IP_ADRESS": ")" + ip + R"(", "HOSTNAME": "", "MAC_ADRESS": "", "TCP_PORT": ""})";
    };
    // An address with no terminal behind it is refused with 400 and an HTML page. The next address
    // yields CT_ID_0004, which starts as KNOWN.
    const auto nobody = client.perform("add-ct", addBody("192.168.178.99"));
    EXPECT_EQ(nobody.status, 400);
    EXPECT_NE(nobody.body.find("<html"), std::string::npos);
    EXPECT_EQ(client.perform("add-ct", addBody("192.168.178.33")).status, 200);
    EXPECT_EQ(terminalRow(sim, "CT_ID_0004")["CORRELATION"], "KNOWN");

    EXPECT_EQ(client.perform("correlate-ct", R"({"CORRELATION": "ACTIV", "CTID": "CT_ID_0001"})").status, 200);
    EXPECT_EQ(terminalRow(sim, "CT_ID_0001")["CORRELATION"], "ACTIV");
    // A CTID the state does not hold is refused with 400, both for correlating and for pairing.
    EXPECT_EQ(client.perform("correlate-ct", R"({"CORRELATION": "ASSIGNED", "CTID": "CT_ID_0009"})").status, 400);
    EXPECT_EQ(client.perform("pair-ct", R"({"CtId": "CT_ID_0009"})").status, 400);

    const auto finish = [&](const std::string& ctId, const std::string& actionId) {
        return client
            .perform("pair-ct-finishing", R"({"CtId": ")" + ctId + R"(", "ACTION-ID": ")" + actionId +
                                              R"(", "Activate": true, "FingerprintOK": true})")
            .status;
    };
    // `at` throws when the answer lacks an ACTION-ID, so a pair-ct without one stops the test.
    const auto idOf = [&](const std::string& ctId) {
        const auto r = client.perform("pair-ct", R"({"CtId": ")" + ctId + R"("})");
        return json::parse(r.body).at("ACTION-ID").get<std::string>();
    };
    const std::string first = idOf("CT_ID_0002");
    const std::string second = idOf("CT_ID_0002");
    EXPECT_NE(first, second);
    EXPECT_EQ(finish("CT_ID_0002", first), 400);  // only the last one handed out counts
    EXPECT_EQ(terminalRow(sim, "CT_ID_0002")["CORRELATION"], "KNOWN");
    EXPECT_EQ(finish("CT_ID_0002", second), 200);
    EXPECT_EQ(terminalRow(sim, "CT_ID_0002")["CORRELATION"], "ACTIV");

    // The failed attempt does not use up the action id: the same id then succeeds.
    const std::string labor = idOf("CT_ID_0004");
    EXPECT_EQ(finish("CT_ID_0004", labor), 500);  // the scenario's one failing attempt
    EXPECT_EQ(finish("CT_ID_0004", labor), 200);
    EXPECT_EQ(terminalRow(sim, "CT_ID_0004")["CORRELATION"], "ACTIV");
}

// The patch makes Weiss's card refuse a PIN change and the workplace list. The cases run in order
// on one simulator, so state carries over. For example, Mueller's change-pin turns TRANSPORT_PIN
// into VERIFIABLE. Every answer has status 200, with any refusal only in the body, and bodies are
// compared byte for byte.
TEST(KonnektorSim, SmcbPinsAndInputLists) {
    SimProcess sim({.scenario = kNewKonnektor,
                    .scenarioPatch = {{"card_settings", {{kSmcbWeiss, {{"refuse", {"change-pin", "get-input-wps"}}}}}}}});
    Client client(sim.baseUrl());
    client.logIn();
    // The optional tail is placed before the closing brace, so `workplace` adds a third member.
    const auto card = [](const std::string& handle, const std::string& tail = "") {
        return R"({"CARDHANDLE": ")" + handle + R"(", "MANDANT": "Mandant-1")" + tail + "}";
    };
    const std::string workplace = R"(, "WORKPLACE": "Arbeitsplatz-1")";

    struct Case {
        const char* action;
        std::string body;
        const char* answer;
    };
    const std::vector<Case> cases{
        {"status-pin", card(kSmcbMueller), R"({"success":true,"PINSTATUS":"TRANSPORT_PIN"})"},
        {"change-pin", card(kSmcbMueller, workplace), R"({"OK":true})"},
        {"status-pin", card(kSmcbMueller), R"({"success":true,"PINSTATUS":"VERIFIABLE"})"},
        {"status-pin", card(kSmcbBaecker), R"({"success":true,"PINSTATUS":"VERIFIABLE"})"},
        {"unblock-pin", card(kSmcbBaecker, workplace), R"({"OK":true})"},
        {"change-pin", card(kSmcbWeiss, workplace), R"({"OK":false})"},
        {"status-pin", card(kSmcbWeiss), R"({"success":true,"PINSTATUS":"VERIFIED"})"},
        {"status-pin", card("unbekannt"), R"({"success":false})"},
        {"get-input-cls", card(kSmcbMueller), R"({"OK":true,"INPUT_CLS":["Clientsystem-1"]})"},
        {"get-input-wps", card(kSmcbMueller), R"({"OK":true,"INPUT_WPS":["Arbeitsplatz-1"]})"},
        {"get-input-wps", card(kSmcbWeiss), R"({"OK":false})"},
        {"get-input-cls", card("unbekannt"), R"({"OK":false})"},
        {"get-input-cls", R"({"CARDHANDLE": ")" + std::string(kSmcbMueller) + R"(", "MANDANT": "Mandant-X"})", R"({"OK":false})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.body);
        const auto r = client.perform(c.action, c.body);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, c.answer);
    }
    // The HBA is never asked about over the web, yet its PIN status in the state is VERIFIED.
    EXPECT_EQ(sim.state()["pin_status"][kHba], "VERIFIED");
}

// An inserted card is added at the end of the card list exactly as given. Each refused insert
// throws and leaves the list at its earlier length.
TEST(KonnektorSim, CardInsertedWhileRunningJoinsTheCardList) {
    SimProcess sim({.scenario = kNewKonnektor});
    Client client(sim.baseUrl());
    client.logIn();
    const json card = {{"TYPE", "SMC-B"},         {"ICCSN", "80276883110000118009"},    {"CARDHOLDERNAME", "Praxis Später"},
                       {"CARDHANDLE", "H-spaet"}, {"CERTEXPIRATIONDATE", "31.12.2029"}, {"CT_ID", "CT_ID_0003"}};
    sim.insertCard(card);
    const json rows = json::parse(client.read("json-data/cards").body)["rows"];
    EXPECT_EQ(rows.back(), card);
    // the same card cannot go in twice; a card entry needs a handle and takes no settings
    EXPECT_THROW(sim.insertCard(card), std::runtime_error);
    EXPECT_THROW(sim.insertCard({{"TYPE", "SMC-B"}}), std::runtime_error);
    EXPECT_THROW(sim.insertCard({{"CARDHANDLE", "H-x"}, {"pin_status", "BLOCKED"}}), std::runtime_error);
    EXPECT_EQ(json::parse(client.read("json-data/cards").body)["rows"].size(), rows.size());
}

// The local date that many days from today, as "YYYY-MM-DD" (noon keeps a change of daylight saving
// time from moving the day).
std::string localDateInDays(int days) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    local.tm_hour = 12;
    local.tm_min = local.tm_sec = 0;
    // The day may go past the end of the month, and `mktime` normalizes it. For example, the 30th
    // plus 5 days in a 31-day month becomes the 4th of the next month. A `tm_isdst` of -1 lets
    // `mktime` decide whether daylight saving time applies.
    local.tm_mday += days;
    local.tm_isdst = -1;
    const std::time_t then = std::mktime(&local);
    // Reads the normalized date back into the fields, since `strftime` needs them in range.
    localtime_r(&then, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// Returns an empty string when no card has the handle. The conversion from JSON throws if the
// expiry is not a string.
std::string expiryOf(SimProcess& sim, const char* handle) {
    const json state = sim.state();
    for (const auto& card : state["endpoints"]["cards"]["rows"])
        if (card["CARDHANDLE"] == handle) return card["CERTEXPIRATIONDATE"];
    return "";
}

// A card's expiry given in days from today: the scenario's SMC-Bs stay valid whatever the day of the
// run, and a test makes one expire. A value that is no whole number of days is refused.
TEST(KonnektorSim, CardExpiryRelativeToToday) {
    // The expected dates are computed before and after the start, because the date may change
    // meanwhile. For example, if the simulator set Baecker's card to yesterday and the day then
    // turned, the test's own "-2" names that same day.
    const std::string before = localDateInDays(350);
    SimProcess sim(
        {.scenario = kNewKonnektor, .scenarioPatch = {{"card_settings", {{kSmcbBaecker, {{"expires_in_days", -1}}}}}}});
    const std::string weiss = expiryOf(sim, kSmcbWeiss);
    EXPECT_TRUE(weiss == before || weiss == localDateInDays(350)) << weiss;  // the day may turn meanwhile
    const std::string baecker = expiryOf(sim, kSmcbBaecker);
    EXPECT_TRUE(baecker == localDateInDays(-1) || baecker == localDateInDays(-2)) << baecker;
    EXPECT_EQ(expiryOf(sim, kHba), "2028-06-30");  // a card without the setting keeps its date
    // An expiry that is not a number of days, such as "bald", makes starting the simulator throw.
    EXPECT_THROW(SimProcess({.scenario = kNewKonnektor,
                             .scenarioPatch = {{"card_settings", {{kSmcbWeiss, {{"expires_in_days", "bald"}}}}}}}),
                 std::runtime_error);
}

// Three per-card SOAP settings are patched in: Weiss's certificate comes without a namespace
// prefix, Baecker's answer holds a second certificate, and the HBA gets another profession and its
// own registration number.
TEST(KonnektorSim, SoapServiceAnswersWithTheCardCertificate) {
    SimProcess sim({.scenario = kNewKonnektor,
                    .soapPort = 8443,
                    .scenarioPatch = {{"card_settings",
                                       {{kSmcbWeiss, {{"soap", "no_prefix"}}},
                                        {kSmcbBaecker, {{"soap", "two_certificates"}}},
                                        {kHba, {{"soap", "other_profession"}, {"telematik_id", "1-1-ARZT-MuellerJ-HBA"}}}}}}});
    TempDir dir;
    Client client("https://" + sim.addr() + ":" + std::to_string(sim.soapPort()));
    // Builds a fixed ReadCardCertificate request for C.ENC with only the card handle varying. It
    // is sent with the SOAPAction header.
    const auto request = [&](const std::string& handle) {
        return client.post("/service/certificateservice",
                           R"(<soapenv:Envelope xmlns:soapenv="http://schemas.xmlsoap.org/soap/envelope/" )"
                           R"(xmlns:v6="http://ws.gematik.de/conn/CertificateService/v6.0" )"
                           R"(xmlns:v5="http://ws.gematik.de/conn/ConnectorCommon/v5.0" )"
                           R"(xmlns:v2="http://ws.gematik.de/conn/ConnectorContext/v2.0">)"
                           R"(<soapenv:Header/><soapenv:Body>)"
                           R"(<v6:ReadCardCertificate><v5:CardHandle>)" +
                               handle +
                               R"(</v5:CardHandle><v2:Context>)"
                               R"(<v5:MandantId>Mandant-Mueller</v5:MandantId><v5:ClientSystemId>PVS-Praxisverwaltung)"
                               R"(</v5:ClientSystemId><v5:WorkplaceId>AP-Empfang</v5:WorkplaceId></v2:Context>)"
                               R"(<v6:CertRefList><v6:CertRef>C.ENC</v6:CertRef></v6:CertRefList></v6:ReadCardCertificate>)"
                               R"(</soapenv:Body></soapenv:Envelope>)",
                           "text/xml;charset=UTF-8",
                           {"SOAPAction: http://ws.gematik.de/conn/CertificateService/v6.0#ReadCardCertificate"});
    };
    // What `openssl x509 -text` says about the certificates in an answer, in answer order.
    const auto certificates = [&](const std::string& answer) {
        // Group 1 is the optional namespace prefix and group 2 the base64 text. Attributes after a
        // space are allowed.
        static const std::regex element(R"(<(?:(\w+):)?X509Certificate(?: [^>]*)?>([^<]+)</(?:\w+:)?X509Certificate>)");
        std::vector<std::string> texts;
        for (std::sregex_iterator it(answer.begin(), answer.end(), element), end; it != end; ++it) {
            // Each certificate overwrites the same file before it is decoded. The first line of
            // each entry records whether its element had a prefix.
            dir.write("cert.b64", (*it)[2].str());
            texts.push_back(
                ((*it)[1].matched ? "prefixed\n" : "unprefixed\n") +
                run("openssl base64 -d -A -in '" + (dir / "cert.b64").string() + "' | openssl x509 -inform DER -noout -text"));
        }
        return texts;
    };
    struct Expected {
        bool prefixed;
        std::string telematikId;
        std::string professionOid;
    };
    struct Case {
        const char* handle;
        std::vector<Expected> certificates;  // in answer order
    };
    const std::string arzt = "1.2.276.0.76.4.50";
    const std::vector<Case> cases{
        {kSmcbMueller, {{true, "1-2-ARZT-MuellerJ-01", arzt}}},
        {kSmcbWeiss, {{false, "1-2-ARZT-WeissA-01", arzt}}},
        {kSmcbBaecker, {{true, "1-2-ARZT-BaeckerL-01", arzt}, {true, "9-SIM-FREMD-01", arzt}}},
        {kHba, {{true, "1-1-ARZT-MuellerJ-HBA", "1.2.276.0.76.4.30"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handle);
        const auto r = request(c.handle);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.headers("Content-Type"), std::vector<std::string>{"text/xml;charset=UTF-8"});
        const auto texts = certificates(r.body);
        ASSERT_EQ(texts.size(), c.certificates.size()) << r.body;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const auto& e = c.certificates[i];
            const std::string& text = texts[i];
            EXPECT_TRUE(text.starts_with(e.prefixed ? "prefixed\n" : "unprefixed\n")) << text;
            // The searches below start at the profession extension's heading, so the registration
            // number and the OID must appear after it.
            const auto extension = text.find("Professional Information or basis for Admission");
            ASSERT_NE(extension, std::string::npos) << text;
            EXPECT_NE(text.find("registrationNumber: " + e.telematikId + "\n", extension), std::string::npos) << text;
            EXPECT_NE(text.find("(" + e.professionOid + ")", extension), std::string::npos) << text;
            // The other of the two OIDs must not appear anywhere in the text. For `arzt`
            // certificates this is the HBA's OID, and for the HBA it is `arzt`.
            EXPECT_EQ(text.find(e.professionOid == arzt ? "(1.2.276.0.76.4.30)" : "(" + arzt + ")"), std::string::npos);
        }
    }

    // An unknown handle yields 500 with a SOAP fault. The journal shows that the request reached
    // the certificate service.
    const auto unknown = request("gibt-es-nicht");
    EXPECT_EQ(unknown.status, 500);
    EXPECT_NE(unknown.body.find("<soap:Fault>"), std::string::npos) << unknown.body;
    EXPECT_EQ(sim.journalPaths().back(), "POST /service/certificateservice");
}

// Each case starts a fresh simulator. A null patch changes nothing, a null "registration" removes
// the known contract so any contract passes, and "refuse" makes registration fail. After each
// failure access stays disabled.
TEST(KonnektorSim, RegistrationNeedsTheContractAndAnInsertedSmcb) {
    struct Case {
        const char* name;
        json patch;
        std::string contract;
        std::string iccsn;
        long status;
    };
    const std::vector<Case> cases{
        {"accepted", nullptr, "ZGD-2019-004711", "80276883110000118001", 200},
        {"foreign contract", nullptr, "ZGD-2020-000001", "80276883110000118001", 500},
        {"not an inserted SMC-B", nullptr, "ZGD-2019-004711", "80276001011699901234", 500},
        {"any contract when none is known", {{"registration", nullptr}}, "V-1", "80276883110000118003", 200},
        {"access service refuses", {{"registration", {{"refuse", true}}}}, "ZGD-2019-004711", "80276883110000118001", 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimProcess sim({.scenario = kNewKonnektor, .scenarioPatch = c.patch});
        Client client(sim.baseUrl());
        client.logIn();
        const std::string body = R"({"MGM_ZGDP_CONTRACTID": ")" + c.contract + R"(", "MGM_ZGDP_SMCB": ")" + c.iccsn + R"("})";
        const auto r = client.perform("register", body);
        EXPECT_EQ(r.status, c.status) << r.body;
        const auto service = sim.state()["endpoints"]["registrationservice"];
        EXPECT_EQ(service["MGM_TI_ACCESS_GRANTED"], c.status == 200 ? "ENABLE" : "DISABLE");
        if (c.status != 200) continue;
        EXPECT_EQ(service["MGM_ZGDP_CONTRACTID"], c.contract);
        EXPECT_EQ(service["MGM_ZGDP_SMCB"], c.iccsn);
        // Deregistering with the same body disables access again.
        EXPECT_EQ(client.perform("deregister", body).status, 200);
        EXPECT_EQ(sim.state()["endpoints"]["registrationservice"]["MGM_TI_ACCESS_GRANTED"], "DISABLE");
    }
}

TEST(KonnektorSim, ClientCertificatesAreUploadedAndDeleted) {
    SimProcess sim({.scenario = kNewKonnektor});
    Client client(sim.baseUrl());
    client.logIn();
    TempDir dir;
    const std::string pem = (dir / "client.crt").string();
    // Makes a self-signed RSA 2048 certificate with a UTF-8 subject, valid for 30 days.
    run("openssl req -x509 -newkey rsa:2048 -nodes -days 30 -utf8 -subj '/C=DE/O=Praxis Dr. Müller/CN=PVS-Neu' "
        "-keyout '" +
        (dir / "client.key").string() + "' -out '" + pem + "' 2>/dev/null");
    const std::string fingerprint = run("openssl x509 -noout -fingerprint -sha256 -in '" + pem + "'");

    const MimePart file{"upload_file", dir.read("client.crt"), "client.crt"};
    EXPECT_EQ(client.uploadTo("clientsysteme/cert", {{"CS_ID", "PVS-Neu"}, file}).status, 200);
    // A file that is no PEM, or a certificate without a CS_ID, is refused with 400. Only the first
    // upload therefore stays in the list.
    EXPECT_EQ(client.uploadTo("clientsysteme/cert", {{"CS_ID", "PVS-Neu"}, {"upload_file", "kein PEM", "a.crt"}}).status, 400);
    EXPECT_EQ(client.uploadTo("clientsysteme/cert", {file}).status, 400);

    const auto list = json::parse(client.read("json-arraydata/clientsystem-certificates").body);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["CS_ID"], "PVS-Neu");
    // The DN lists the subject in reverse order, from CN to C, separated by commas, with the
    // umlaut kept.
    EXPECT_EQ(list[0]["CERTIFICATE_DN"], "CN=PVS-Neu,O=Praxis Dr. Müller,C=DE");
    // The issuer equals the DN because the certificate is self-signed.
    EXPECT_EQ(list[0]["CERTIFICATE_ISSUER"], list[0]["CERTIFICATE_DN"]);
    EXPECT_EQ(list[0]["CERTIFICATE_CRYPTOGRAPHIC_METHOD"], "RSA 2048");
    EXPECT_TRUE(std::regex_match(list[0]["CERTIFICATE_VALIDITY_PERIOD"].get<std::string>(),
                                 std::regex(R"(\d\d\.\d\d\.\d{4} - \d\d\.\d\d\.\d{4})")));
    // The stored fingerprint must be exactly what openssl prints after "Fingerprint=".
    EXPECT_EQ("sha256 Fingerprint=" + list[0]["CERTIFICATE_SHA256_FINGERPRINT"].get<std::string>() + "\n", fingerprint);

    // A name that is only a prefix of a stored one still answers 200 but deletes nothing, so the
    // one entry stays.
    EXPECT_EQ(client.perform("delete-clientsystemcertificate", R"({"CS_ID": "PVS"})").status, 200);  // exact names only
    EXPECT_EQ(sim.state()["endpoints"]["clientsystem-certificates"].size(), 1u);
    EXPECT_EQ(client.perform("delete-clientsystemcertificate", R"({"CS_ID": "PVS-Neu"})").status, 200);
    EXPECT_EQ(sim.state()["endpoints"]["clientsystem-certificates"], json::array());
}

}  // namespace
}  // namespace qvx::test
