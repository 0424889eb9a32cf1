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
#include <sstream>
#include <thread>

#include "command.h"
#include "util/owned.h"
#include "net/tls_peer.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/process.h"
#include "report/QVX_Logging.h"
#include "sim_fixture.h"

namespace qvx::test {
namespace {
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Shown = std::pair<std::string, std::string>;  // an extension's header and first value line

void freeCertificates(STACK_OF(X509) * certificates) { sk_X509_pop_free(certificates, X509_free); }

// The real tools print some of what matters on standard error.
CommandResult run(const std::string& command) { return runCommand(command, true); }

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// The first PEM certificate in a text.
std::string firstPem(const std::string& text) {
    const auto begin = text.find("-----BEGIN CERTIFICATE-----");
    const std::string endMark = "-----END CERTIFICATE-----\n";
    const auto end = text.find(endMark, begin);
    if (begin == std::string::npos || end == std::string::npos) return "";
    return text.substr(begin, end + endMark.size() - begin);
}

Owned<X509, X509_free> loadCertificate(const fs::path& file) {
    const std::string pem = readFile(file);
    const Owned<BIO, BIO_free> in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    return Owned<X509, X509_free>(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr));
}

// What `openssl x509 -text` shows of a certificate.
struct CertificateText {
    std::string version, signature, issuer, subject, keySize;
    std::vector<std::pair<std::string, std::string>> extensions;  // header as shown, first value line
    std::uint64_t serial = 0;
    long long validitySeconds = -1;
    std::time_t notBefore = 0;
};

CertificateText describe(const fs::path& file) {
    CertificateText t;
    const auto text = run("openssl x509 -in " + quoted(file) + " -text -noout -nameopt oneline,-esc_msb");
    EXPECT_EQ(text.exitCode, 0) << text.output;
    std::istringstream lines(text.output);
    bool inExtensions = false;
    const std::regex field(R"(\s+(Version|Signature Algorithm|Issuer|Subject|Public-Key): ?(.*))");
    const std::regex extension(R"( {12}(\S[^:]*):\s*(critical)?\s*)");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (line.find("X509v3 extensions:") != std::string::npos) {
            inExtensions = true;
        } else if (inExtensions && std::regex_match(line, m, extension)) {
            std::string value;
            std::getline(lines, value);
            value = std::regex_replace(value, std::regex(R"(^\s+|\s+$)"), "");
            t.extensions.emplace_back(m[1].str() + (m[2].matched ? " critical" : ""), value);
        } else if (line.starts_with("    Signature Algorithm")) {
            inExtensions = false;
        } else if (!inExtensions && std::regex_match(line, m, field)) {
            const std::string name = m[1];
            if (name == "Version") t.version = m[2];
            if (name == "Signature Algorithm" && t.signature.empty()) t.signature = m[2];
            if (name == "Issuer") t.issuer = m[2];
            if (name == "Subject") t.subject = m[2];
            if (name == "Public-Key") t.keySize = m[2];
        }
    }
    const auto serial = run("openssl x509 -in " + quoted(file) + " -serial -noout");
    EXPECT_TRUE(serial.output.starts_with("serial=")) << serial.output;
    t.serial = std::stoull(serial.output.substr(7), nullptr, 16);

    const auto cert = loadCertificate(file);
    if (cert) {
        int days = 0, seconds = 0;
        EXPECT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(cert.get()), X509_get0_notAfter(cert.get())), 1);
        t.validitySeconds = days * 86400LL + seconds;
        std::tm tm{};
        ASN1_TIME_to_tm(X509_get0_notBefore(cert.get()), &tm);
        t.notBefore = timegm(&tm);
    }
    return t;
}

std::string keyIdOf(const std::string& shown) { return shown.starts_with("keyid:") ? shown.substr(6) : shown; }

void expectCommonFields(const CertificateText& t, std::time_t from, std::time_t to) {
    EXPECT_EQ(t.version, "3 (0x2)");
    EXPECT_EQ(t.signature, "sha256WithRSAEncryption");
    EXPECT_EQ(t.issuer, "CN = Trelvix");
    EXPECT_EQ(t.keySize, "(2048 bit)");
    EXPECT_GE(t.serial, 50'000'000u);
    EXPECT_LE(t.serial, 100'000'000u);
    EXPECT_EQ(t.validitySeconds, 157'680'000);
    EXPECT_GE(t.notBefore, from);
    EXPECT_LE(t.notBefore, to);
}

