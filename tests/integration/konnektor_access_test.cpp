/*
 * Tests the Konnektor's HTTP access against the simulator: reads, stores, actions and uploads. The
 * Access fixture starts the simulator before each test, and each test then connects and may set
 * faults on endpoint keys with setFault. It runs one call with the console captured, then checks
 * the printed lines, the returned outcome, and the simulator's journal (method, path, headers,
 * body, multipart parts) and state. The fault keys are the request paths below /administration/.
 */
#include <openssl/evp.h>
#include <strings.h>

#include <cstdlib>

#include "net/http_session.h"
#include "report/QVX_Logging.h"
#include "sim_fixture.h"
#include "util/byte_string.h"
#include "util/json_text.h"

namespace qvx::test {
namespace {

using Json = nlohmann::ordered_json;

class Access : public SimFixture {
protected:
    // Every test in this file starts with a running simulator.
    void SetUp() override { startSim(); }
};

TEST_F(Access, ReadKeepsMemberOrderAndPrintsOnlyTheProgressLine) {
    auto k = connected();
    EndpointRead read;
    // retrieveData reads through the json-retrieve path.
    const std::string out = console([&] { read = k->retrieveData("umgebung"); });
    EXPECT_EQ(out, " > Sammle Informationen zu 'umgebung'\n");
    ASSERT_EQ(read.outcome, ReadOutcome::Answered);
    // Compared as compact JSON text, so member order matters as well as content.
    EXPECT_EQ(toCompactJson(read.value), toCompactJson(sim->state()["endpoints"]["umgebung"]));

    const auto journal = sim->journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0]["method"], "GET");
    EXPECT_EQ(journal[0]["path"], "/administration/json-retrieve/umgebung");
    // The token from the login travels in X-TOKEN; a GET carries no Content-Type.
    EXPECT_EQ(header(journal[0], "X-TOKEN"), kToken);
    EXPECT_EQ(header(journal[0], "Content-Type"), std::nullopt);
}

TEST_F(Access, RefusedAndNonJsonReads) {
    struct Case {
        const char* name;
        Json fault;
        bool ignoreError;
        // The text printed after the progress line.
        std::string printed;                // after the progress line
        std::optional<std::string> result;  // compact JSON, or nothing for failure
    };
    const std::string progress = " > Sammle Informationen zu 'cards'\n";
    // Worked cases: a refused read prints the raw body as b"..." (double quotes, because the body
    // holds an apostrophe) and then F012, and counts as a failure. With errors ignored it prints
    // nothing and gives {}. HTML with status 200 prints F012 without the body and still gives {}.
    // A JSON array passes through unchanged.
    const Case cases[] = {
        {"refused",
         {{"status", 500}, {"body", "<h1>It's broken</h1>"}},
         false,
         "b\"<h1>It's broken</h1>\"\n" + red("   [X] Endpunkt 'cards' konnte nicht ausgelesen werden (F012)!") + "\n",
         std::nullopt},
        {"refused, errors ignored", {{"status", 404}, {"body", "nope"}}, true, "", "{}"},
        {"HTML with status 200",
         {{"status", 200}, {"body", "<html>Wartung</html>"}},
         false,
         red(" [X] Endpunkt 'cards' konnte nicht ausgelesen werden (F012)!") + "\n",
         "{}"},
        {"HTML with status 200, errors ignored", {{"status", 200}, {"body", "<html/>"}}, true, "", "{}"},
        {"a JSON array",
         {{"status", 200}, {"body", "[1, \"x\"]"}, {"content_type", "application/json"}},
         false,
         "",
         "[1, \"x\"]"},
    };
    auto k = connected();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets the fault anew on the same key before the read.
        sim->setFault("json-data/cards", c.fault);
        EndpointRead read;
        const std::string out = console([&] { read = k->getData("cards", "json-data", c.ignoreError); });
        EXPECT_EQ(out, progress + c.printed);
        if (c.result) {
            // A case that is not a failure may end as Answered or NoJson; only the value is
            // compared.
            ASSERT_NE(read.outcome, ReadOutcome::Failed);
            EXPECT_EQ(toCompactJson(read.value), *c.result);
        } else {
            EXPECT_EQ(read.outcome, ReadOutcome::Failed);
        }
    }
}

