/*
 * Tests client-certificate generation, the download of the Konnektor's own certificate and the TLS
 * peer fetch. The ClientCertificates fixture builds on SimFixture, and each test starts the
 * simulator and connects. generate() then runs generateClientCertificate with the console captured
 * and any typed answers queued, and keeps the result in issued. The resulting PKCS#12 bundle and
 * client.crt are checked with the openssl command-line tool and with the OpenSSL library, and the
 * simulator's journal and state show what was sent and stored. The TlsPeer tests call
 * fetchPeerCertificatePem against a local Listener whose single connection a thread serves.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <thread>

#include "certificate_text.h"
#include "command.h"
#include "net/tls_peer.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/process.h"
#include "report/QVX_Logging.h"
#include "sim_fixture.h"
#include "util/owned.h"

namespace qvx::test {
namespace {
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// The generated passphrase must consist of exactly this many letters or digits (the regex built
// below). Because it has no other characters, it can go on a shell command line unquoted.
constexpr std::size_t kPassphraseLength = 12;
// Compared with the number of PEM certificate blocks that the bundle yields when its keys are left
// out.
constexpr std::size_t kCertificatesInBundle = 2;  // the client's and the CA's

// Deleter for Owned over a certificate stack: sk_X509_pop_free frees every X509 in the stack and
// then the stack itself, so no certificate is left behind.
void freeCertificates(STACK_OF(X509) * certificates) { sk_X509_pop_free(certificates, X509_free); }

// The real tools print some of what matters on standard error.
CommandResult run(const std::string& command) { return runCommand(command, true); }

// Wraps a path in single quotes so that a name with spaces or umlauts stays one shell argument.
// The path must not itself contain a single quote.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Returns the bare names of the directory's direct entries, sorted, so that a test can compare
// them with a sorted list whatever order the iteration gives.
std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ClientCertificates : public SimFixture {
protected:
    // generateClientCertificate with the console captured and the technician's typing ready.
    std::optional<std::string> generate(Konnektor& k, const std::string& name, std::string& out, const std::string& typed = "") {
        // The answers are queued before the call so that a prompt inside generateClientCertificate
        // finds them waiting.
        typeAhead(typed);
        // issued is overwritten on every call, so a generation that makes nothing leaves it empty
        // rather than holding the previous certificate.
        out = console([&] { issued = k.generateClientCertificate(name).certificate; });
        // Only the passphrase is handed back; nullopt means that no certificate was made.
        return issued ? std::optional(issued->passphrase) : std::nullopt;
    }

    std::optional<IssuedCertificate> issued;  // what the last generate() made

    // Empties the working directory, subdirectories included, so that the next loop case's filesIn
    // sees only what that case writes.
    void clearWorkingDirectory() {
        for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
    }
};

TEST_F(ClientCertificates, BundleAndCertificatePassTheRealTools) {
    startSim();
    auto k = connected();
    std::string out;
    // before and after bracket the generation, and expectCommonFields checks the certificate's
    // times against that window.
    const std::time_t before = std::time(nullptr);
    const auto passphrase = generate(*k, "PVS-Empfang", out);
    const std::time_t after = std::time(nullptr);
    ASSERT_TRUE(passphrase);
    const std::regex passphraseForm("[A-Za-z0-9]{" + std::to_string(kPassphraseLength) + "}");
    EXPECT_TRUE(std::regex_match(*passphrase, passphraseForm)) << *passphrase;
    EXPECT_EQ(out, " > Sammle Informationen zu 'clientsystem-certificates'\n");
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"PVS-Empfang.p12", kLogFile, "client.crt"}));
    // The passphrase must never reach the log file.
    EXPECT_EQ(readFile(kLogFile).find(*passphrase), std::string::npos);
    const std::string p12 = quoted(dir / "PVS-Empfang.p12");
    const std::string pass = " -passin pass:" + *passphrase;

    const CertificateText client = describe(dir / "client.crt");
    expectCommonFields(client, before, after);
    EXPECT_EQ(client.subject, "CN = PVS-Empfang");

    // The CA travels in the bundle only, and it is the one that signed the certificate.
    auto extract = run("openssl pkcs12 -in " + p12 + pass + " -nokeys -cacerts -out ca.pem");
    // ASSERT rather than EXPECT, since the verify step below needs ca.pem. The relative names
    // ca.pem and client.crt assume that the process works in dir.
    ASSERT_EQ(extract.exitCode, 0) << extract.output;
    const auto verify = run("openssl verify -CAfile ca.pem client.crt");
    EXPECT_EQ(verify.exitCode, 0);
    EXPECT_EQ(verify.output, "client.crt: OK\n");

    // The bundle: the client certificate with its key, the CA beside it, all under the passphrase.
    const auto info = run("openssl pkcs12 -info -in " + p12 + pass + " -passout pass:x");
    EXPECT_EQ(info.exitCode, 0) << info.output;
    // Both the certificate bag and the key bag carry the lower-cased name as their friendly name.
    EXPECT_EQ(test::friendlyNames(info.output), (std::vector<std::string>{"pvs-empfang", "pvs-empfang"}));  // certificate and key
    const auto certs = run("openssl pkcs12 -in " + p12 + pass + " -nokeys");
    std::size_t certificateCount = 0;
    // Each search restarts one character past the last hit, so every PEM block is counted once.
    for (auto at = certs.output.find("BEGIN CERTIFICATE"); at != std::string::npos;
         at = certs.output.find("BEGIN CERTIFICATE", at + 1))
        ++certificateCount;
    EXPECT_EQ(certificateCount, kCertificatesInBundle);
    // -clcerts keeps only the client certificate. Its first PEM block must equal the file on disk
    // byte for byte.
    EXPECT_EQ(firstPem(run("openssl pkcs12 -in " + p12 + pass + " -nokeys -clcerts").output), readFile("client.crt"));
    // the key in the bundle belongs to the certificate
    const auto keyPublic = run("openssl pkcs12 -in " + p12 + pass + " -nocerts -nodes | openssl pkey -pubout");
    const auto certPublic = run("openssl x509 -in client.crt -pubkey -noout");
    EXPECT_EQ(keyPublic.exitCode, 0);
    EXPECT_EQ(keyPublic.output, certPublic.output);
    // A wrong passphrase of the same length and form must make openssl fail.
    EXPECT_NE(run("openssl pkcs12 -info -in " + p12 + " -passin pass:falsch123456 -passout pass:x").exitCode, 0);

    // The upload: the name, then the certificate file as it was written.
    const auto journal = sim->journal();
    // Exactly two requests: the list read that looks for an existing name, and the upload.
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0]["path"], "/administration/json-arraydata/clientsystem-certificates");
    EXPECT_EQ(journal[1]["path"], "/administration/upload/clientsysteme/cert");
    const Json& parts = journal[1]["multipart"];
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0]["name"], "CS_ID");
    EXPECT_EQ(parts[0]["content"], "PVS-Empfang");
    EXPECT_EQ(parts[1]["name"], "upload_file");
    EXPECT_EQ(parts[1]["filename"], "client.crt");
    EXPECT_TRUE(issued->uploaded);
    EXPECT_EQ(issued->file, "client.crt");
    const auto fingerprint = run("openssl x509 -in client.crt -noout -fingerprint -sha256");
    Json uploaded;
    const Json state = sim->state();
    // Looks up the stored entry by CS_ID; if several matched, the last one would win.
    for (const auto& e : state["endpoints"]["clientsystem-certificates"])
        if (e["CS_ID"] == "PVS-Empfang") uploaded = e;
    ASSERT_TRUE(uploaded.is_object());
    // openssl prints "sha256 Fingerprint=" and the hex on one line. The simulator's stored value
    // is rebuilt into that line, which ties the upload to the file on disk.
    EXPECT_EQ("sha256 Fingerprint=" + uploaded["CERTIFICATE_SHA256_FINGERPRINT"].get<std::string>() + "\n", fingerprint.output);
}

// The friendly name is checked through the library: the command line shows a BMPString's
// characters cut down to their low byte.
TEST_F(ClientCertificates, EveryGenerationHasItsOwnCaAndTheFriendlyNameInLowerCase) {
    startSim();
    auto k = connected();
    std::string out;
    // One CA public key per generation, compared at the end.
    std::vector<std::string> caKeys;
    struct Case {
        std::string name, friendlyName;
    };
    // Both names hold letters beyond ASCII, and the second is all upper case, so the lower-casing
    // must cover letters such as Ä, Ł, Ó and Ź.
    for (const Case& c : {Case{"Ärztehaus-PVS", "ärztehaus-pvs"}, Case{"ÄRZTEHAUS-ŁÓDŹ", "ärztehaus-łódź"}}) {
        SCOPED_TRACE(c.name);
        const auto passphrase = generate(*k, c.name, out);
        ASSERT_TRUE(passphrase);
        const std::string p12 = quoted(dir / (c.name + ".p12")), pass = " -passin pass:" + *passphrase;
        // The CA certificate is piped into openssl x509 to print just its public key.
        const auto ca = run("openssl pkcs12 -in " + p12 + pass + " -nokeys -cacerts | openssl x509 -pubkey -noout");
        EXPECT_EQ(ca.exitCode, 0) << ca.output;
        caKeys.push_back(ca.output);
        EXPECT_EQ(describe(dir / "client.crt").subject, "CN = " + c.name);

        // The .p12 file is read as DER bytes and parsed by the library.
        const std::string der = readFile(dir / (c.name + ".p12"));
        const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
        // d2i_PKCS12 advances bytes past what it read and gives back null when it cannot parse,
        // which the ASSERT below catches.
        const Owned<PKCS12, PKCS12_free> bundle(d2i_PKCS12(nullptr, &bytes, static_cast<long>(der.size())));
        ASSERT_TRUE(bundle);
        EVP_PKEY* key = nullptr;
        X509* cert = nullptr;
        STACK_OF(X509)* others = nullptr;
        // PKCS12_parse hands key, cert and others to the caller. The owners are set up before
        // ASSERT_EQ, so an early return still frees whatever was filled in.
        const int parsed = PKCS12_parse(bundle.get(), passphrase->c_str(), &key, &cert, &others);
        const Owned<EVP_PKEY, EVP_PKEY_free> keyOwner(key);
        const Owned<X509, X509_free> certOwner(cert);
        const Owned<STACK_OF(X509), freeCertificates> othersOwner(others);
        ASSERT_EQ(parsed, 1);
        int length = 0;
        // The alias is not NUL-terminated, so the string is built from the returned length.
        const unsigned char* alias = X509_alias_get0(cert, &length);
        ASSERT_NE(alias, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(alias), static_cast<std::size_t>(length)), c.friendlyName);
        EXPECT_EQ(sk_X509_num(others), 1);  // the CA alone
    }
    // Each generation makes a CA of its own, so the two public keys must differ.
    EXPECT_NE(caKeys[0], caKeys[1]);
}

TEST_F(ClientCertificates, AnExistingCertificateIsReplacedOnlyWhenTheTechnicianAgrees) {
    // listUnreadable makes the list read fail. asked, replaced and made are the expected question,
    // delete request and new certificate.
    struct Case {
        const char* what;
        std::string name;
        std::string typed;
        bool listUnreadable;
        bool asked;
        bool replaced;
        bool made;
    };
    // An empty answer counts as yes. A name differing only in case is no match, so there is no
    // question and the new entry is added beside the old one. An unreadable list is treated as
    // empty, so there is no question either.
    const Case cases[] = {
        {"empty answer replaces", "Praxis-Test", "\n", false, true, true, true},
        {"j replaces", "Praxis-Test", "j\n", false, true, true, true},
        {"n keeps it", "Praxis-Test", "n\n", false, true, false, false},
        {"other case is another name", "praxis-test", "n\n", false, false, false, true},
        {"unreadable list counts as none", "Praxis-Test", "n\n", true, false, false, true},
    };
    // The entry that every case starts with in the simulator.
    const Json existing = {{"CS_ID", "Praxis-Test"}, {"CERTIFICATE_DN", "CN=Praxis-Test"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh simulator seeded with the existing entry.
        SimOptions options{.scenarioPatch = {{"endpoints", {{"clientsystem-certificates", Json::array({existing})}}}}};
        // With this fault the list endpoint answers 500.
        if (c.listUnreadable) options.faults = {{"json-arraydata/clientsystem-certificates", R"({"status": 500, "body": "x"})"}};
        startSim(options);
        auto k = connected();
        std::string out;
        const auto passphrase = generate(*k, c.name, out, c.typed);
        EXPECT_EQ(passphrase.has_value(), c.made);

        // The exact prompt, coloured yellow and followed by the input marker on its own line.
        const std::string question = yellow("Es existiert bereits ein Clientsystem-Zertifikat mit dem Namen '" + c.name +
                                            "'! Soll dieses ersetzt werden (j/n)?") +
                                     "\n> ";
        EXPECT_EQ(out.find(question) != std::string::npos, c.asked) << out;
        // The journal always starts with the list read; the delete and the upload follow only when
        // expected, in that order.
        std::vector<std::string> expected{"GET /administration/json-arraydata/clientsystem-certificates"};
        if (c.replaced) expected.push_back("POST /administration/perform/delete-clientsystemcertificate");
        if (c.made) expected.push_back("POST /administration/upload/clientsysteme/cert");
        EXPECT_EQ(sim->journalPaths(), expected);
        if (c.replaced) {
            // When replacing, journal[1] is the delete request, and it names the existing CS_ID.
            EXPECT_EQ(sim->journal()[1]["body"], R"({"CS_ID": "Praxis-Test"})");
        }

        std::vector<std::string> files{kLogFile};
        if (c.made) files.insert(files.end(), {c.name + ".p12", "client.crt"});
        std::sort(files.begin(), files.end());
        EXPECT_EQ(filesIn(dir.path()), files);

        std::vector<std::string> ids;
        const Json state = sim->state();
        for (const auto& e : state["endpoints"]["clientsystem-certificates"]) ids.push_back(e["CS_ID"]);
        std::vector<std::string> expectedIds;
        // Example: for "unreadable list counts as none" ids is {"Praxis-Test", "Praxis-Test"}, the
        // old entry first and then the new one appended with the same name.
        if (!c.replaced) expectedIds.push_back("Praxis-Test");
        if (c.made) expectedIds.push_back(c.name);
        EXPECT_EQ(ids, expectedIds);
        // The simulator is stopped before the next case starts its own.
        sim.reset();
        clearWorkingDirectory();
    }
}

// ---- the Konnektor's own certificate ----

TEST_F(ClientCertificates, ServerCertificateIsTheOneTheKonnektorShows) {
    startSim();
    // Built directly rather than through connected(): fetching the certificate needs no login.
    Konnektor k(sim->addr(), kUser, kPassword);
    bool ok = false;
    const std::string out = console([&] { ok = k.savePEMCertificate(); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(out, green("[√] .pem Zertifikat heruntergeladen") + "\n");
    // openssl s_client prints the certificate the server presents. </dev/null makes it quit right
    // after the handshake.
    const auto shown = run("openssl s_client -connect " + sim->addr() + ":" + k.PORT() + " </dev/null");
    ASSERT_FALSE(firstPem(shown.output).empty()) << shown.output;
    // The saved file must be exactly the first PEM block the server shows.
    EXPECT_EQ(readFile("server_cert.pem"), firstPem(shown.output));
}

TEST_F(ClientCertificates, NoCertificateWithoutATlsAnswer) {
    constexpr int kAdminPort = 9443;  // where the web administration listens when nothing overrides it
    constexpr int kPlainHttpPort = 8080;
    struct Case {
        const char* what;
        bool plainHttp;
    };
    // In the first case no simulator runs, so nothing listens on the port. In the second, a
    // plain-HTTP simulator answers without TLS.
    for (const Case c : {Case{"nothing listens", false}, Case{"plain HTTP answers", true}}) {
        SCOPED_TRACE(c.what);
        std::string port = std::to_string(kAdminPort);
        if (c.plainHttp) {
            startSim({.httpPort = kPlainHttpPort});
            port = std::to_string(kPlainHttpPort);
        }
        // The variable is set only around the constructor, so the test relies on the Konnektor
        // reading the port when it is built.
        setenv("QUORVEX_ADMIN_PORT", port.c_str(), 1);
        Konnektor k(uniqueLoopbackAddress(), kUser, kPassword);
        unsetenv("QUORVEX_ADMIN_PORT");
        bool ok = true;
        const std::string out = console([&] { ok = k.savePEMCertificate(); });
        EXPECT_FALSE(ok);
        EXPECT_EQ(out, red(" [X] Der Konnektor hat nicht mit einem Zertifikat geantwortet (F211)!") + "\n");
        // A failed fetch leaves no file behind.
        EXPECT_FALSE(fs::exists("server_cert.pem"));
        // Stops the plain-HTTP simulator before the next case.
        sim.reset();
    }
}

// ---- the TLS peer on its own: SNI, time limit, Ctrl+C ----

// A listening socket on 127.0.0.1 with a port of the kernel's choice.
struct Listener {
    static constexpr int kBacklog = 4;  // more than the one connection a test makes
    int fd = -1;
    int port = 0;
    Listener() {
        // SOCK_CLOEXEC keeps the socket from being inherited by child processes.
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The zeroed sin_port (0) lets the kernel choose a free port.
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(listen(fd, kBacklog), 0);
        socklen_t len = sizeof a;
        // getsockname reads back the port the kernel chose, for the client to connect to.
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    // Closes the socket when the test ends.
    ~Listener() { close(fd); }
};

TEST(TlsPeer, SendsTheHostNameButNoAddressAsSni) {
    constexpr long kAnySerial = 7;
    constexpr long kOneHour = 3600;  // seconds; the certificate only has to be valid during the test
    // A fresh P-256 key, used both to sign the certificate and as its subject key.
    const Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
    const Owned<X509, X509_free> cert(X509_new());
    X509_set_version(cert.get(), X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), kAnySerial);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("peer-test"), -1, -1, 0);
    // Issuer equal to subject, signed with its own key below: a self-signed certificate.
    X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
    // Valid from now until kOneHour seconds later.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), kOneHour);
    X509_set_pubkey(cert.get(), key.get());
    X509_sign(cert.get(), key.get(), EVP_sha256());
    // A server context presenting this certificate and key.
    const Owned<SSL_CTX, SSL_CTX_free> context(SSL_CTX_new(TLS_server_method()));
    SSL_CTX_use_certificate(context.get(), cert.get());
    SSL_CTX_use_PrivateKey(context.get(), key.get());
    // The certificate's PEM text in memory, which is the result fetchPeerCertificatePem must
    // return.
    const Owned<BIO, BIO_free> pem(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(pem.get(), cert.get());
    char* data = nullptr;
    const std::string expectedPem(data, static_cast<std::size_t>(BIO_get_mem_data(pem.get(), &data)));

    Listener listener;
    // A host name and an IPv4 literal, which must be treated differently in the SNI.
    for (const std::string host : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        // Stays "(not served)" if the handshake fails, so a failed handshake can never pass as an
        // empty SNI.
        std::string sni = "(not served)";
        // Serves exactly one connection per loop case.
        std::thread server([&] {
            sigset_t pipe;  // the client hangs up as soon as it has the certificate
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            const int fd = accept(listener.fd, nullptr, nullptr);
            const Owned<SSL, SSL_free> ssl(SSL_new(context.get()));
            SSL_set_fd(ssl.get(), fd);
            if (SSL_accept(ssl.get()) == 1) {
                const char* name = SSL_get_servername(ssl.get(), TLSEXT_NAMETYPE_host_name);
                // A missing server name becomes "", which is distinct from the default.
                sni = name ? name : "";
                SSL_shutdown(ssl.get());
            }
            close(fd);
        });
        const auto fetched = fetchPeerCertificatePem(host, std::to_string(listener.port));
        // Joined before sni is read, since the thread writes it.
        server.join();
        // Clears this thread's OpenSSL error queue so that errors from this case do not linger
        // into the next.
        ERR_clear_error();
        EXPECT_EQ(fetched, expectedPem);
        EXPECT_EQ(sni, host == "localhost" ? "localhost" : "");
    }
}

TEST(TlsPeer, SilentPeerEndsAtTheTimeLimit) {
    constexpr std::chrono::milliseconds kShortTimeLimit{300};  // short, so the test ends soon
    Listener listener;  // the kernel completes the connection; nobody ever answers the handshake
    // nullopt once the short time limit passes without a handshake.
    EXPECT_EQ(fetchPeerCertificatePem("127.0.0.1", std::to_string(listener.port), kShortTimeLimit), std::nullopt);
}

TEST(TlsPeer, CtrlCEndsTheWait) {
    constexpr std::chrono::minutes kLongerThanTheTest{5};  // only Ctrl+C can end the wait in time
    struct sigaction previous {};
    // The previous SIGINT action is saved so it can be restored at the end, for tests that run
    // later.
    sigaction(SIGINT, nullptr, &previous);
    installInterruptHandler();
    Listener listener;
    // Ctrl+C once the connection stands, while the handshake waits for an answer that never comes.
    std::thread presser([&] {
        // accept returns only once the client is connected, so the signal comes while the
        // handshake is waiting.
        const int fd = accept(listener.fd, nullptr, nullptr);
        // Sends SIGINT to the whole process, where the installed handler takes it.
        kill(getpid(), SIGINT);
        char buf[4096];
        // Keeps the connection open and silent until the client closes it.
        while (read(fd, buf, sizeof buf) > 0) {}  // until the client gives up
        close(fd);
    });
    // Interrupted must come long before the five-minute limit could end the wait.
    EXPECT_THROW(fetchPeerCertificatePem("127.0.0.1", std::to_string(listener.port), kLongerThanTheTest), Interrupted);
    presser.join();
    // Resets the interrupt state, so later code does not see this Ctrl+C.
    clearInterrupt();
    sigaction(SIGINT, &previous, nullptr);
}

}  // namespace
}  // namespace qvx::test
