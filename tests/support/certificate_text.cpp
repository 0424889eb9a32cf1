/*
 * Reads a PEM certificate back through the openssl command line and libcrypto into a
 * CertificateText, and provides string helpers for the tests. describe parses the -text output
 * line by line for the named fields and for each extension with its first value line. It takes the
 * serial from a second openssl call, and computes the validity length and start with libcrypto
 * from the file itself. expectCommonFields then checks these values against the profile constants.
 */
#include "certificate_text.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <regex>
#include <sstream>

#include "command.h"
#include "temp_dir.h"

namespace qvx::test {
namespace {

// Multiplying the int day count by this long long keeps large day counts from overflowing int.
constexpr long long kSecondsPerDay = 86'400;

// Deleters that let unique_ptr free libcrypto objects with their own free functions.
struct FreeCertificate {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct FreeBio {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

// Returns null when the text holds no parsable certificate; only the first one is read. The memory
// BIO reads pem in place, and both live until this function returns.
std::unique_ptr<X509, FreeCertificate> loadCertificate(const std::filesystem::path& file) {
    const std::string pem = readFile(file);
    const std::unique_ptr<BIO, FreeBio> in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    return std::unique_ptr<X509, FreeCertificate>(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr));
}

}  // namespace

CertificateText describe(const std::filesystem::path& file) {
    CertificateText t;
    // Single quotes keep a path containing spaces as one shell word.
    const std::string quotedFile = "'" + file.string() + "'";
    // "oneline" prints names as "CN = ...", the form kCaSubject uses. "-esc_msb" keeps non-ASCII
    // bytes unescaped.
    const auto text = runCommand("openssl x509 -in " + quotedFile + " -text -noout -nameopt oneline,-esc_msb", true);
    EXPECT_EQ(text.exitCode, 0) << text.output;
    std::istringstream lines(text.output);
    bool inExtensions = false;
    // Matched against the whole line. Example: "        Issuer: CN = X" gives the name Issuer and
    // the value "CN = X".
    const std::regex field(R"(\s+(Version|Signature Algorithm|Issuer|Subject|Public-Key): ?(.*))");
    // Extension headers are indented exactly twelve spaces. Example: "X509v3 Key Usage: critical"
    // is stored as "X509v3 Key Usage critical".
    const std::regex extension(R"( {12}(\S[^:]*):\s*(critical)?\s*)");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (line.find("X509v3 extensions:") != std::string::npos) {
            inExtensions = true;
        } else if (inExtensions && std::regex_match(line, m, extension)) {
            std::string value;
            // Only the next line is taken, so a value spread over several lines keeps just its
            // first line.
            std::getline(lines, value);
            value = std::regex_replace(value, std::regex(R"(^\s+|\s+$)"), "");
            t.extensions.emplace_back(m[1].str() + (m[2].matched ? " critical" : ""), value);
        } else if (line.starts_with("    Signature Algorithm")) {
            inExtensions = false;
        } else if (!inExtensions && std::regex_match(line, m, field)) {
            const std::string name = m[1];
            if (name == "Version") t.version = m[2];
            // Only the first occurrence is kept.
            if (name == "Signature Algorithm" && t.signature.empty()) t.signature = m[2];
            if (name == "Issuer") t.issuer = m[2];
            if (name == "Subject") t.subject = m[2];
            if (name == "Public-Key") t.keySize = m[2];
        }
    }
    const auto serial = runCommand("openssl x509 -in " + quotedFile + " -serial -noout", true);
    const std::string serialLabel = "serial=";
    EXPECT_TRUE(serial.output.starts_with(serialLabel)) << serial.output;
    // The serial is read as hex. Example: "serial=2FAF080" gives 50000000. stoull throws when no
    // hex digit follows.
    t.serial = std::stoull(serial.output.substr(serialLabel.size()), nullptr, 16);

    const auto cert = loadCertificate(file);
    // When libcrypto cannot parse the file, validitySeconds stays -1, which fails the validity
    // check.
    if (cert) {
        int days = 0, seconds = 0;
        EXPECT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(cert.get()), X509_get0_notAfter(cert.get())), 1);
        // Example: five years of 365 days give days 1825 and seconds 0, so 157680000.
        t.validitySeconds = days * kSecondsPerDay + seconds;
        std::tm tm{};
        ASN1_TIME_to_tm(X509_get0_notBefore(cert.get()), &tm);
        // timegm reads the broken-down time as UTC, as certificate times are.
        t.notBefore = timegm(&tm);
    }
    return t;
}

std::vector<std::string> extensionHeaders(const CertificateText& t) {
    std::vector<std::string> headers;
    for (const auto& e : t.extensions) headers.push_back(e.first);
    return headers;
}

// Example: "keyid:AB:CD" gives "AB:CD". Text without the label is returned unchanged.
std::string keyIdOf(const std::string& shown) {
    const std::string label = "keyid:";
    return shown.starts_with(label) ? shown.substr(label.size()) : shown;
}

// EXPECT rather than ASSERT, so every mismatching field is reported.
void expectCommonFields(const CertificateText& t, std::time_t from, std::time_t to) {
    EXPECT_EQ(t.version, "3 (0x2)");
    EXPECT_EQ(t.signature, "sha256WithRSAEncryption");
    EXPECT_EQ(t.issuer, kCaSubject);
    EXPECT_EQ(t.keySize, "(2048 bit)");
    EXPECT_GE(t.serial, kLowestSerial);
    EXPECT_LE(t.serial, kHighestSerial);
    EXPECT_EQ(t.validitySeconds, kCertificateValiditySeconds);
    EXPECT_GE(t.notBefore, from);
    EXPECT_LE(t.notBefore, to);
}

std::string firstPem(const std::string& text) {
    const auto begin = text.find("-----BEGIN CERTIFICATE-----");
    const std::string endMark = "-----END CERTIFICATE-----\n";
    // The END search starts at BEGIN, so an END marker before the first certificate is skipped. An
    // END line without its newline counts as missing.
    const auto end = text.find(endMark, begin);
    if (begin == std::string::npos || end == std::string::npos) return "";
    return text.substr(begin, end + endMark.size() - begin);
}

std::vector<std::string> friendlyNames(const std::string& pkcs12Info) {
    const std::regex friendly("friendlyName: (.*)");
    std::vector<std::string> names;
    // '.' stops at the line end, so each name is the rest of one line.
    for (std::sregex_iterator it(pkcs12Info.begin(), pkcs12Info.end(), friendly), end; it != end; ++it) names.push_back((*it)[1]);
    return names;
}

}  // namespace qvx::test