// An answer that is no UTF-8 text is no answer the program can read: an unexpected failure. A
// failure of the network never is.
TEST_F(Access, AnAnswerThatIsNoTextIsAnUnexpectedFailure) {
    auto k = connected();
    sim->setFault("json-retrieve/umgebung", {{"status", 200}, {"body_base64", "eyJhIjogIv8ifQ=="}});  // {"a": "\xff"}
    // The throw is expected inside console so that anything printed on the way is captured.
    console([&] { EXPECT_THROW(k->retrieveData("umgebung"), std::runtime_error); });
}

// Every way the network fails a request ends the same: the request left unanswered, named with its
// reason, and the operation's own failure. A store or an upload whose answer was lost is not made
// again: it counts as refused.
TEST_F(Access, EveryFailureOfTheNetworkIsAnUnansweredRequest) {
    const std::string brokeOff = "Die Verbindung brach während der Antwort ab";
    const std::string unanswered = "Die Verbindung brach ab, bevor eine Antwort kam";
    struct Kind {
        const char* name;
        Json fault;
        std::string reason;
    };
    // Each kind breaks the connection at a different point: mid-body after a status, after the
    // headers or some bytes of a request the simulator carried out, or before any answer.
    const Kind kinds[] = {
        {"body cut short", {{"status", 200}, {"body", "{\"rows\": ["}, {"drop", true}}, brokeOff},
        {"carried out, the answer breaks off after the headers", {{"break_after", 0}}, brokeOff},
        {"carried out, the answer breaks off in its body", {{"break_after", 3}}, brokeOff},
        {"closed before any answer", {{"close", true}}, unanswered},
    };
    auto k = connected();
    // The file the upload in each round sends.
    dir.write("TSL.xml", "<tsl/>");
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        // The same F011 line, naming the reason, ends all four operations of a kind.
        const std::string f011 = red(" [X] Der Konnektor antwortet nicht (F011)! Grund: " + kind.reason) + "\n";
        sim->setFault("json-retrieve/umgebung", kind.fault);
        // Starts as Answered so the check shows that the call itself set Failed.
        EndpointRead read{ReadOutcome::Answered, qvx::Json::object()};
        EXPECT_EQ(console([&] { read = k->retrieveData("umgebung"); }), " > Sammle Informationen zu 'umgebung'\n" + f011);
        EXPECT_EQ(read.outcome, ReadOutcome::Failed);

        sim->setFault("json-store/dnsservice", kind.fault);
        bool stored = true;
        // A store prints its progress line, then F011, then its own F013 line.
        EXPECT_EQ(console([&] { stored = k->storeData("dnsservice", Json::object()); }),
                  " > Konfiguriere Endpunkt 'dnsservice'\n" + f011 +
                      red("   [X] Endpunkt 'dnsservice' konnte nicht konfiguriert werden (F013)!") + "\n");
        EXPECT_FALSE(stored);

        sim->setFault("perform/reboot", kind.fault);
        ActionOutcome acted = ActionOutcome::Accepted;
        // An action prints only its progress line and F011, and reports Unanswered rather than a
        // refusal.
        EXPECT_EQ(console([&] { acted = k->performAction("reboot", Json::object()); }),
                  " > Performe Änderung in Endpunkt 'reboot'\n" + f011);
        EXPECT_EQ(acted, ActionOutcome::Unanswered);

        sim->setFault("upload/tsl", kind.fault);
        bool uploaded = true;
        // An upload has no progress line: F011 comes first, then F015.
        EXPECT_EQ(console([&] { uploaded = k->uploadFile("tsl", "TSL.xml"); }),
                  f011 + red("[X] Datei TSL.xml konnte nicht hochgeladen werden (F015)!") + "\n");
        EXPECT_FALSE(uploaded);
        // All four faults are cleared so the next kind starts from a clean simulator.
        for (const char* key : {"json-retrieve/umgebung", "json-store/dnsservice", "perform/reboot", "upload/tsl"})
            sim->clearFault(key);
    }
    // None was made again by us: once per kind, and once more by the HTTP library itself for the
    // connection closed under the request (it tries a kept connection's request on a fresh one).
    const auto paths = sim->journalPaths();
    // With four kinds, each store or action path may appear at most 4 + 1 = 5 times.
    for (const char* path : {"POST /administration/json-store/dnsservice", "POST /administration/perform/reboot"})
        EXPECT_LE(std::count(paths.begin(), paths.end(), path), static_cast<long>(std::size(kinds)) + 1) << path;
}

