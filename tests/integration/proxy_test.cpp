// Which requests take a proxy: the routing test and the downloads honour the environment's proxy
// variables; everything sent to the Konnektor, which stands in the practice's own network, goes
// direct. A recording proxy on loopback tells which requests reached it.
#include "recording_proxy.h"
#include "report/QVX_Logging.h"
#include "scoped_env.h"
#include "sim_fixture.h"
#include "telematik/QVX_TelematikId.h"

namespace qvx::test {
namespace {

// Fixed ports let the expected proxy lines be spelled out in advance: connectTo(kDownloadPort) for
// the HTTPS downloads, and a GET to kHttpPort for the CRL.
constexpr int kDownloadPort = 4443;
constexpr int kHttpPort = 8080;
constexpr int kSoapPort = 10443;

// Both spellings of each variable are listed. SetUp clears every one, so a proxy set in the
// runner's shell never reaches a case; each case then sets only its own.
const std::vector<std::string> kProxyVariables = {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                                                  "all_proxy",  "ALL_PROXY",   "no_proxy",   "NO_PROXY"};

class Proxy : public SimFixture {
protected:
    // The simulator starts first because the recording proxy and every host setting need
    // sim->addr().
    void SetUp() override {
        startSim({.downloadPort = kDownloadPort, .httpPort = kHttpPort, .soapPort = kSoapPort});
        proxy = std::make_unique<RecordingProxy>(sim->addr());
        const std::string routing = sim->addr() + ":" + std::to_string(sim->port());
        const std::string https = sim->addr() + ":" + std::to_string(kDownloadPort);
        const std::string http = sim->addr() + ":" + std::to_string(kHttpPort);
        // The routing hosts point at the simulator's own port, the TSL and BNetzA hosts at the
        // HTTPS download port, and the CRL hosts at the plain HTTP port. CURL_CA_BUNDLE names the
        // simulator's CA so TLS to it can be verified.
        std::vector<std::pair<std::string, std::string>> values = {
            {"QUORVEX_HOST_ROUTING", routing},
            {"QUORVEX_HOST_ROUTING_REF", routing},
            {"QUORVEX_HOST_TSL", https},
            {"QUORVEX_HOST_TSL_REF", https},
            {"QUORVEX_HOST_TSL_TESTREF", https},
            {"QUORVEX_HOST_BNETZA", https},
            {"QUORVEX_HOST_CRL", http},
            {"QUORVEX_HOST_CRL_TESTREF", http},
            {"CURL_CA_BUNDLE", sim->caFile().string()},
            {"QUORVEX_PAUSE_SCALE", "0"},
            {"QUORVEX_SOAP_PORT", std::to_string(kSoapPort)},
        };
        // The settings stay in force only while these ScopedEnv objects live, so they are owned by
        // the fixture until TearDown.
        hosts = std::make_unique<ScopedEnv>(values);
        // One ScopedEnv per proxy variable with no value, matching the rule that variables a case
        // does not set stay unset.
        for (const auto& v : kProxyVariables) cleared.push_back(std::make_unique<ScopedEnv>(v, std::nullopt));
    }

    // The proxy goes first, then the settings are undone in the reverse order of their creation in
    // SetUp.
    void TearDown() override {
        proxy.reset();
        cleared.clear();
        hosts.reset();
    }

    // The proxy variables for this case; the others stay unset.
    std::unique_ptr<ScopedEnv> environment(const std::vector<std::pair<std::string, std::string>>& values) {
        // The variables hold while the returned pointer lives. A case's local `env` therefore ends
        // before the next iteration sets its own.
        return std::make_unique<ScopedEnv>(values);
    }

    std::string connectTo(int port) const { return "CONNECT " + sim->addr() + ":" + std::to_string(port) + " HTTP/1.1"; }

