// The X.509 profile of the client-system certificate and its CA, and the PKCS#12 bundle.
#include "crypto/client_certificate.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <ctime>
#include <stdexcept>

#include "util/owned.h"
#include "util/random.h"
#include "util/utf8.h"

namespace qvx {
namespace {

void freeBytes(unsigned char* p) { OPENSSL_free(p); }
void freeBags(STACK_OF(PKCS12_SAFEBAG) * bags) { sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free); }
void freeSafes(STACK_OF(PKCS7) * safes) { sk_PKCS7_pop_free(safes, PKCS7_free); }

using Key = Owned<EVP_PKEY, EVP_PKEY_free>;
using Certificate = Owned<X509, X509_free>;
using Bags = Owned<STACK_OF(PKCS12_SAFEBAG), freeBags>;
using Safes = Owned<STACK_OF(PKCS7), freeSafes>;

constexpr const char* kCaName = "Trelvix";
constexpr int kRsaBits = 2048;
constexpr std::uint64_t kLowestSerial = 50'000'000;
constexpr std::uint64_t kHighestSerial = 100'000'000;
constexpr int kPkcs12Iterations = 2048;
constexpr int kPkcs12Cipher = NID_pbe_WithSHA1And3_Key_TripleDES_CBC;

[[noreturn]] void fail(const std::string& what) {
    unsigned long code = ERR_get_error();
    std::string reason;
    if (code != 0) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        reason = std::string(": ") + text;
    }
    ERR_clear_error();
    throw std::runtime_error("Das Clientsystem-Zertifikat konnte nicht erstellt werden (" + what + reason + ")");
}

void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

Key newRsaKey() {
    Key key(EVP_RSA_gen(kRsaBits));
    check(key != nullptr, "RSA-Schlüssel");
    return key;
}

Owned<X509_NAME, X509_NAME_free> commonName(const std::string& cn) {
    Owned<X509_NAME, X509_NAME_free> name(X509_NAME_new());
    check(name && X509_NAME_add_entry_by_txt(name.get(), "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()),
                                             -1, -1, 0) == 1,
          "Name");
    return name;
}

// Version 3, a fresh serial, the validity counted from this moment, subject and key; the
// issuer's name is taken from `issuer` (the certificate itself when that is null).
Certificate newCertificate(const X509_NAME* subject, const X509_NAME* issuer, EVP_PKEY* key, long validitySeconds) {
    Certificate cert(X509_new());
    check(cert != nullptr, "X509_new");
    check(X509_set_version(cert.get(), X509_VERSION_3) == 1, "Version");
    check(ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert.get()), uniformRandom(kLowestSerial, kHighestSerial)) == 1,
          "Seriennummer");
    check(X509_set_subject_name(cert.get(), subject) == 1, "Subject");
    check(X509_set_issuer_name(cert.get(), issuer) == 1, "Issuer");
    // One reading of the clock for both ends, so the span is exact.
    std::time_t now = std::time(nullptr);
    check(X509_time_adj_ex(X509_getm_notBefore(cert.get()), 0, 0, &now) != nullptr &&
              X509_time_adj_ex(X509_getm_notAfter(cert.get()), 0, validitySeconds, &now) != nullptr,
          "Gültigkeit");
    check(X509_set_pubkey(cert.get(), key) == 1, "Schlüssel");
    return cert;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    const Owned<X509_EXTENSION, X509_EXTENSION_free> extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    check(extension && X509_add_ext(cert, extension.get(), -1) == 1, OBJ_nid2sn(nid));
}

void sign(X509* cert, EVP_PKEY* key) { check(X509_sign(cert, key, EVP_sha256()) > 0, "Signatur"); }