// An action that only asks, or changes nothing a second time, is sent once more when its answer was
// lost; the second outcome counts.
TEST_F(Access, AnActionThatOnlyAsksIsSentOnceMoreWhenItsAnswerWasLost) {
    auto k = connected();
    // times 1 makes the fault fire once, so the second send gets a proper answer.
    sim->setFault("perform/status-pin", {{"break_after", 0}, {"times", 1}});
    ActionResult result;
    const std::string out = console([&] { result = k->performForResult("status-pin", Json{{"CARDHANDLE", "x"}}); });
    EXPECT_EQ(result.outcome, ActionOutcome::Accepted) << out;
    EXPECT_EQ(sim->journalPaths(),
              (std::vector<std::string>{"POST /administration/perform/status-pin", "POST /administration/perform/status-pin"}));
    // One that adds something is not: the list read next decides.
    sim->clearJournal();
    sim->setFault("perform/add-ct", {{"break_after", 0}, {"times", 1}});
    ActionOutcome added = ActionOutcome::Accepted;
    console([&] { added = k->performAction("add-ct", Json::object()); });
    EXPECT_EQ(added, ActionOutcome::Unanswered);
    // Exactly one send: no second attempt for an action that adds something.
    EXPECT_EQ(sim->journalPaths(), (std::vector<std::string>{"POST /administration/perform/add-ct"}));
}

TEST_F(Access, TimeOutGivesF011EvenWhenErrorsAreIgnored) {
    // A short access time limit, and a delay beyond it on the endpoint.
    auto k = connected({.accessTimeLimit = kShortAccessTimeLimit});
    sim->setFault("json-arraydata/authentication-certificates", {{"delay_ms", kDelayBeyondTheTimeLimitMs}});
    EndpointRead read;
    const std::string out = console([&] { read = k->getData("authentication-certificates", "json-arraydata", true); });
    EXPECT_EQ(read.outcome, ReadOutcome::Failed);
    // The time-out is reported with F011 although errors are ignored.
    EXPECT_EQ(out, " > Sammle Informationen zu 'authentication-certificates'\n" +
                       red(" [X] Der Konnektor antwortet nicht (F011)! Grund: Der Server hat nicht rechtzeitig geantwortet") +
                       "\n");
}

// A non-JSON answer and a genuine {} give the same value; the outcome and the report tell them apart.
TEST_F(Access, ReadsTellHowTheyEndedAndWhetherTheyReportedAFailure) {
    struct Case {
        const char* name;
        Json fault;
        bool ignoreError;
        ReadOutcome outcome;
        bool failureReported;
        std::string value;  // compact JSON
    };
    using enum ReadOutcome;
    // Worked cases: a refusal gives Failed with value false, while non-JSON gives NoJson with {}.
    // A refusal with errors ignored becomes a silent NoJson with {}. No answer stays Failed and
    // reported even with errors ignored.
    const Case cases[] = {
        {"genuine {}", {{"status", 200}, {"body", "{}"}, {"content_type", "application/json"}}, false, Answered, false, "{}"},
        {"refused", {{"status", 403}, {"body", "nein"}}, false, Failed, true, "false"},
        {"not JSON", {{"status", 200}, {"body", "<html>Wartung</html>"}}, false, NoJson, true, "{}"},
        {"refused, errors ignored", {{"status", 404}, {"body", "nein"}}, true, NoJson, false, "{}"},
        {"not JSON, errors ignored", {{"status", 200}, {"body", "<html/>"}}, true, NoJson, false, "{}"},
        {"no answer", {{"delay_ms", kDelayBeyondTheTimeLimitMs}}, false, Failed, true, "false"},
        {"no answer, errors ignored", {{"delay_ms", kDelayBeyondTheTimeLimitMs}}, true, Failed, true, "false"},
    };
    auto k = connected({.accessTimeLimit = kShortAccessTimeLimit});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim->setFault("json-arraydata/authentication-certificates", c.fault);
        EndpointRead read;
        console([&] { read = k->getData("authentication-certificates", "json-arraydata", c.ignoreError); });
        EXPECT_EQ(read.outcome, c.outcome);
        EXPECT_EQ(read.failureReported, c.failureReported);
        EXPECT_EQ(toCompactJson(read.value), c.value);
        // The held answer is let go before the next case.
        sim->releaseDelays();
    }
}

