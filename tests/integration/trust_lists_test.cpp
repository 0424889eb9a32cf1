/*
 * Checks the provisioning of the trust lists (TSL, CRL and BNetzA list) through crlAndTsl against
 * the simulator, which also serves the downloads. The fixture's start launches the simulator with
 * a scenario patch and faults, points every download host variable at the simulator's HTTPS and
 * HTTP ports and makes its CA file the trusted bundle. It also removes the proxy variables and
 * connects. run captures the console and whether the files loaded, and transfers reduces the
 * journal to the downloads and uploads in order. The tests cover the TSL type chosen by the
 * sequence number, the ONLINE switch-off, the reference sources, and each kind of download, upload
 * and store failure.
 */
#include <cstdlib>

#include "net/http_session.h"
#include "report/QVX_Logging.h"
#include "sim_fixture.h"
#include "util/strings.h"

namespace qvx::test {
namespace {

using Json = nlohmann::ordered_json;

// Decodes standard base64 by shifting six bits per character into value. bits counts the bits not
// yet emitted minus eight, so a byte comes out once at least eight are held. Example: 'T' (19)
// then 'W' (22) give value 1238 and bits 4, and 1238 >> 4 = 77 ('M') is emitted. Decoding stops at
// the first character outside the alphabet, such as the padding '='.
std::string base64Decode(const std::string& in) {
    static const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    int value = 0, bits = -8;
    for (const char c : in) {
        const auto pos = chars.find(c);
        if (pos == std::string::npos) break;
        value = (value << 6) + static_cast<int>(pos);
        bits += 6;
        if (bits >= 0) {
            out += static_cast<char>((value >> bits) & 0xFF);
            bits -= 8;
        }
    }
    return out;
}

// The Konnektor's TSL sequence number: above 10000 it gets the ECC list, else the RSA list (TSL.xml).
constexpr int kEccSequence = 10517;
constexpr int kRsaSequence = 9000;

constexpr int kDownloadPort = 4443;
constexpr int kHttpPort = 8080;

// The download servers are the simulator's too: HTTPS with a test CA, plain HTTP for the CRL.
class TrustLists : public SimFixture {
protected:
    // Must run before run or transfers, since it sets konnektor, the two host strings and the
    // environment the downloads read. Each call starts a new simulator, so the loops call
    // sim.reset() between rounds.
    void start(Json patch = Json::object(), std::vector<std::pair<std::string, std::string>> faults = {}) {
        startSim({.downloadPort = kDownloadPort,
                  .httpPort = kHttpPort,
                  .faults = std::move(faults),
                  .scenarioPatch = std::move(patch)});
        // These host:port strings serve both the environment and the URLs expected in the failure
        // messages.
        downloadServer = sim->addr() + ":" + std::to_string(kDownloadPort);
        crlServer = sim->addr() + ":" + std::to_string(kHttpPort);
        for (const char* v : {"QUORVEX_HOST_TSL", "QUORVEX_HOST_TSL_REF", "QUORVEX_HOST_TSL_TESTREF", "QUORVEX_HOST_BNETZA"})
            setenv(v, downloadServer.c_str(), 1);
        setenv("QUORVEX_HOST_CRL", crlServer.c_str(), 1);
        setenv("QUORVEX_HOST_CRL_TESTREF", crlServer.c_str(), 1);
        // The downloads trust the simulator's test CA; the untrusted-certificate case relies on
        // the web administration's certificate not coming from it.
        setenv("CURL_CA_BUNDLE", sim->caFile().c_str(), 1);
        setenv("QUORVEX_PAUSE_SCALE", "0", 1);
        // The proxy variables are removed so the downloads go straight to the simulator.
        for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"}) unsetenv(v);
        konnektor = connected();
    }

    // Removes the host and CA variables that start set, so later tests do not inherit them.
    void TearDown() override {
        for (const char* v : {"QUORVEX_HOST_TSL", "QUORVEX_HOST_TSL_REF", "QUORVEX_HOST_TSL_TESTREF", "QUORVEX_HOST_BNETZA",
                              "QUORVEX_HOST_CRL", "QUORVEX_HOST_CRL_TESTREF", "CURL_CA_BUNDLE"})
            unsetenv(v);
    }

    // Builds a scenario patch that places number as the infoservice's TSL_SEQUENZNUMMER; taking
    // Json lets cases pass numbers, strings, floats or null.
    Json sequence(const Json& number) { return {{"endpoints", {{"infoservice", {{"TSL_SEQUENZNUMMER", number}}}}}}; }

