// What the sessions report to a record of their exchanges, against the simulator: each request on
// the wire on its own (redirect hops and the library's second try included), with the connection
// it went on, its answer or the kind of failure that took the answer's place.
#include <mutex>
#include <vector>

#include "net/wire_observer.h"
#include "sim_fixture.h"

namespace qvx::test {
namespace {

// Registers itself with observeWire for as long as it lives and gathers every exchange reported to
// it. The mutex lets exchanged and taken run on different threads. Create it after anything that
// should not be recorded, such as the login.
class Collector : public WireObserver {
public:
    Collector() { observeWire(this); }
    ~Collector() override { observeWire(nullptr); }
    void exchanged(const WireExchange& exchange) override {
        const std::lock_guard lock(mutex);
        seen.push_back(exchange);
    }
    std::vector<WireExchange> taken() {
        const std::lock_guard lock(mutex);
        // Hands over what was gathered so far, moving it out while holding the lock.
        return std::move(seen);
    }
    std::mutex mutex;
    std::vector<WireExchange> seen;
};

// One expected exchange: method, the URL's end, status (0: none), failure (empty: none), new connection.
struct Expected {
    std::string method;
    std::string urlEnd;
    long status;
    std::string failure;
    bool newConnection;
};

// Names a failure kind so it can be compared as a string. Kinds not listed map to "other", and an
// exchange without a failure maps to an empty string.
std::string failureOf(const WireExchange& ex) {
    if (!ex.failure) return "";
    switch (ex.failure->kind) {
        case WireFailureKind::Unanswered: return "unanswered";
        case WireFailureKind::BrokenOff: return "broken_off";
        case WireFailureKind::NoConnection: return "no_connection";
        default: return "other";
    }
}

void expectExchanges(const std::vector<WireExchange>& seen, const std::vector<Expected>& expected) {
    // Asserted first so the loop never indexes past either list.
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE("exchange " + std::to_string(i + 1) + ": " + seen[i].method + " " + seen[i].url);
        EXPECT_EQ(seen[i].server, ServerKind::Konnektor);
        EXPECT_EQ(seen[i].method, expected[i].method);
        // Only the URL's end is compared, so the simulator's address and port do not matter.
        EXPECT_TRUE(seen[i].url.ends_with(expected[i].urlEnd));
        // A missing status compares as 0, the value Expected uses for none.
        EXPECT_EQ(seen[i].status.value_or(0), expected[i].status);
        EXPECT_EQ(failureOf(seen[i]), expected[i].failure);
        EXPECT_EQ(seen[i].newConnection, expected[i].newConnection);
    }
}

class WireRecordingTest : public SimFixture {};

TEST_F(WireRecordingTest, ARedirectedLoginShowsBothHopsAndTheTokenRequest) {
    startSim({.scenarioPatch = {{"login", {{"mode", "redirect"}}}}});
    Collector collector;
    connected();
    const auto seen = collector.taken();
    // The login POST opens the connection and gets the 302; the redirect hop and the token request
    // reuse that connection.
    expectExchanges(seen, {{"POST", "/j_security_check", 302, "", true},
                           {"GET", "/administration/login-ok", 200, "", false},
                           {"POST", "/administration/json-retrieve/infoservice", 200, "", false}});
    EXPECT_EQ(seen[0].requestBody, "j_username=admin&j_password=Konnektor-Demo-1");
    bool cookieSet = false;
    // headers are the answer's and requestHeaders what was sent: the session cookie is set by the
    // first hop and sent on the second.
    for (const auto& [name, value] : seen[0].headers)
        cookieSet = cookieSet || (name == "Set-Cookie" && value.starts_with("JSESSIONID="));
    EXPECT_TRUE(cookieSet);
    bool cookieSent = false;
    for (const auto& [name, value] : seen[1].requestHeaders) cookieSent = cookieSent || name == "Cookie";
    EXPECT_TRUE(cookieSent);
}

struct FaultCase {
    const char* name;
    nlohmann::ordered_json fault;
    std::vector<Expected> expected;
};

// Lets gtest print a case by its name.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class WireRecordingFaults : public SimFixture, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(WireRecordingFaults, EachTryOnTheWireWithWhatCameBack) {
    startSim();
    auto k = connected();
    sim->setFault("json-retrieve/dnsservice", GetParam().fault);
    // Created after connected, so the login's exchanges are not among those checked.
    Collector collector;
    // Some faults end the read with a TransportError, so it is caught here; only the recorded
    // exchanges are checked.
    console([&] {
        try {
            (void)k->retrieveData("dnsservice");
        } catch (const TransportError&) {}
    });
    expectExchanges(collector.taken(), GetParam().expected);
}

// A 500 is an answer, not a failure. A connection closed twice gives two unanswered tries, the
// second on a new connection. A dropped body keeps its status 200 and is marked broken_off.
const FaultCase kFaultCases[] = {
    {"Refused", {{"status", 500}, {"body", "kaputt"}}, {{"GET", "/json-retrieve/dnsservice", 500, "", false}}},
    // The kept connection closes under the request; the library tries once more on a new one.
    {"ClosedWithoutAWordTwice",
     {{"close", true}, {"times", 2}},
     {{"GET", "/json-retrieve/dnsservice", 0, "unanswered", false}, {"GET", "/json-retrieve/dnsservice", 0, "unanswered", true}}},
    {"BrokenOffAnswer", {{"drop", true}, {"body", "{\"DNS"}}, {{"GET", "/json-retrieve/dnsservice", 200, "broken_off", false}}},
};

// Names each instance after its case.
INSTANTIATE_TEST_SUITE_P(Faults, WireRecordingFaults, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return info.param.name; });

TEST_F(WireRecordingTest, AnUploadIsSeenAsItWentOut) {
    startSim();
    auto k = connected();
    dir.write("TSL.xml", "<TSL/>");
    Collector collector;
    console([&] { EXPECT_TRUE(k->uploadFile("tsl", "TSL.xml")); });
    const auto seen = collector.taken();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].requestBody.find("filename=\"TSL.xml\""), std::string::npos);
    // The file's bytes follow the part's blank line and end right before the next boundary.
    EXPECT_NE(seen[0].requestBody.find("\r\n\r\n<TSL/>\r\n--"), std::string::npos);
}

}  // namespace
}  // namespace qvx::test
