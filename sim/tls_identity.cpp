/*
 * Makes P-256 keys with X.509 v3 certificates in memory: a self-signed CA, or a server certificate
 * that is either self-signed or issued by such a CA. It also turns certificates and names into
 * PEM, DER and text. A certificate is built by newCertificate, then validity, subject, issuer name
 * and extensions are set, and signing comes last. Signing must be last because any later change
 * would void the signature. Every failing OpenSSL call ends in fail, which throws
 * std::runtime_error.
 */
#include "tls_identity.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace qvx::sim {

namespace {

// Reads the oldest error in this thread's OpenSSL queue; longer texts are cut to the 256-byte
// buffer.
[[noreturn]] void fail(const std::string& what) {
    char buf[256];
    ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
    throw std::runtime_error("creating a certificate failed (" + what + "): " + buf);
}

bool isIpLiteral(const std::string& addr) {
    // Sixteen bytes hold an IPv6 address. Anything inet_pton rejects, such as a host name, counts
    // as a name.
    unsigned char buf[16];
    return inet_pton(AF_INET, addr.c_str(), buf) == 1 || inet_pton(AF_INET6, addr.c_str(), buf) == 1;
}

// 31,536,000 seconds, without leap days.
constexpr long kYear = 365L * 24 * 60 * 60;

void setValidity(X509* cert, long seconds) {
    // notBefore is the current time and notAfter that time plus `seconds`.
    if (!X509_gmtime_adj(X509_getm_notBefore(cert), 0) || !X509_gmtime_adj(X509_getm_notAfter(cert), seconds)) {
        fail("validity");
    }
}

void setCommonName(X509* cert, const std::string& cn) {
    X509_NAME* name = X509_get_subject_name(cert);
    if (X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0) !=
        1) {
        fail("subject");
    }
}

// Takes ownership of the memory BIO and frees it, so callers must not free it again. An empty BIO
// gives an empty string.
std::string bioText(BIO* bio) {
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string text(data, n > 0 ? static_cast<std::size_t>(n) : 0);
    BIO_free(bio);
    return text;
}

}  // namespace

std::unique_ptr<X509, X509Free> newCertificate(EVP_PKEY* key) {
    std::unique_ptr<X509, X509Free> cert(X509_new());
    if (!cert) fail("certificate");
    if (X509_set_version(cert.get(), X509_VERSION_3) != 1) fail("version");

    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1) fail("serial");
    serial[0] &= 0x7F;  // serial numbers must be positive
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    if (!bn || !BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()))) {
        BN_free(bn);
        fail("serial");
    }
    BN_free(bn);
    if (X509_set_pubkey(cert.get(), key) != 1) fail("public key");
    return cert;
}

void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    // No configuration database, so values cannot refer to configuration sections. The issuer and
    // subject set next are what "hash" and "keyid" draw on.
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_nconf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) fail("extension " + value);
    const int ok = X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
    if (ok != 1) fail("adding extension " + value);
}

void signCertificate(X509* cert, EVP_PKEY* issuerKey) {
    if (X509_sign(cert, issuerKey, EVP_sha256()) <= 0) fail("signature");
}

TlsIdentity makeTlsIdentity(const std::string& listenAddress, const TlsIdentity* issuer) {
    TlsIdentity id;
    // P-256 rather than RSA: key generation is instant, which matters when every test starts its own simulator.
    id.key.reset(EVP_EC_gen("P-256"));
    if (!id.key) fail("key");
    id.certificate = newCertificate(id.key.get());
    X509* cert = id.certificate.get();
    setValidity(cert, kYear);
    setCommonName(cert, "konnektor-sim");
    // Without an issuer the certificate is its own issuer: issuer name equals subject, and it is
    // signed with its own key.
    X509* issuerCert = issuer ? issuer->certificate.get() : cert;
    if (X509_set_issuer_name(cert, X509_get_subject_name(issuerCert)) != 1) fail("issuer");

    const std::string san = (isIpLiteral(listenAddress) ? "IP:" : "DNS:") + listenAddress + ", DNS:localhost";
    addExtension(cert, issuerCert, NID_subject_alt_name, san);
    addExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert, issuerCert, NID_key_usage, "critical,digitalSignature");
    addExtension(cert, issuerCert, NID_ext_key_usage, "serverAuth");
    addExtension(cert, issuerCert, NID_subject_key_identifier, "hash");
    // keyid:always takes the issuer's subject key identifier, which makeCertificateAuthority sets.
    if (issuer) addExtension(cert, issuerCert, NID_authority_key_identifier, "keyid:always");

    signCertificate(cert, issuer ? issuer->key.get() : id.key.get());
    return id;
}

TlsIdentity makeCertificateAuthority(const std::string& commonName) {
    TlsIdentity ca;
    ca.key.reset(EVP_EC_gen("P-256"));
    if (!ca.key) fail("key");
    ca.certificate = newCertificate(ca.key.get());
    X509* cert = ca.certificate.get();
    setValidity(cert, kYear);
    setCommonName(cert, commonName);
    if (X509_set_issuer_name(cert, X509_get_subject_name(cert)) != 1) fail("issuer");
    // The CA is its own extension context and carries no authority key identifier.
    addExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(cert, cert, NID_subject_key_identifier, "hash");
    signCertificate(cert, ca.key.get());
    return ca;
}

std::string pemOf(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio || PEM_write_bio_X509(bio, cert) != 1) {
        BIO_free(bio);
        fail("PEM");
    }
    return bioText(bio);
}

std::string derOf(X509* cert) {
    unsigned char* der = nullptr;
    // Given a null pointer, i2d_X509 allocates the buffer, which is copied and then freed.
    const int n = i2d_X509(cert, &der);
    if (n <= 0) fail("DER");
    std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(n));
    OPENSSL_free(der);
    return bytes;
}

std::string nameText(const X509_NAME* name) {
    BIO* bio = BIO_new(BIO_s_mem());
    // ESC_MSB is cleared so bytes above 0x7F stay unescaped and UTF-8 stays readable.
    if (!bio || X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0) {
        BIO_free(bio);
        fail("name");
    }
    return bioText(bio);
}

}  // namespace qvx::sim