TEST_F(Access, StoreSendsCompactAsciiJsonWithoutContentType) {
    auto k = connected();
    // The value holds an ü and a nested array, to check escaping and member order.
    const qvx::Json value = qvx::Json::parse(R"({"MGM_LU_ONLINE": "DISABLE", "NAME": "Praxis Müller", "A": [1, 2]})");
    bool ok = false;
    const std::string out = console([&] { ok = k->storeData("management", value); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(out, " > Konfiguriere Endpunkt 'management'\n");
    const auto journal = sim->journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0]["path"], "/administration/json-store/management");
    EXPECT_EQ(journal[0]["body"], R"({"MGM_LU_ONLINE": "DISABLE", "NAME": "Praxis M\u00fcller", "A": [1, 2]})");
    EXPECT_EQ(header(journal[0], "X-TOKEN"), kToken);
    // Neither a Content-Type nor an Expect header is sent.
    EXPECT_EQ(header(journal[0], "Content-Type"), std::nullopt);
    EXPECT_EQ(header(journal[0], "Expect"), std::nullopt);
}

TEST_F(Access, RefusedStoreAndActionShowTheRawBodyFirst) {
    auto k = connected();
    // This body ends in a newline, which is printed escaped as \n inside b'...'.
    sim->setFault("json-store/management", {{"status", 403}, {"body", "denied\n"}});
    sim->setFault("perform/reboot", {{"status", 500}, {"body", "{\"error\": \"x\"}"}});
    bool stored = true;
    bool performed = true;
    std::string out = console([&] { stored = k->storeData("management", qvx::Json::object()); });
    EXPECT_FALSE(stored);
    EXPECT_EQ(out, " > Konfiguriere Endpunkt 'management'\nb'denied\\n'\n" +
                       red("   [X] Endpunkt 'management' konnte nicht konfiguriert werden (F013)!") + "\n");
    out = console([&] { performed = k->performData("reboot", qvx::Json::object()); });
    EXPECT_FALSE(performed);
    // The F014 line, unlike F013, has no leading spaces.
    EXPECT_EQ(out, " > Performe Änderung in Endpunkt 'reboot'\nb'{\"error\": \"x\"}'\n" +
                       red("[X] Änderung am Endpunkt 'reboot' konnte nicht performt werden (F014)!") + "\n");
}

TEST_F(Access, ActionsSendTheirParametersAndReturnTheAnswerWhenAsked) {
    auto k = connected();
    bool performed = false;
    // An action with an empty parameter object.
    console([&] { performed = k->performData("reboot", qvx::Json::object()); });
    EXPECT_TRUE(performed);

    std::optional<qvx::Json> result;
    // The simulator answers with an ACTION-ID, which performForAnswer must hand back.
    sim->setFault("perform/pair-ct", {{"status", 200}, {"body", R"({"ACTION-ID": "a1"})"}});
    console([&] { result = k->performForAnswer("pair-ct", {{"CTID", "CT_ID_0001"}}); });
    ASSERT_TRUE(result);
    EXPECT_EQ((*result)["ACTION-ID"], "a1");

    // An answer that is no JSON holds no field: the caller sees an empty map, as for a read.
    sim->setFault("perform/pair-ct", {{"status", 200}, {"body", "kein JSON"}});
    std::string out = console([&] { result = k->performForAnswer("pair-ct", qvx::Json::object()); });
    ASSERT_TRUE(result);
    // The result is present but empty, and nothing beyond the progress line is printed.
    EXPECT_EQ(*result, qvx::Json::object());
    EXPECT_EQ(out, " > Performe Änderung in Endpunkt 'pair-ct'\n");
    // Text that is not UTF-8 stays an unexpected failure.
    sim->setFault("perform/pair-ct", {{"status", 200}, {"body_base64", "eyJhIjogIv8ifQ=="}});  // {"a": "\xff"}
    console([&] { EXPECT_THROW(k->performForAnswer("pair-ct", qvx::Json::object()), std::runtime_error); });

    const auto journal = sim->journal();
    ASSERT_EQ(journal.size(), 4u);  // the reboot and the three pair-ct actions
    // Empty parameters are sent as {}, and the parameters go without a Content-Type.
    EXPECT_EQ(journal[0]["body"], "{}");
    EXPECT_EQ(journal[1]["body"], R"({"CTID": "CT_ID_0001"})");
    EXPECT_EQ(header(journal[1], "Content-Type"), std::nullopt);
}