    std::unique_ptr<RecordingProxy> proxy;
    std::unique_ptr<ScopedEnv> hosts;
    // One entry per name in kProxyVariables.
    std::vector<std::unique_ptr<ScopedEnv>> cleared;
};

TEST_F(Proxy, RoutingTestFollowsTheEnvironment) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> variables;  // "P" stands for the proxy's URL
        bool viaProxy;
    };
    // The routing target is HTTPS, so http_proxy alone leaves it direct. A NO_PROXY that names the
    // simulator's address, or is "*", overrides a set proxy; one that names another host does not.
    const Case cases[] = {
        {"no variables: direct", {}, false},
        {"https_proxy", {{"https_proxy", "P"}}, true},
        {"HTTPS_PROXY", {{"HTTPS_PROXY", "P"}}, true},
        {"all_proxy", {{"all_proxy", "P"}}, true},
        {"a proxy for plain HTTP only", {{"http_proxy", "P"}}, false},
        {"NO_PROXY names the target", {{"https_proxy", "P"}, {"NO_PROXY", sim->addr()}}, false},
        {"no_proxy=*", {{"HTTPS_PROXY", "P"}, {"no_proxy", "*"}}, false},
        {"NO_PROXY names another host", {{"https_proxy", "P"}, {"NO_PROXY", "praxis.lan"}}, true},
    };
    // A single sign-in serves every case.
    auto k = connected();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy, because the proxy's URL is known only at run time and the case table is const.
        auto variables = c.variables;
        for (auto& [name, value] : variables)
            if (value == "P") value = proxy->url();
        const auto env = environment(variables);
        // The proxy keeps requests across cases; only those after `before` belong to this case.
        const auto before = proxy->requests().size();
        bool ok = false;
        const std::string out = console([&] { ok = k->checkRouting(); });
        EXPECT_TRUE(ok) << out;
        const auto requests = proxy->requests();
        // Through the proxy, exactly one tunnel is expected, to the routing target on sim->port().
        EXPECT_EQ(std::vector<std::string>(requests.begin() + static_cast<long>(before), requests.end()),
                  c.viaProxy ? std::vector<std::string>{connectTo(sim->port())} : std::vector<std::string>{});
    }
    // every routing request reached the simulator, through the tunnel or not
    EXPECT_EQ(sim->journalPaths(), std::vector<std::string>(std::size(cases), "GET /.well-known/openid-configuration"));
}

TEST_F(Proxy, DownloadsGoThroughTheProxyAndUploadsToTheKonnektorDoNot) {
    // Both variables are set, so the HTTPS downloads and the plain HTTP CRL download could each
    // take the proxy.
    const auto env = environment({{"https_proxy", proxy->url()}, {"http_proxy", proxy->url()}});
    auto k = connected();  // the login, too, goes direct
    qvx::Json record = {{"management", {{"MGM_LU_ONLINE", "ENABLE"}}}};
    bool ok = false;
    const std::string out = console([&] { ok = k->crlAndTsl(record).filesLoaded; });
    EXPECT_TRUE(ok) << out;
    // Two tunnels to the download port, plus the CRL fetched in absolute form, which is how plain
    // HTTP goes through a proxy. Nothing on the SOAP port appears, so the uploads went direct.
    EXPECT_EQ(proxy->requests(), (std::vector<std::string>{
                                     connectTo(kDownloadPort),
                                     "GET http://" + sim->addr() + ":" + std::to_string(kHttpPort) + "/crl/vpnk-ca1.crl HTTP/1.1",
                                     connectTo(kDownloadPort),
                                 }));
    // the three uploads reached the Konnektor
    EXPECT_NE(out.find(green("[√] BNetzA-VL wurde hochgeladen!")), std::string::npos) << out;

    // A new proxy starts with an empty request list; the old one is destroyed on reassignment.
    proxy = std::make_unique<RecordingProxy>(sim->addr());
    // NO_PROXY names the simulator's address, which every download host shares, so the downloads
    // also go direct this time.
    const auto direct = environment({{"https_proxy", proxy->url()}, {"http_proxy", proxy->url()}, {"NO_PROXY", sim->addr()}});
    const std::string again = console([&] { ok = k->crlAndTsl(record).filesLoaded; });
    EXPECT_TRUE(ok) << again;
    EXPECT_EQ(proxy->requests(), std::vector<std::string>{});
}

