#include <gtest/gtest.h>
#include <openssl/pkcs12.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <limits>
#include <set>
#include <sstream>
#include <string>

#include "certificate_text.h"
#include "command.h"
#include "crypto/client_certificate.h"
#include "konnektor/QVX_Konnektor.h"
#include "platform/process.h"
#include "report/QVX_Logging.h"
#include "temp_dir.h"
#include "util/owned.h"
#include "util/random.h"

namespace qvx {
namespace {
namespace fs = std::filesystem;

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kPassphraseLength = 12;
constexpr std::size_t kLongestCommonName = 64;  // code points, X.509's upper bound

// Not a proof of quality, only a guard against gross mistakes (a wrong alphabet, a skewed
// mapping, a constant): the chi-square bound is far beyond what chance produces.
TEST(Passphrase, TwelveCharactersSpreadEvenlyOverTheAlphabet) {
    constexpr int kDraws = 3000;
    // With 61 degrees of freedom (62 characters) chance exceeds this once in some 26 million runs.
    constexpr double kChiSquareBound = 140.0;
    std::array<int, 256> counts{};  // one counter for each byte value
    std::set<std::string> seen;
    for (int i = 0; i < kDraws; ++i) {
        const std::string p = Konnektor::getRandomString();
        ASSERT_EQ(p.size(), kPassphraseLength);
        for (const char c : p) {
            ASSERT_NE(kAlphabet.find(c), std::string_view::npos) << p;
            ++counts[static_cast<unsigned char>(c)];
        }
        seen.insert(p);
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kDraws));
    const double expected = static_cast<double>(kDraws * kPassphraseLength) / static_cast<double>(kAlphabet.size());
    double chiSquare = 0;
    for (const char c : kAlphabet) {
        const double d = counts[static_cast<unsigned char>(c)] - expected;
        chiSquare += d * d / expected;
    }
    EXPECT_LT(chiSquare, kChiSquareBound);
}

TEST(UniformRandom, StaysInItsRangeAndReachesBothEnds) {
    constexpr std::uint64_t kLowest = 5, kHighest = 9;
    constexpr int kDraws = 400;  // that one of the five never comes up: 5 * (4/5)^400, about 10^-38
    std::set<std::uint64_t> values;
    for (int i = 0; i < kDraws; ++i) {
        const auto v = uniformRandom(kLowest, kHighest);
        ASSERT_GE(v, kLowest);
        ASSERT_LE(v, kHighest);
        values.insert(v);
    }
    EXPECT_EQ(values, (std::set<std::uint64_t>{5, 6, 7, 8, 9}));
    constexpr std::uint64_t kOnlyValue = 42;
    EXPECT_EQ(uniformRandom(kOnlyValue, kOnlyValue), kOnlyValue);
    constexpr int kSerialDraws = 100;
    for (int i = 0; i < kSerialDraws; ++i) {
        const auto serial = uniformRandom(test::kLowestSerial, test::kHighestSerial);
        EXPECT_GE(serial, test::kLowestSerial);
        EXPECT_LE(serial, test::kHighestSerial);
    }
    uniformRandom(0, std::numeric_limits<std::uint64_t>::max());  // the whole range needs no rejection
    EXPECT_THROW(uniformRandom(2, 1), std::invalid_argument);
}

// A name that would lead out of the working directory or upset the file system is refused before
// anything is asked, written or sent (the Konnektor here has no session: any request would throw).
TEST(ClientCertificateName, UnusableFileNamesAreRefusedUpFront) {
    struct Case {
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        {"", ""},
        {"../praxis", "../praxis"},
        {"a/b", "a/b"},
        {"a\\b", "a\\b"},
        {"C:praxis", "C:praxis"},
        {"x..y", "x..y"},
        {"Zeile\nzwei", "Zeile\\x0azwei"},
        {"tab\tname", "tab\\x09name"},
        {"esc\x1b[31m", "esc\\x1b[31m"},
        {"del\x7f", "del\\x7f"},
        {"bad\xff", "bad\xef\xbf\xbd"},  // not UTF-8: shown with a replacement character
    };
    test::InTempDir dir;
    Konnektor k("127.0.0.1", "admin", "secret");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        CertificateIssue result{IssuedCertificate{}, false};
        ::testing::internal::CaptureStdout();
        EXPECT_NO_THROW(result = k.generateClientCertificate(c.name));
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_FALSE(result.made());
        EXPECT_EQ(out, red("[X] Der Clientsystem-Name '" + c.shown + "' ist als Dateiname nicht zulässig!") + "\n");
    }
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename(), kLogFile) << "nothing but the log may be written";
}

