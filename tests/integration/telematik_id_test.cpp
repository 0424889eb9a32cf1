/*
 * Checks the Telematik-ID lookup by card handle against the simulator's SOAP certificate service.
 * SoapPortSetting exports the service port through an environment variable for as long as it
 * lives. The fixture's lookUp calls getTelematikIdByHandle with fixed mandant, client system and
 * workplace names and captures the console. Each case changes the certificate the simulated card
 * holds or injects a fault on the service, and expects an ID or none, an exact console text and no
 * log file. Further tests check the wire form of the request and that the lookup stays silent when
 * no service listens.
 */
#include <cstdlib>

#include "platform/files.h"
#include "report/QVX_Logging.h"
#include "sim_fixture.h"
#include "telematik/QVX_TelematikId.h"
#include "telematik/soap_request.h"

namespace qvx::test {
namespace {
using Json = nlohmann::ordered_json;

// Shared by the simulator's options and SoapPortSetting, so the lookup reaches the port the
// simulator opened.
constexpr int kSoapPort = 10443;
constexpr const char* kMuellerHandle = "9c1d4f2a-6b3e-4e58-a1f7-0d2c8b5e7a11";  // SMC-B with "1-2-ARZT-MuellerJ-01"

// The certificate service's port for the program, for as long as the object lives.
class SoapPortSetting {
public:
    // The last argument 1 overwrites any value already set; the destructor removes the variable
    // rather than restoring an earlier one.
    explicit SoapPortSetting(int port) { setenv("QUORVEX_SOAP_PORT", std::to_string(port).c_str(), 1); }
    ~SoapPortSetting() { unsetenv("QUORVEX_SOAP_PORT"); }
};

class TelematikId : public SimFixture {
protected:
    std::optional<std::string> lookUp(const std::string& handle, std::string& out) {
        // Starts as a non-empty value, so an expected nullopt is met only when the lookup itself
        // returned none.
        std::optional<std::string> id = "unset";
        out = console(
            [&] { id = getTelematikIdByHandle(handle, sim->addr(), "Mandant-Mueller", "PVS-Praxisverwaltung", "AP-Empfang"); });
        return id;
    }
};

TEST_F(TelematikId, AnswersOfTheCertificateService) {
    struct Case {
        const char* what;
        Json cardSetting;  // merged into the card's settings; null: as the scenario has it
        // Fault paths mapped to JSON answers the simulator gives in place of its own; empty means
        // none.
        std::vector<std::pair<std::string, std::string>> faults;
        std::string handle;
        std::optional<std::string> id;
        std::string console;
    };
    const Case cases[] = {
        {"the card's certificate", nullptr, {}, kMuellerHandle, "1-2-ARZT-MuellerJ-01", ""},
        {"only the first certificate counts", {{"soap", "two_certificates"}}, {}, kMuellerHandle, "1-2-ARZT-MuellerJ-01", ""},
        {"another profession", {{"soap", "other_profession"}}, {}, kMuellerHandle, std::nullopt, ""},
        {"certificate without prefix",
         {{"soap", "no_prefix"}},
         {},
         kMuellerHandle,
         std::nullopt,
         "Zertifikat kann nicht abgerufen werden\n"},
        {"unknown handle: SOAP fault", nullptr, {}, "no-such-card", std::nullopt, "Fehler bei der Anfrage\n"},
        {"service unavailable",
         nullptr,
         {{"soap/certificateservice", R"({"status": 503, "body": "busy"})"}},
         kMuellerHandle,
         std::nullopt,
         "Fehler bei der Anfrage\n"},
        {"no certificate in the answer",
         nullptr,
         {{"soap/certificateservice", R"({"status": 200, "body": "<ok/>"})"}},
         kMuellerHandle,
         std::nullopt,
         "Zertifikat kann nicht abgerufen werden\n"},
    };
    const SoapPortSetting port(kSoapPort);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimOptions options{.soapPort = kSoapPort, .faults = c.faults};
        // The patch is keyed by kMuellerHandle, so only that card's settings change; null cases
        // leave the scenario as it is.
        if (!c.cardSetting.is_null()) options.scenarioPatch = {{"card_settings", {{kMuellerHandle, c.cardSetting}}}};
        startSim(options);
        std::string out;
        EXPECT_EQ(lookUp(c.handle, out), c.id);
        EXPECT_EQ(out, c.console);
        EXPECT_FALSE(fileExists(kLogFile)) << "the lookup writes nothing to the log";
        // Ends this case's simulator, so the next round's startSim begins one with that round's
        // own options and faults.
        sim.reset();
    }
}

TEST_F(TelematikId, RequestIsAStandaloneSoapCall) {
    startSim({.soapPort = kSoapPort});
    const SoapPortSetting port(kSoapPort);
    std::string out;
    // The handle holds characters that are special in XML; the body check below compares with what
    // readCardCertificateRequest builds from the same raw handle.
    ASSERT_EQ(lookUp("a&b<c", out), std::nullopt);  // the service knows no such card
    const auto journal = sim->journal();
    // Exactly one request: the lookup sends no login or token request to the administration before
    // it.
    ASSERT_EQ(journal.size(), 1u);
    const Json& request = journal[0];
    EXPECT_EQ(request["method"], "POST");
    EXPECT_EQ(request["path"], "/service/certificateservice");
    EXPECT_EQ(header(request, "SOAPAction"), "http://ws.gematik.de/conn/CertificateService/v6.0#ReadCardCertificate");
    EXPECT_EQ(header(request, "Content-Type"), "text/xml;charset=UTF-8");
    // No session cookie and no token: the call carries none of the administration session's
    // headers.
    EXPECT_EQ(header(request, "Cookie"), std::nullopt);
    EXPECT_EQ(header(request, "X-TOKEN"), std::nullopt);
    EXPECT_EQ(header(request, "Expect"), std::nullopt);
    EXPECT_EQ(request["body"], readCardCertificateRequest("a&b<c", "Mandant-Mueller", "PVS-Praxisverwaltung", "AP-Empfang"));
}

TEST_F(TelematikId, NothingWithoutAServiceAndNoMessageOfItsOwn) {
    startSim();  // the administration only: nothing listens on the SOAP port
    const SoapPortSetting port(kSoapPort);
    std::string out;
    EXPECT_EQ(lookUp(kMuellerHandle, out), std::nullopt);
    // Without a service there is no ID and no console line from the lookup itself.
    EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace qvx::test
