#include "tls_identity.h"

#include <arpa/inet.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace qvx::sim {

namespace {

[[noreturn]] void fail(const std::string& what) {
    char buf[256];
    ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
    throw std::runtime_error("creating the TLS certificate failed (" + what + "): " + buf);
}

bool isIpLiteral(const std::string& addr) {
    unsigned char buf[16];
    return inet_pton(AF_INET, addr.c_str(), buf) == 1 || inet_pton(AF_INET6, addr.c_str(), buf) == 1;
}

void addExtension(X509* cert, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_nconf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) fail("extension " + value);
    const int ok = X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
    if (ok != 1) fail("adding extension " + value);
}

}  // namespace

TlsIdentity makeTlsIdentity(const std::string& listenAddress) {
    TlsIdentity id;
    // P-256 rather than RSA: key generation is instant, which matters when every test starts its own simulator.
    id.key.reset(EVP_EC_gen("P-256"));
    if (!id.key) fail("key");
    id.certificate.reset(X509_new());
    X509* cert = id.certificate.get();
    if (!cert) fail("certificate");

    if (X509_set_version(cert, X509_VERSION_3) != 1) fail("version");

    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1) fail("serial");
    serial[0] &= 0x7F;  // serial numbers must be positive
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    if (!bn || !BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert))) {
        BN_free(bn);
        fail("serial");
    }
    BN_free(bn);

    constexpr long kYear = 365L * 24 * 60 * 60;
    if (!X509_gmtime_adj(X509_getm_notBefore(cert), 0) || !X509_gmtime_adj(X509_getm_notAfter(cert), kYear)) {
        fail("validity");
    }
    if (X509_set_pubkey(cert, id.key.get()) != 1) fail("public key");

    X509_NAME* name = X509_get_subject_name(cert);
    if (X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("konnektor-sim"),
                                   -1, -1, 0) != 1) {
        fail("subject");
    }
    if (X509_set_issuer_name(cert, name) != 1) fail("issuer");

    const std::string san = (isIpLiteral(listenAddress) ? "IP:" : "DNS:") + listenAddress + ", DNS:localhost";
    addExtension(cert, NID_subject_alt_name, san);
    addExtension(cert, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert, NID_key_usage, "critical,digitalSignature");
    addExtension(cert, NID_ext_key_usage, "serverAuth");
    addExtension(cert, NID_subject_key_identifier, "hash");

    if (X509_sign(cert, id.key.get(), EVP_sha256()) <= 0) fail("signature");
    return id;
}

}  // namespace qvx::sim