TEST(ClientCertificateName, LongerThanACertificateNameMayBe) {
    test::InTempDir dir;
    Konnektor k("127.0.0.1", "admin", "secret");
    const std::string name(kLongestCommonName + 1, 'n');
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(k.generateClientCertificate(name).made());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              red("[X] Der Clientsystem-Name '" + name + "' ist für ein Zertifikat zu lang (höchstens 64 Zeichen)!") + "\n");
}

// ---- the certificates and the bundle on their own, without a Konnektor ----

using Shown = std::pair<std::string, std::string>;  // an extension's header and first value line

constexpr std::chrono::seconds kValidity{test::kCertificateValiditySeconds};
constexpr const char* kPassphrase = "Ab3dEf6hIj9k";
constexpr const char* kWrongPassphrase = "falsch123456";

void freeCertificates(STACK_OF(X509) * certificates) { sk_X509_pop_free(certificates, X509_free); }

// The real tools print some of what matters on standard error.
test::CommandResult run(const std::string& command) { return test::runCommand(command, true); }

// A certificate built for `name`, its PEM text in "client.crt" and its bundle in "bundle.p12" of
// a fresh working directory.
class BuiltClientCertificate : public ::testing::Test {
protected:
    void build(const std::string& name) {
        before = std::time(nullptr);
        const ClientCertificate certificate(name, kValidity);
        after = std::time(nullptr);
        test::writeFile("client.crt", certificate.pem());
        test::writeFile("bundle.p12", certificate.pkcs12(kPassphrase));
    }

    test::InTempDir dir;
    std::time_t before = 0, after = 0;
};

TEST_F(BuiltClientCertificate, TheProfilePassesTheRealTools) {
    build("PVS-Empfang");
    const std::string pass = std::string(" -passin pass:") + kPassphrase;

    const test::CertificateText client = test::describe("client.crt");
    test::expectCommonFields(client, before, after);
    EXPECT_EQ(client.subject, "CN = PVS-Empfang");
    ASSERT_EQ(test::extensionHeaders(client),
              (std::vector<std::string>{"X509v3 Basic Constraints", "X509v3 Subject Key Identifier",
                                        "X509v3 Authority Key Identifier", "X509v3 Extended Key Usage", "X509v3 Key Usage"}));
    EXPECT_EQ(client.extensions[0], Shown("X509v3 Basic Constraints", "CA:FALSE"));
    EXPECT_EQ(client.extensions[3], Shown("X509v3 Extended Key Usage", "TLS Web Client Authentication"));
    EXPECT_EQ(client.extensions[4], Shown("X509v3 Key Usage", "Digital Signature"));

    // The CA travels in the bundle only.
    const auto extract = run("openssl pkcs12 -in bundle.p12" + pass + " -nokeys -cacerts -out ca.pem");
    ASSERT_EQ(extract.exitCode, 0) << extract.output;
    const test::CertificateText ca = test::describe("ca.pem");
    test::expectCommonFields(ca, before, after);
    EXPECT_EQ(ca.subject, test::kCaSubject);
    ASSERT_EQ(test::extensionHeaders(ca),
              (std::vector<std::string>{"X509v3 Subject Key Identifier", "X509v3 Authority Key Identifier",
                                        "X509v3 Basic Constraints", "X509v3 Key Usage"}));
    EXPECT_EQ(ca.extensions[2], Shown("X509v3 Basic Constraints", "CA:TRUE"));
    EXPECT_EQ(ca.extensions[3], Shown("X509v3 Key Usage", "Certificate Sign, CRL Sign"));
    EXPECT_EQ(test::keyIdOf(ca.extensions[1].second), ca.extensions[0].second);  // key identifier only
    EXPECT_EQ(test::keyIdOf(client.extensions[2].second), ca.extensions[0].second);

    const auto verify = run("openssl verify -CAfile ca.pem client.crt");
    EXPECT_EQ(verify.exitCode, 0);
    EXPECT_EQ(verify.output, "client.crt: OK\n");

    // The bundle: the certificate with its key, both labelled, the CA beside them.
    const auto info = run("openssl pkcs12 -info -in bundle.p12" + pass + " -passout pass:x");
    EXPECT_EQ(info.exitCode, 0) << info.output;
    EXPECT_EQ(test::friendlyNames(info.output), (std::vector<std::string>{"pvs-empfang", "pvs-empfang"}));  // certificate and key
    EXPECT_EQ(test::firstPem(run("openssl pkcs12 -in bundle.p12" + pass + " -nokeys -clcerts").output),
              test::readFile("client.crt"));
    const auto keyPublic = run("openssl pkcs12 -in bundle.p12" + pass + " -nocerts -nodes | openssl pkey -pubout");
    EXPECT_EQ(keyPublic.exitCode, 0);
    EXPECT_EQ(keyPublic.output, run("openssl x509 -in client.crt -pubkey -noout").output);
    EXPECT_NE(
        run(std::string("openssl pkcs12 -info -in bundle.p12 -passin pass:") + kWrongPassphrase + " -passout pass:x").exitCode,
        0);
}