Certificate newCa(EVP_PKEY* key, long validitySeconds) {
    const auto name = commonName(kCaName);
    Certificate ca = newCertificate(name.get(), name.get(), key, validitySeconds);
    // The key identifier must exist before the authority key identifier can refer to it.
    addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    addExtension(ca.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    addExtension(ca.get(), ca.get(), NID_basic_constraints, "CA:TRUE");
    addExtension(ca.get(), ca.get(), NID_key_usage, "keyCertSign, cRLSign");
    sign(ca.get(), key);
    return ca;
}

Certificate newClientCertificate(const std::string& name, EVP_PKEY* key, X509* ca, EVP_PKEY* caKey, long validitySeconds) {
    const auto subject = commonName(name);
    Certificate cert = newCertificate(subject.get(), X509_get_subject_name(ca), key, validitySeconds);
    addExtension(cert.get(), ca, NID_basic_constraints, "CA:FALSE");
    addExtension(cert.get(), ca, NID_subject_key_identifier, "hash");
    addExtension(cert.get(), ca, NID_authority_key_identifier, "keyid:always");
    addExtension(cert.get(), ca, NID_ext_key_usage, "clientAuth");
    addExtension(cert.get(), ca, NID_key_usage, "digitalSignature");
    sign(cert.get(), caKey);
    return cert;
}

std::string pemOf(X509* cert) {
    const Owned<BIO, BIO_free> out(BIO_new(BIO_s_mem()));
    check(out && PEM_write_bio_X509(out.get(), cert) == 1, "PEM");
    char* data = nullptr;
    const long size = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

// The bundle is protected with PKCS#12's own PBE-SHA1-3DES for the key and for the certificates
// alike, and a SHA-1 MAC, all under the one passphrase with 2048 iterations. That is the protection
// every practice PC opens with the passphrase alone: Windows Server 2016 and Windows 10 before 1709
// cannot import PBES2 (AES-256 with a SHA-256 MAC) and report a wrong password instead, and older
// Java 8 runtimes, as practice software brings them along, cannot read it either; every Windows
// since 7, every Java since 6 and OpenSSL 1.0 to 3 read this one. OpenSSL 3 writes and reads it
// with its default provider (3DES and the PKCS#12 key derivation are there; only RC2, the other
// classic cipher, would need the legacy provider).
// The friendly name is written as UTF-8 and so survives non-ASCII names; the local key ID (the
// certificate's SHA-1 digest, as everywhere) ties key and certificate together.
std::string pkcs12Bundle(EVP_PKEY* key, X509* cert, X509* ca, const std::string& friendlyName, const std::string& passphrase) {
    unsigned char keyId[EVP_MAX_MD_SIZE];
    unsigned int keyIdLength = 0;
    check(X509_digest(cert, EVP_sha1(), keyId, &keyIdLength) == 1, "Schlüssel-ID");
    const auto label = [&](PKCS12_SAFEBAG* bag) {
        check(bag != nullptr && PKCS12_add_friendlyname_utf8(bag, friendlyName.c_str(), -1) == 1 &&
                  PKCS12_add_localkeyid(bag, keyId, static_cast<int>(keyIdLength)) == 1,
              "PKCS#12-Attribute");
    };
    const char* pass = passphrase.c_str();

    Bags certBags(sk_PKCS12_SAFEBAG_new_null());
    Bags keyBags(sk_PKCS12_SAFEBAG_new_null());
    Safes safes(sk_PKCS7_new_null());
    check(certBags && keyBags && safes, "PKCS#12-Listen");
    STACK_OF(PKCS12_SAFEBAG)* certs = certBags.get();
    STACK_OF(PKCS12_SAFEBAG)* keys = keyBags.get();
    STACK_OF(PKCS7)* safeList = safes.get();

    label(PKCS12_add_cert(&certs, cert));
    check(PKCS12_add_cert(&certs, ca) != nullptr, "CA im PKCS#12");
    check(PKCS12_add_safe_ex(&safeList, certs, kPkcs12Cipher, kPkcs12Iterations, pass, nullptr, nullptr) == 1,
          "Zertifikate im PKCS#12");
    label(PKCS12_add_key_ex(&keys, key, 0, kPkcs12Iterations, kPkcs12Cipher, pass, nullptr, nullptr));
    // The key bag is encrypted in itself; its safe needs no second layer.
    check(PKCS12_add_safe_ex(&safeList, keys, -1, 0, nullptr, nullptr, nullptr) == 1, "Schlüssel im PKCS#12");

    const Owned<PKCS12, PKCS12_free> bundle(PKCS12_add_safes_ex(safeList, 0, nullptr, nullptr));
    check(bundle != nullptr, "PKCS#12");
    check(PKCS12_set_mac(bundle.get(), pass, -1, nullptr, 0, kPkcs12Iterations, EVP_sha1()) == 1, "PKCS#12-MAC");
    unsigned char* der = nullptr;
    const int length = i2d_PKCS12(bundle.get(), &der);
    const Owned<unsigned char, freeBytes> encoded(der);
    check(length > 0, "PKCS#12-Kodierung");
    return std::string(reinterpret_cast<const char*>(encoded.get()), static_cast<std::size_t>(length));
}

}  // namespace

struct ClientCertificate::Parts {
    std::string friendlyName;
    Key key;
    Certificate certificate;
    Certificate ca;
};

ClientCertificate::ClientCertificate(const std::string& name, std::chrono::seconds validity) : parts_(std::make_unique<Parts>()) {
    const long validitySeconds = static_cast<long>(validity.count());
    const Key caKey = newRsaKey();
    parts_->ca = newCa(caKey.get(), validitySeconds);
    parts_->key = newRsaKey();
    parts_->certificate = newClientCertificate(name, parts_->key.get(), parts_->ca.get(), caKey.get(), validitySeconds);
    parts_->friendlyName = utf8Lower(name);
}

ClientCertificate::~ClientCertificate() = default;

std::string ClientCertificate::pem() const { return pemOf(parts_->certificate.get()); }

std::string ClientCertificate::pkcs12(const std::string& passphrase) const {
    return pkcs12Bundle(parts_->key.get(), parts_->certificate.get(), parts_->ca.get(), parts_->friendlyName, passphrase);
}

}  // namespace qvx
