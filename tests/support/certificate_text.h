#pragma once
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace qvx::test {

// The client-system certificate's profile as the tests expect it, independent of the program's
// own constants: five years of 365 days, serials from fifty to a hundred million.
inline constexpr long long kCertificateValiditySeconds = 157'680'000;
inline constexpr std::uint64_t kLowestSerial = 50'000'000;
inline constexpr std::uint64_t kHighestSerial = 100'000'000;
inline constexpr const char* kCaSubject = "CN = Trelvix";

// What `openssl x509 -text` shows of a PEM certificate file.
struct CertificateText {
    std::string version, signature, issuer, subject, keySize;
    std::vector<std::pair<std::string, std::string>> extensions;  // header as shown, first value line
    std::uint64_t serial = 0;
    long long validitySeconds = -1;
    std::time_t notBefore = 0;
};

CertificateText describe(const std::filesystem::path& file);

// The extensions' headers in their order.
std::vector<std::string> extensionHeaders(const CertificateText& t);

// The key identifier of an authority key identifier as shown, without its "keyid:" label.
std::string keyIdOf(const std::string& shown);

// Version, signature, issuer, key size, serial range and validity that both certificates share;
// the validity begins between `from` and `to`.
void expectCommonFields(const CertificateText& t, std::time_t from, std::time_t to);

// The friendly names that `openssl pkcs12 -info` shows for a bundle's entries, in their order.
std::vector<std::string> friendlyNames(const std::string& pkcs12Info);

// The first PEM certificate in a text, or "".
std::string firstPem(const std::string& text);

}  // namespace qvx::test