// Older Windows (Server 2016, Windows 10 before 1709) and older Java 8 runtimes read only the classic
// protection: 3DES for key and certificates alike, a SHA-1 MAC. OpenSSL reads it here without any
// configuration, so with its default provider alone.
TEST_F(BuiltClientCertificate, TheBundleIsProtectedWithWhatOlderSystemsRead) {
    build("PELTIS");
    const auto info =
        run(std::string("OPENSSL_CONF=/dev/null openssl pkcs12 -info -noout -in bundle.p12 -passin pass:") + kPassphrase);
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

TEST_F(BuiltClientCertificate, JavaKeytoolOpensTheBundleWithThePassphraseAlone) {
    if (!findProgram("keytool")) GTEST_SKIP() << "keytool not found (no Java installed)";
    build("PVS-Empfang");
    const std::string keytool = "keytool -J-Duser.language=en -list -v -storetype PKCS12 -keystore bundle.p12";
    const auto list = run(keytool + " -storepass " + kPassphrase);
    EXPECT_EQ(list.exitCode, 0) << list.output;
    EXPECT_NE(list.output.find("Alias name: pvs-empfang\n"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("Entry type: PrivateKeyEntry\n"), std::string::npos);
    EXPECT_NE(list.output.find("Certificate chain length: 2\n"), std::string::npos);
    EXPECT_NE(list.output.find("Owner: CN=PVS-Empfang\n"), std::string::npos);
    EXPECT_NE(run(keytool + " -storepass " + kWrongPassphrase).exitCode, 0);
}

// What a bundle holds, read back through the library.
struct OpenedBundle {
    Owned<EVP_PKEY, EVP_PKEY_free> key;
    Owned<X509, X509_free> certificate;
    Owned<STACK_OF(X509), freeCertificates> others;
};

OpenedBundle openBundle(const std::string& der, const std::string& passphrase) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
    const Owned<PKCS12, PKCS12_free> bundle(d2i_PKCS12(nullptr, &bytes, static_cast<long>(der.size())));
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* others = nullptr;
    EXPECT_TRUE(bundle && PKCS12_parse(bundle.get(), passphrase.c_str(), &key, &cert, &others) == 1);
    return {Owned<EVP_PKEY, EVP_PKEY_free>(key), Owned<X509, X509_free>(cert), Owned<STACK_OF(X509), freeCertificates>(others)};
}

std::uint64_t serialOf(const X509* cert) {
    std::uint64_t serial = 0;
    // Fails for a negative serial, or one beyond 64 bits.
    EXPECT_EQ(ASN1_INTEGER_get_uint64(&serial, X509_get0_serialNumber(cert)), 1);
    return serial;
}

long long secondsValid(const X509* cert) {
    constexpr long long kSecondsPerDay = 86'400;
    int days = 0, seconds = 0;
    EXPECT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(cert), X509_get0_notAfter(cert)), 1);
    return days * kSecondsPerDay + seconds;
}