    std::pair<bool, std::string> run() {
        bool ok = false;
        // record is passed in and changed by the call: its MGM_LU_ONLINE ends as DISABLE.
        const std::string out = console([&] { ok = konnektor->crlAndTsl(record).filesLoaded; });
        return {ok, out};
    }

    // The requests that reached the download servers and the upload endpoints, in order.
    std::vector<std::string> transfers() {
        constexpr std::string_view kUpload = "/administration/upload/";
        std::vector<std::string> out;
        for (const auto& e : sim->journal()) {
            const std::string path = e["path"];
            // Requests outside /administration/ are downloads, kept as method and path. Of the
            // administration's requests only uploads stay, named by their endpoint:
            // /administration/upload/tsl becomes "upload tsl". Logins, reads and stores are
            // dropped.
            if (path.find("/administration/") != 0) out.push_back(e["method"].get<std::string>() + " " + path);
            else if (path.starts_with(kUpload)) out.push_back("upload " + path.substr(kUpload.size()));
        }
        return out;
    }

    // ONLINE starts enabled, so the first run has to switch it off; SAK is expected to stay
    // untouched.
    qvx::Json record = {{"management", {{"MGM_LU_ONLINE", "ENABLE"}, {"MGM_LU_SAK", "ENABLE"}}}};
    std::unique_ptr<Konnektor> konnektor;
    std::string downloadServer;  // host:port
    std::string crlServer;
};

TEST_F(TrustLists, TslTypeFollowsTheSequenceNumber) {
    struct Case {
        Json number;
        bool ecc;
    };
    // Only values above 10000 mean ECC. 10000 itself is RSA, and 10001 is ECC as a number or a
    // string. Leading zeros are read as the same number, and a 23-digit string, beyond any
    // built-in integer, is still ECC. An empty string, a negative number, a fraction or digits
    // split by a space give RSA.
    const Case cases[] = {{10000, false},   {10001, true}, {"10001", true},   {"", false},
                          {-5, false},      {3.5, false},  {"0010001", true}, {"99999999999999999999999", true},
                          {"1 0001", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number.dump());
        start(sequence(c.number));
        const auto [ok, out] = run();
        EXPECT_TRUE(ok) << out;
        EXPECT_NE(out.find(c.ecc ? "\nEinrichtung für TSL-Typ 'ECC' ...\n" : "\nEinrichtung für TSL-Typ 'RSA' ...\n"),
                  std::string::npos)
            << out;
        // Each file is downloaded and then uploaded before the next: the TSL, then the CRL, then
        // the BNetzA list.
        EXPECT_EQ(transfers(),
                  (std::vector<std::string>{c.ecc ? "GET /ECC/ECC-RSA_TSL.xml" : "GET /TSL.xml", "upload tsl",
                                            "GET /crl/vpnk-ca1.crl", "upload crl", "GET /TL-DE.xml", "upload bnetzavl"}));
        sim.reset();
    }
}

TEST_F(TrustLists, SwitchesOnlineOffSetsTheClockAndLeavesNoFiles) {
    start(sequence(kEccSequence));
    dir.write("TSL.xml", "eine alte Liste");  // overwritten by the download, then deleted
    const auto [ok, out] = run();
    EXPECT_TRUE(ok);
    EXPECT_EQ(record["management"]["MGM_LU_ONLINE"], "DISABLE");
    EXPECT_EQ(record["management"]["MGM_LU_SAK"], "ENABLE");
    EXPECT_TRUE(out.starts_with(" > Konfiguriere Endpunkt 'management'\n" +
                                green("[√] Leistungsumfang ONLINE wurde deaktiviert!") +
                                "\n > Performe Änderung in "
                                "Endpunkt 'set-systemtime'\n"))
        << out;
    EXPECT_TRUE(out.ends_with(green("[√] TSL-Datei wurde hochgeladen!") + "\n" + green("[√] CRL-Zertifikat wurde hochgeladen!") +
                              "\n" + green("[√] BNetzA-VL wurde hochgeladen!") + "\n\n"))
        << out;
    // The simulator's own state confirms the store, not only the console text.
    EXPECT_EQ(sim->state()["endpoints"]["management"]["MGM_LU_ONLINE"], "DISABLE");
    for (const char* f : {"TSL.xml", "vpnk-ca1.crl", "TL-DE.xml"}) EXPECT_FALSE(dir.exists(f)) << f;
    // each upload carries its local name and the downloaded bytes
    for (const auto& e : sim->journal()) {
        if (e["path"] != "/administration/upload/tsl") continue;
        EXPECT_EQ(e["multipart"][0]["filename"], "TSL.xml");
        // The simulator's TSL body names its own path, so finding it here shows that the
        // downloaded bytes went up, not the old local content.
        EXPECT_NE(base64Decode(e["multipart"][0]["content_base64"]).find("ECC-RSA_TSL.xml"), std::string::npos);
    }

    // a second run on the same record: nothing to switch off, the rest as before
    sim->clearJournal();
    const auto [again, out2] = run();
    EXPECT_TRUE(again);
    EXPECT_TRUE(out2.starts_with(green("[√] Leistungsumfang ONLINE ist bereits deaktiviert!") + "\n")) << out2;
    // With ONLINE already off no management store is sent, and setting the clock comes first.
    EXPECT_EQ(sim->journalPaths().at(0), "POST /administration/perform/set-systemtime");
}

TEST_F(TrustLists, ReferenceEnvironmentSources) {
    start(sequence(kEccSequence));
    // Switches to the reference sources: the TSL and BNetzA paths change, the CRL path stays the
    // same.
    konnektor->setDevEnv();
    const auto [ok, out] = run();
    EXPECT_TRUE(ok);
    EXPECT_NE(out.find("Einrichtung für TSL-Typ 'ECC' ...\n > Für Referenzumgebung\n"), std::string::npos);
    EXPECT_EQ(transfers(), (std::vector<std::string>{"GET /ECC/ECC-RSA_TSL-ref.xml", "upload tsl", "GET /crl/vpnk-ca1.crl",
                                                     "upload crl", "GET /P-BNetzA/Pseudo-BNetzA-VL.xml", "upload bnetzavl"}));
}

TEST_F(TrustLists, MissingTslStopsBeforeTheOtherFiles) {
    // A 404 on the TSL ends the run at once: no CRL or BNetzA request follows.
    start(sequence(kRsaSequence), {{"download/TSL.xml", R"({"status": 404, "body": "weg"})"}});
    dir.write("TSL.xml", "alt");
    const auto [ok, out] = run();
    EXPECT_FALSE(ok);
    EXPECT_TRUE(out.ends_with(
        red(" > [X] TSL.xml unter 'https://" + downloadServer + "/TSL.xml' konnte nicht heruntergeladen werden (F216)!") + "\n"))
        << out;
    EXPECT_EQ(transfers(), std::vector<std::string>{"GET /TSL.xml"});
    EXPECT_EQ(dir.read("TSL.xml"), "alt");  // nothing was written over it
}

TEST_F(TrustLists, OtherDownloadFailuresNameTheirFiles) {
    start(sequence(kRsaSequence), {{"download/crl/vpnk-ca1.crl", R"({"status": 500, "body": "x"})"}});
    auto [ok, out] = run();
    EXPECT_FALSE(ok);
    EXPECT_TRUE(out.ends_with(
        red(" > [X] CRL-Datei unter 'http://" + crlServer + "/crl/vpnk-ca1.crl' konnte nicht heruntergeladen werden (F215)!") +
        "\n"))
        << out;
    // The same Konnektor and simulator are reused; clearing the CRL fault lets the second run get
    // past it and fail at the BNetzA list instead.
    sim->clearFault("download/crl/vpnk-ca1.crl");
    sim->setFault("download/TL-DE.xml", {{"status", 403}, {"body", "x"}});
    std::tie(ok, out) = run();
    EXPECT_FALSE(ok);
    EXPECT_TRUE(out.ends_with(red(" > [X] 'TL-DE.xml (BNetzA-VL) unter 'https://" + downloadServer +
                                  "/TL-DE.xml' konnte nicht heruntergeladen werden (F218)!") +
                              "\n"))
        << out;
}

TEST_F(TrustLists, RefusedUploadKeepsTheFile) {
    struct Case {
        const char* upload;
        const char* file;
        std::string message;
    };
    // Each upload endpoint is refused in turn. The console shows the server's body, then the
    // generic upload line (F015), then the file's own line.
    const Case cases[] = {
        {"upload/tsl", "TSL.xml", red("[X] TSL-Datei konnte nicht hochgeladen werden (F214)!")},
        {"upload/crl", "vpnk-ca1.crl", red("[X] CRL-Zertifikat konnte nicht hochgeladen werden (F213)!")},
        {"upload/bnetzavl", "TL-DE.xml", red("[X] BNetzA-VL konnte nicht hochgeladen werden (F219)!")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.upload);
        start(sequence(kRsaSequence), {{c.upload, R"({"status": 500, "body": "voll"})"}});
        const auto [ok, out] = run();
        EXPECT_FALSE(ok);
        EXPECT_TRUE(out.ends_with("b'voll'\n" +
                                  red(std::string("[X] Datei ") + c.file + " konnte nicht hochgeladen werden (F015)!") + "\n" +
                                  c.message + "\n"))
            << out;
        // A refused upload leaves the downloaded file on disk.
        EXPECT_TRUE(dir.exists(c.file));
        // The refused upload is the last transfer, so nothing is fetched after it; the endpoint's
        // name is the fault path without its "upload/" prefix.
        EXPECT_EQ(transfers().back(), "upload " + std::string(c.upload).substr(std::string_view("upload/").size()));
        // Removes the kept file so the next case starts without it.
        std::filesystem::remove(dir / c.file);
        sim.reset();
    }
}

TEST_F(TrustLists, RedirectedDownloadUploadsTheFinalBody) {
    // The TSL request is redirected to /TSL-ref.xml, and the check below wants that target's body
    // in the upload.
    start(sequence(kRsaSequence), {{"download/TSL.xml", R"({"status": 302, "headers": {"Location": "/TSL-ref.xml"}})"}});
    const auto [ok, out] = run();
    EXPECT_TRUE(ok) << out;
    for (const auto& e : sim->journal()) {
        if (e["path"] == "/administration/upload/tsl") {
            EXPECT_NE(base64Decode(e["multipart"][0]["content_base64"]).find("TSL-ref.xml"), std::string::npos);
        }
    }
}

// A server that cannot be reached at all (a certificate no CA vouches for, a closed port): the file's
// own line names the reason, and the technician completes the certificate service by hand.
TEST_F(TrustLists, UnreachableServerIsNamedWithItsReason) {
    const std::string tslLine = " > [X] TSL.xml unter 'https://" + std::string("{host}") +
                                "/TSL.xml' konnte nicht heruntergeladen werden (F216)! Grund: ";
    struct Case {
        const char* name;
        std::string host;  // of the TSL server; {addr} and {port} filled in
        std::string reason;
    };
    // The first case points the TSL host at the simulator's own administration port, whose
    // certificate is not from the test CA; the second points it at port 1, where nothing listens.
    const Case cases[] = {
        // the web administration: self-signed, not from the test CA
        {"untrusted certificate", "{addr}:{port}",
         "Dem Zertifikat des Servers wird nicht vertraut (z. B. eine Firewall, die TLS-Verbindungen prüft)"},
        {"closed port", "{addr}:1", "Keine Verbindung zum Server (Firewall, Proxy oder Server nicht erreichbar)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(sequence(kRsaSequence));
        const std::string host = replaceAll(replaceAll(c.host, "{addr}", sim->addr()), "{port}", std::to_string(sim->port()));
        // Overrides only the TSL host that start set.
        setenv("QUORVEX_HOST_TSL", host.c_str(), 1);
        const auto [ok, out] = run();
        EXPECT_FALSE(ok);
        EXPECT_NE(out.find(red(replaceAll(tslLine, "{host}", host) + c.reason) + "\n"), std::string::npos) << out;
        // Nothing is written locally when no connection came about.
        EXPECT_FALSE(dir.exists("TSL.xml"));
        sim.reset();
    }
}

// A refused switch-off of ONLINE is named as such, never as done; the trust lists load all the same.
TEST_F(TrustLists, RefusedManagementStoreDoesNotStopTheProvisioning) {
    // The management store answers 500, yet the run still loads all three files and reports
    // success.
    start(sequence(kRsaSequence), {{"json-store/management", R"({"status": 500, "body": "x"})"}});
    const auto [ok, out] = run();
    EXPECT_TRUE(ok);
    EXPECT_TRUE(out.starts_with(" > Konfiguriere Endpunkt 'management'\nb'x'\n" +
                                red("   [X] Endpunkt 'management' konnte nicht konfiguriert werden (F013)!") + "\n" +
                                red("[X] Leistungsumfang ONLINE konnte nicht deaktiviert werden!") + "\n"))
        << out;
    EXPECT_EQ(out.find("ONLINE wurde deaktiviert"), std::string::npos) << out;
}

// Without the sequence number the TSL type is unknown: nothing is downloaded, the technician
// completes the certificate service by hand.
TEST_F(TrustLists, InfoserviceWithoutSequenceNumberLoadsNothing) {
    // A null in the patch yields an infoservice answer without the field, as the expected message
    // says.
    start({{"endpoints", {{"infoservice", {{"TSL_SEQUENZNUMMER", nullptr}}}}}});
    const auto [ok, out] = run();
    EXPECT_FALSE(ok);
    EXPECT_TRUE(out.ends_with(red("[X] Antwort des Endpunkts 'infoservice' enthält kein Feld 'TSL_SEQUENZNUMMER'!") + "\n"))
        << out;
    EXPECT_TRUE(transfers().empty());
}

}  // namespace
}  // namespace qvx::test