std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ClientCertificates : public SimFixture {
protected:
    // generateClientCertificate with the console captured and the technician's typing ready.
    std::optional<std::string> generate(Konnektor& k, const std::string& name, std::string& out,
                                        const std::string& typed = "") {
        typeAhead(typed);
        std::optional<std::string> passphrase;
        out = console([&] { passphrase = k.generateClientCertificate(name); });
        return passphrase;
    }

    void clearWorkingDirectory() {
        for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
    }
};

TEST_F(ClientCertificates, BundleAndCertificatePassTheRealTools) {
    startSim();
    auto k = connected();
    std::string out;
    const std::time_t before = std::time(nullptr);
    const auto passphrase = generate(*k, "PVS-Empfang", out);
    const std::time_t after = std::time(nullptr);
    ASSERT_TRUE(passphrase);
    EXPECT_TRUE(std::regex_match(*passphrase, std::regex("[A-Za-z0-9]{12}"))) << *passphrase;
    EXPECT_EQ(out, " > Sammle Informationen zu 'clientsystem-certificates'\n");
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"PVS-Empfang.p12", kLogFile, "client.crt"}));
    EXPECT_EQ(readFile(kLogFile).find(*passphrase), std::string::npos);
    const std::string p12 = quoted(dir / "PVS-Empfang.p12");
    const std::string pass = " -passin pass:" + *passphrase;

    const CertificateText client = describe(dir / "client.crt");
    expectCommonFields(client, before, after);
    EXPECT_EQ(client.subject, "CN = PVS-Empfang");
    ASSERT_EQ(client.extensions.size(), 5u);
    EXPECT_EQ(client.extensions[0], Shown("X509v3 Basic Constraints", "CA:FALSE"));
    EXPECT_EQ(client.extensions[1].first, "X509v3 Subject Key Identifier");
    EXPECT_EQ(client.extensions[2].first, "X509v3 Authority Key Identifier");
    EXPECT_EQ(client.extensions[3],
              Shown("X509v3 Extended Key Usage", "TLS Web Client Authentication"));
    EXPECT_EQ(client.extensions[4], Shown("X509v3 Key Usage", "Digital Signature"));

    // The CA travels in the bundle only.
    auto extract = run("openssl pkcs12 -in " + p12 + pass + " -nokeys -cacerts -out ca.pem");
    ASSERT_EQ(extract.exitCode, 0) << extract.output;
    const CertificateText ca = describe(dir / "ca.pem");
    expectCommonFields(ca, before, after);
    EXPECT_EQ(ca.subject, "CN = Trelvix");
    ASSERT_EQ(ca.extensions.size(), 4u);
    EXPECT_EQ(ca.extensions[0].first, "X509v3 Subject Key Identifier");
    EXPECT_EQ(ca.extensions[1].first, "X509v3 Authority Key Identifier");
    EXPECT_EQ(ca.extensions[2], Shown("X509v3 Basic Constraints", "CA:TRUE"));
    EXPECT_EQ(ca.extensions[3], Shown("X509v3 Key Usage", "Certificate Sign, CRL Sign"));
    EXPECT_EQ(keyIdOf(ca.extensions[1].second), ca.extensions[0].second);  // key identifier only
    EXPECT_EQ(keyIdOf(client.extensions[2].second), ca.extensions[0].second);
    EXPECT_NE(client.serial, ca.serial);

    const auto verify = run("openssl verify -CAfile ca.pem client.crt");
    EXPECT_EQ(verify.exitCode, 0);
    EXPECT_EQ(verify.output, "client.crt: OK\n");

    // The bundle: the client certificate with its key, the CA beside it, all under the passphrase.
    const auto info = run("openssl pkcs12 -info -in " + p12 + pass + " -passout pass:x");
    EXPECT_EQ(info.exitCode, 0) << info.output;
    const std::regex friendly("friendlyName: (.*)");
    std::vector<std::string> names;
    for (std::sregex_iterator it(info.output.begin(), info.output.end(), friendly), end; it != end; ++it)
        names.push_back((*it)[1]);
    EXPECT_EQ(names, (std::vector<std::string>{"pvs-empfang", "pvs-empfang"}));  // certificate and key
    const auto certs = run("openssl pkcs12 -in " + p12 + pass + " -nokeys");
    std::size_t certificateCount = 0;
    for (auto at = certs.output.find("BEGIN CERTIFICATE"); at != std::string::npos;
         at = certs.output.find("BEGIN CERTIFICATE", at + 1))
        ++certificateCount;
    EXPECT_EQ(certificateCount, 2u);
    EXPECT_EQ(firstPem(run("openssl pkcs12 -in " + p12 + pass + " -nokeys -clcerts").output), readFile("client.crt"));
    // the key in the bundle belongs to the certificate
    const auto keyPublic = run("openssl pkcs12 -in " + p12 + pass + " -nocerts -nodes | openssl pkey -pubout");
    const auto certPublic = run("openssl x509 -in client.crt -pubkey -noout");
    EXPECT_EQ(keyPublic.exitCode, 0);
    EXPECT_EQ(keyPublic.output, certPublic.output);
    EXPECT_NE(run("openssl pkcs12 -info -in " + p12 + " -passin pass:falsch123456 -passout pass:x").exitCode, 0);

    // The upload: the name, then the certificate file as it was written.
    const auto journal = sim->journal();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0]["path"], "/administration/json-arraydata/clientsystem-certificates");
    EXPECT_EQ(journal[1]["path"], "/administration/upload/clientsysteme/cert");
    const Json& parts = journal[1]["multipart"];
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0]["name"], "CS_ID");
    EXPECT_EQ(parts[0]["content"], "PVS-Empfang");
    EXPECT_EQ(parts[1]["name"], "upload_file");
    EXPECT_EQ(parts[1]["filename"], "client.crt");
    const auto fingerprint = run("openssl x509 -in client.crt -noout -fingerprint -sha256");
    Json uploaded;
    const Json state = sim->state();
    for (const auto& e : state["endpoints"]["clientsystem-certificates"])
        if (e["CS_ID"] == "PVS-Empfang") uploaded = e;
    ASSERT_TRUE(uploaded.is_object());
    EXPECT_EQ("sha256 Fingerprint=" + uploaded["CERTIFICATE_SHA256_FINGERPRINT"].get<std::string>() + "\n",
              fingerprint.output);
}