TEST_F(Access, UploadSendsOptionalFieldsFirstThenTheFileUnderItsBaseName) {
    auto k = connected();
    // Makes a real self-signed certificate and key in dir, valid one day, with openssl's messages
    // discarded.
    ASSERT_EQ(std::system(("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=Praxis1 -days 1 "
                           "-keyout '" +
                           (dir / "client.key").string() + "' -out '" + (dir / "client.crt").string() + "' 2>/dev/null")
                              .c_str()),
              0);
    // The file's size on disk, for comparison with the uploaded part.
    const auto size = static_cast<int>(dir.read("client.crt").size());
    bool ok = false;
    const std::string out = console([&] {
        // The CS_ID field must go out as a part before the file.
        ok = k->uploadFile("clientsysteme/cert", (dir / "client.crt").string(), {{"CS_ID", "Praxis1"}});
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(out, "");  // uploads print no progress line
    const auto journal = sim->journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0]["path"], "/administration/upload/clientsysteme/cert");
    const auto& parts = journal[0]["multipart"];
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0]["name"], "CS_ID");
    EXPECT_EQ(parts[0]["content"], "Praxis1");
    EXPECT_EQ(parts[1]["name"], "upload_file");
    EXPECT_EQ(parts[1]["filename"], "client.crt");
    EXPECT_EQ(parts[1]["size"], size);
    EXPECT_EQ(header(journal[0], "X-TOKEN"), kToken);
}

// Above 1 MiB the HTTP library would announce the body with "Expect: 100-continue" and wait for
// the Konnektor's go-ahead; a real trust list is that large.
TEST_F(Access, LargeUploadCarriesNoHeaderOfOurOwnAndArrivesIntact) {
    auto k = connected();
    std::string content = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TrustServiceStatusList>";
    // 3 MiB, well above the 1 MiB at which the library would add Expect.
    constexpr std::size_t kTrustListSize = 3 * 1024 * 1024;
    // Bytes of every value in no repeating pattern (a multiplicative hash of the position).
    for (std::uint32_t i = 0; content.size() < kTrustListSize; ++i) content += static_cast<char>((i * 2654435761u) >> 24);
    dir.write("TSL.xml", content);
    bool ok = false;
    const std::string out = console([&] { ok = k->uploadFile("tsl", "TSL.xml"); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(out, "");
    const auto journal = sim->journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0]["path"], "/administration/upload/tsl");
    // No Expect header, so the upload does not wait for a go-ahead.
    EXPECT_EQ(header(journal[0], "Expect"), std::nullopt);
    // The one Content-Type is the multipart type with its boundary.
    EXPECT_TRUE(header(journal[0], "Content-Type").value_or("").starts_with("multipart/form-data; boundary="))
        << header(journal[0], "Content-Type").value_or("(none)");

    // SHA-256 of the content, written as lowercase hex to match the simulator's stored digest.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    ASSERT_EQ(EVP_Digest(content.data(), content.size(), digest, &length, EVP_sha256(), nullptr), 1);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        static constexpr char kDigits[] = "0123456789abcdef";
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 0xF];
    }
    const Json uploads = sim->state()["uploads"]["tsl"];
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0]["filename"], "TSL.xml");
    // Equal size and digest show that every byte arrived unchanged.
    EXPECT_EQ(uploads[0]["size"], content.size());
    EXPECT_EQ(uploads[0]["sha256"], hex);
}

TEST_F(Access, RefusedUploadNamesTheFileAsPassed) {
    auto k = connected();
    dir.write("TSL.xml", "<TSL/>");
    sim->setFault("upload/tsl", {{"status", 400}, {"body", "bad"}});
    bool ok = true;
    const std::string out = console([&] { ok = k->uploadFile("tsl", "TSL.xml"); });
    EXPECT_FALSE(ok);
    // The file is named as it was passed, after the raw body.
    EXPECT_EQ(out, "b'bad'\n" + red("[X] Datei TSL.xml konnte nicht hochgeladen werden (F015)!") + "\n");
    // A refused upload leaves the local file in place.
    EXPECT_TRUE(dir.exists("TSL.xml"));
    // A missing file throws rather than ending with F015.
    console([&] { EXPECT_THROW((void)k->uploadFile("tsl", "fehlt.xml"), std::runtime_error); });
}

}  // namespace
}  // namespace qvx::test