// A proxy that still asks for a login is named in the failed line, not taken for an unreachable
// server; one given its credentials in its URL lets the request through.
TEST_F(Proxy, AProxyThatAsksForALoginIsNamedAndCredentialsInItsUrlPassIt) {
    // Until a login is given, each request through the proxy gets a 407. The first three checks
    // below go without one.
    proxy->requireLogin("praxis", "Tunnel-Geheim-7");
    const std::string reason = " Grund: Proxy verlangt Anmeldung (407)";
    const std::string routingUrl =
        "https://" + sim->addr() + ":" + std::to_string(sim->port()) + "/.well-known/openid-configuration";
    auto k = connected();
    {
        // An inner scope, so this https_proxy ends before the download cases set their own
        // variable.
        const auto env = environment({{"https_proxy", proxy->url()}});
        bool ok = true;
        const std::string out = console([&] { ok = k->checkRouting(); });
        EXPECT_FALSE(ok);
        // The reason suffix is what tells this apart from a server that cannot be reached at all.
        EXPECT_NE(out.find(red(" > [X] '" + routingUrl + "' nicht erreichbar (F301)!" + reason)), std::string::npos) << out;
    }
    const std::string https = sim->addr() + ":" + std::to_string(kDownloadPort);
    const std::string http = sim->addr() + ":" + std::to_string(kHttpPort);
    struct Case {
        const char* what;
        const char* variable;  // the one proxy variable set
        std::string line;      // the failed download's line
    };
    // With https_proxy, the tunnel for the TSL is refused (F216). With http_proxy, the plain CRL
    // request itself is answered with 407 (F215).
    const Case cases[] = {
        {"the tunnel to an HTTPS server refused", "https_proxy",
         " > [X] TSL.xml unter 'https://" + https + "/ECC/ECC-RSA_TSL.xml' konnte nicht heruntergeladen werden (F216)!"},
        {"a plain HTTP request answered", "http_proxy",
         " > [X] CRL-Datei unter 'http://" + http + "/crl/vpnk-ca1.crl' konnte nicht heruntergeladen werden (F215)!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto env = environment({{c.variable, proxy->url()}});
        qvx::Json record = {{"management", {{"MGM_LU_ONLINE", "ENABLE"}}}};
        bool ok = true;
        const std::string out = console([&] { ok = k->crlAndTsl(record).filesLoaded; });
        EXPECT_FALSE(ok);
        EXPECT_NE(out.find(red(c.line + reason)), std::string::npos) << out;
    }

    // The failed attempts above were recorded too, so only later requests are compared.
    const auto before = proxy->requests().size();
    // The user and password go in the URL's user-info part, the same pair given to requireLogin.
    const std::string withLogin = "http://praxis:Tunnel-Geheim-7@" + proxy->hostAndPort();
    const auto env = environment({{"https_proxy", withLogin}});
    bool ok = false;
    const std::string out = console([&] { ok = k->checkRouting(); });
    EXPECT_TRUE(ok) << out;
    const auto requests = proxy->requests();
    // One tunnel and no retry: the credentials were taken on the first attempt.
    EXPECT_EQ(std::vector<std::string>(requests.begin() + static_cast<long>(before), requests.end()),
              std::vector<std::string>{connectTo(sim->port())});
}

TEST_F(Proxy, TheCertificateRequestToTheKonnektorGoesDirect) {
    // All three variables that route HTTPS point at the proxy, yet none of them may be used for
    // the Konnektor.
    const auto env = environment({{"https_proxy", proxy->url()}, {"HTTPS_PROXY", proxy->url()}, {"all_proxy", proxy->url()}});
    std::optional<std::string> id;
    const std::string out = console([&] {
        id = getTelematikIdByHandle("9c1d4f2a-6b3e-4e58-a1f7-0d2c8b5e7a11", sim->addr(), "Mandant-Mueller",
                                    "PVS-Praxisverwaltung", "AP-Empfang");
    });
    EXPECT_EQ(id, "1-2-ARZT-MuellerJ-01") << out;
    EXPECT_EQ(proxy->requests(), std::vector<std::string>{});
    // The Konnektor's address is the simulator's, and its single request arrived there directly.
    EXPECT_EQ(sim->journalPaths(), std::vector<std::string>{"POST /service/certificateservice"});
}

}  // namespace
}  // namespace qvx::test