// Older Windows (Server 2016, Windows 10 before 1709) and older Java 8 runtimes read only the classic
// protection: 3DES for key and certificates alike, a SHA-1 MAC. OpenSSL reads it here without any
// configuration, so with its default provider alone.
TEST_F(ClientCertificates, TheBundleIsProtectedWithWhatOlderSystemsRead) {
    startSim();
    auto k = connected();
    std::string out;
    const auto passphrase = generate(*k, "PELTIS", out);
    ASSERT_TRUE(passphrase);
    const auto info = run("OPENSSL_CONF=/dev/null openssl pkcs12 -info -noout -in " + quoted(dir / "PELTIS.p12") +
                          " -passin pass:" + *passphrase);
    ASSERT_EQ(info.exitCode, 0) << info.output;
    // Every line that names a protection, in the bundle's order: the MAC, the encrypted safe of the
    // two certificates, the plain safe of the key bag with its own encryption.
    std::vector<std::string> protection;
    std::istringstream lines(info.output);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("MAC") || line.starts_with("PKCS7") || line.find("Keybag") != std::string::npos)
            protection.push_back(line);
    EXPECT_EQ(protection, (std::vector<std::string>{
                              "MAC: sha1, Iteration 2048",
                              "MAC length: 20, salt length: 8",
                              "PKCS7 Encrypted data: pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 2048",
                              "PKCS7 Data",
                              "Shrouded Keybag: pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 2048",
                          }))
        << info.output;
}