std::string commonNameOf(const X509* cert) {
    const X509_NAME* name = X509_get_subject_name(cert);
    const int at = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (at < 0) return "";
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at));
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                       static_cast<std::size_t>(ASN1_STRING_length(data)));
}

std::string publicKeyOf(const X509* cert) {
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(X509_get0_pubkey(cert), &der);
    const std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(std::max(length, 0)));
    OPENSSL_free(der);
    return bytes;
}

// Each certificate draws its own serial, so the CA's and the client's may be equal; what must hold
// is that each lies in the range and that the client certificate chains to its CA. The friendly
// name is read through the library: the command line shows a BMPString's characters cut down to
// their low byte.
TEST(ClientCertificateBuilding, EachBuildHasItsOwnCaWithSerialsInRangeAndTheGivenValidity) {
    struct Case {
        std::string name, friendlyName;
        std::chrono::seconds validity;
    };
    const Case cases[] = {
        {"PELTIS", "peltis", kValidity},
        {"Ärztehaus-PVS", "ärztehaus-pvs", std::chrono::hours(24)},
        {"ÄRZTEHAUS-ŁÓDŹ", "ärztehaus-łódź", std::chrono::seconds(1)},
    };
    std::set<std::string> caKeys;
    bool serialsEverDiffer = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ClientCertificate built(c.name, c.validity);
        const OpenedBundle bundle = openBundle(built.pkcs12(kPassphrase), kPassphrase);
        ASSERT_TRUE(bundle.key && bundle.certificate && bundle.others);
        ASSERT_EQ(sk_X509_num(bundle.others.get()), 1);  // the CA alone
        X509* ca = sk_X509_value(bundle.others.get(), 0);
        X509* client = bundle.certificate.get();

        EXPECT_EQ(commonNameOf(client), c.name);
        int length = 0;
        const unsigned char* alias = X509_alias_get0(client, &length);
        ASSERT_NE(alias, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(alias), static_cast<std::size_t>(length)), c.friendlyName);
        EXPECT_EQ(X509_check_private_key(client, bundle.key.get()), 1);

        for (const X509* cert : {ca, client}) {
            const std::uint64_t serial = serialOf(cert);
            EXPECT_GE(serial, test::kLowestSerial);
            EXPECT_LE(serial, test::kHighestSerial);
            EXPECT_EQ(secondsValid(cert), c.validity.count());
        }
        serialsEverDiffer = serialsEverDiffer || serialOf(ca) != serialOf(client);
        // Issuer name, authority key identifier and the CA's key usage match, and the CA's key signed.
        EXPECT_EQ(X509_check_issued(ca, client), X509_V_OK);
        EXPECT_EQ(X509_check_issued(ca, ca), X509_V_OK);
        EXPECT_EQ(X509_verify(client, X509_get0_pubkey(ca)), 1);
        EXPECT_EQ(X509_verify(ca, X509_get0_pubkey(ca)), 1);
        caKeys.insert(publicKeyOf(ca));
    }
    EXPECT_EQ(caKeys.size(), std::size(cases));
    // Serials taken from one draw for both would be equal every time; independent draws are equal
    // in all three builds with a chance of one in 10^23.
    EXPECT_TRUE(serialsEverDiffer);
}

// The Konnektor refuses longer names before anything is made; the library's own bound agrees.
TEST(ClientCertificateBuilding, TheLongestCommonNameIsTheLongestTheLibraryTakes) {
    EXPECT_EQ(kMaxCommonNameLength, kLongestCommonName);
    std::string longest;
    for (std::size_t i = 0; i < kLongestCommonName; ++i) longest += "Ä";
    EXPECT_EQ(commonNameOf(openBundle(ClientCertificate(longest, kValidity).pkcs12(kPassphrase), kPassphrase).certificate.get()),
              longest);
    EXPECT_THROW(ClientCertificate(longest + "n", kValidity), std::runtime_error);
}

}  // namespace
}  // namespace qvx