TEST_F(ClientCertificates, JavaKeytoolOpensTheBundleWithThePassphraseAlone) {
    if (!findProgram("keytool")) GTEST_SKIP() << "keytool not found (no Java installed)";
    startSim();
    auto k = connected();
    std::string out;
    const auto passphrase = generate(*k, "PVS-Empfang", out);
    ASSERT_TRUE(passphrase);
    const std::string keytool =
        "keytool -J-Duser.language=en -list -v -storetype PKCS12 -keystore " + quoted(dir / "PVS-Empfang.p12");
    const auto list = run(keytool + " -storepass " + *passphrase);
    EXPECT_EQ(list.exitCode, 0) << list.output;
    EXPECT_NE(list.output.find("Alias name: pvs-empfang\n"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("Entry type: PrivateKeyEntry\n"), std::string::npos);
    EXPECT_NE(list.output.find("Certificate chain length: 2\n"), std::string::npos);
    EXPECT_NE(list.output.find("Owner: CN=PVS-Empfang\n"), std::string::npos);
    EXPECT_NE(run(keytool + " -storepass falsch123456").exitCode, 0);
}

// The friendly name is checked through the library: the command line shows a BMPString's
// characters cut down to their low byte.
TEST_F(ClientCertificates, EveryGenerationHasItsOwnCaAndTheFriendlyNameInLowerCase) {
    startSim();
    auto k = connected();
    std::string out;
    std::vector<std::string> caKeys;
    struct Case {
        std::string name, friendlyName;
    };
    for (const Case& c : {Case{"Ärztehaus-PVS", "ärztehaus-pvs"}, Case{"ÄRZTEHAUS-ŁÓDŹ", "ärztehaus-łódź"}}) {
        SCOPED_TRACE(c.name);
        const auto passphrase = generate(*k, c.name, out);
        ASSERT_TRUE(passphrase);
        const std::string p12 = quoted(dir / (c.name + ".p12")), pass = " -passin pass:" + *passphrase;
        const auto ca = run("openssl pkcs12 -in " + p12 + pass + " -nokeys -cacerts | openssl x509 -pubkey -noout");
        EXPECT_EQ(ca.exitCode, 0) << ca.output;
        caKeys.push_back(ca.output);
        EXPECT_EQ(describe(dir / "client.crt").subject, "CN = " + c.name);

        const std::string der = readFile(dir / (c.name + ".p12"));
        const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
        const Owned<PKCS12, PKCS12_free> bundle(d2i_PKCS12(nullptr, &bytes, static_cast<long>(der.size())));
        ASSERT_TRUE(bundle);
        EVP_PKEY* key = nullptr;
        X509* cert = nullptr;
        STACK_OF(X509)* others = nullptr;
        const int parsed = PKCS12_parse(bundle.get(), passphrase->c_str(), &key, &cert, &others);
        const Owned<EVP_PKEY, EVP_PKEY_free> keyOwner(key);
        const Owned<X509, X509_free> certOwner(cert);
        const Owned<STACK_OF(X509), freeCertificates> othersOwner(others);
        ASSERT_EQ(parsed, 1);
        int length = 0;
        const unsigned char* alias = X509_alias_get0(cert, &length);
        ASSERT_NE(alias, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(alias), static_cast<std::size_t>(length)), c.friendlyName);
        EXPECT_EQ(sk_X509_num(others), 1);
    }
    EXPECT_NE(caKeys[0], caKeys[1]);
}

TEST_F(ClientCertificates, AnExistingCertificateIsReplacedOnlyWhenTheTechnicianAgrees) {
    struct Case {
        const char* what;
        std::string name;
        std::string typed;
        bool listUnreadable;
        bool asked;
        bool replaced;
        bool made;
    };
    const Case cases[] = {
        {"empty answer replaces", "Praxis-Test", "\n", false, true, true, true},
        {"j replaces", "Praxis-Test", "j\n", false, true, true, true},
        {"n keeps it", "Praxis-Test", "n\n", false, true, false, false},
        {"other case is another name", "praxis-test", "n\n", false, false, false, true},
        {"unreadable list counts as none", "Praxis-Test", "n\n", true, false, false, true},
    };
    const Json existing = {{"CS_ID", "Praxis-Test"}, {"CERTIFICATE_DN", "CN=Praxis-Test"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimOptions options{.scenarioPatch = {{"endpoints", {{"clientsystem-certificates", Json::array({existing})}}}}};
        if (c.listUnreadable) options.faults = {{"json-arraydata/clientsystem-certificates", R"({"status": 500, "body": "x"})"}};
        startSim(options);
        auto k = connected();
        std::string out;
        const auto passphrase = generate(*k, c.name, out, c.typed);
        EXPECT_EQ(passphrase.has_value(), c.made);

        const std::string question = yellow("Es existiert bereits ein Clientsystem-Zertifikat mit dem Namen '" + c.name +
                                            "'! Soll dieses ersetzt werden (j/n)?") + "\n> ";
        EXPECT_EQ(out.find(question) != std::string::npos, c.asked) << out;
        std::vector<std::string> expected{"GET /administration/json-arraydata/clientsystem-certificates"};
        if (c.replaced) expected.push_back("POST /administration/perform/delete-clientsystemcertificate");
        if (c.made) expected.push_back("POST /administration/upload/clientsysteme/cert");
        EXPECT_EQ(sim->journalPaths(), expected);
        if (c.replaced) {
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
        if (!c.replaced) expectedIds.push_back("Praxis-Test");
        if (c.made) expectedIds.push_back(c.name);
        EXPECT_EQ(ids, expectedIds);
        sim.reset();
        clearWorkingDirectory();
    }
}

// ---- the Konnektor's own certificate ----

TEST_F(ClientCertificates, ServerCertificateIsTheOneTheKonnektorShows) {
    startSim();
    Konnektor k(sim->addr(), kUser, kPassword);
    bool ok = false;
    const std::string out = console([&] { ok = k.savePEMCertificate(); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(out, green("[√] .pem Zertifikat heruntergeladen") + "\n");
    const auto shown = run("openssl s_client -connect " + sim->addr() + ":" + k.PORT() + " </dev/null");
    ASSERT_FALSE(firstPem(shown.output).empty()) << shown.output;
    EXPECT_EQ(readFile("server_cert.pem"), firstPem(shown.output));
}

TEST_F(ClientCertificates, NoCertificateWithoutATlsAnswer) {
    struct Case {
        const char* what;
        bool plainHttp;
    };
    for (const Case c : {Case{"nothing listens", false}, Case{"plain HTTP answers", true}}) {
        SCOPED_TRACE(c.what);
        std::string port = "9443";
        if (c.plainHttp) {
            startSim({.httpPort = 8080});
            port = "8080";
        }
        setenv("QUORVEX_ADMIN_PORT", port.c_str(), 1);
        Konnektor k(uniqueLoopbackAddress(), kUser, kPassword);
        unsetenv("QUORVEX_ADMIN_PORT");
        bool ok = true;
        const std::string out = console([&] { ok = k.savePEMCertificate(); });
        EXPECT_FALSE(ok);
        EXPECT_EQ(out, red(" [X] Der Konnektor hat nicht mit einem Zertifikat geantwortet (F211)!") + "\n");
        EXPECT_FALSE(fs::exists("server_cert.pem"));
        sim.reset();
    }
}

// ---- the TLS peer on its own: SNI, time limit, Ctrl+C ----

// A listening socket on 127.0.0.1 with a port of the kernel's choice.
struct Listener {
    int fd = -1;
    int port = 0;
    Listener() {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(listen(fd, 4), 0);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Listener() { close(fd); }
};

TEST(TlsPeer, SendsTheHostNameButNoAddressAsSni) {
    const Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
    const Owned<X509, X509_free> cert(X509_new());
    X509_set_version(cert.get(), X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 7);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("peer-test"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_sign(cert.get(), key.get(), EVP_sha256());
    const Owned<SSL_CTX, SSL_CTX_free> context(SSL_CTX_new(TLS_server_method()));
    SSL_CTX_use_certificate(context.get(), cert.get());
    SSL_CTX_use_PrivateKey(context.get(), key.get());
    const Owned<BIO, BIO_free> pem(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(pem.get(), cert.get());
    char* data = nullptr;
    const std::string expectedPem(data, static_cast<std::size_t>(BIO_get_mem_data(pem.get(), &data)));

    Listener listener;
    for (const std::string host : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        std::string sni = "(not served)";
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
                sni = name ? name : "";
                SSL_shutdown(ssl.get());
            }
            close(fd);
        });
        const auto fetched = fetchPeerCertificatePem(host, std::to_string(listener.port));
        server.join();
        ERR_clear_error();
        EXPECT_EQ(fetched, expectedPem);
        EXPECT_EQ(sni, host == "localhost" ? "localhost" : "");
    }
}

TEST(TlsPeer, SilentPeerEndsAtTheTimeLimit) {
    Listener listener;  // the kernel completes the connection; nobody ever answers the handshake
    EXPECT_EQ(fetchPeerCertificatePem("127.0.0.1", std::to_string(listener.port), std::chrono::milliseconds(300)),
              std::nullopt);
}

TEST(TlsPeer, CtrlCEndsTheWait) {
    struct sigaction previous {};
    sigaction(SIGINT, nullptr, &previous);
    installInterruptHandler();
    Listener listener;
    // Ctrl+C once the connection stands, while the handshake waits for an answer that never comes.
    std::thread presser([&] {
        const int fd = accept(listener.fd, nullptr, nullptr);
        kill(getpid(), SIGINT);
        char buf[4096];
        while (read(fd, buf, sizeof buf) > 0) {
        }  // until the client gives up
        close(fd);
    });
    EXPECT_THROW(fetchPeerCertificatePem("127.0.0.1", std::to_string(listener.port), std::chrono::minutes(5)), Interrupted);
    presser.join();
    clearInterrupt();
    sigaction(SIGINT, &previous, nullptr);
}

}  // namespace
}  // namespace qvx::test
