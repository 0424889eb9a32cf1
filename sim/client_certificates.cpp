/*
 * Registers two hooks on the AdminServer that keep the "clientsystem-certificates" list in the
 * KonnektorState. The upload hook parses a PEM certificate from the multipart form and appends an
 * entry describing it. The delete action removes every entry with the given client system ID. Both
 * change the list only inside state.transact, and both answer {} or an HTML 400 page.
 */
#include "client_certificates.h"

#include "action_support.h"
#include "admin_server.h"
#include "konnektor_state.h"
#include "tls_identity.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <ctime>

namespace qvx::sim {

namespace {

using json = nlohmann::ordered_json;

std::unique_ptr<X509, X509Free> parsePem(const std::string& text) {
    BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    if (!bio) return nullptr;
    // Only the first certificate in the text is read; the PEM reader skips any text before its
    // BEGIN line.
    std::unique_ptr<X509, X509Free> cert(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    if (!cert) ERR_clear_error();  // a refused upload is an answer, not a failure to report later
    return cert;
}

// "RSA 2048", "ECC 256": how the administration lists the key.
std::string methodOf(X509* cert) {
    const EVP_PKEY* key = X509_get0_pubkey(cert);
    if (!key) return "unbekannt";
    // For an EC key the bit count is the curve's size, so a P-256 key lists as "ECC 256".
    const int bits = EVP_PKEY_get_bits(key);
    switch (EVP_PKEY_get_base_id(key)) {
        case EVP_PKEY_RSA: return "RSA " + std::to_string(bits);
        case EVP_PKEY_EC: return "ECC " + std::to_string(bits);
        // Any other key type is listed by OpenSSL's short name for it.
        default: return std::string(OBJ_nid2sn(EVP_PKEY_get_base_id(key))) + " " + std::to_string(bits);
    }
}

std::string dateOf(const ASN1_TIME* time) {
    std::tm tm{};
    // A time that cannot be converted shows as "?". Others appear as day.month.year, which fits
    // the 16-byte buffer for four-digit years.
    if (ASN1_TIME_to_tm(time, &tm) != 1) return "?";
    char buf[16];
    return std::string(buf, std::strftime(buf, sizeof buf, "%d.%m.%Y", &tm));
}

// Upper-case hex pairs joined by colons, as the administration shows fingerprints.
std::string fingerprintOf(X509* cert) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (X509_digest(cert, EVP_sha256(), digest, &n) != 1) return "";
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    // Each byte becomes two digits, high nibble first: 0x0A becomes "0A". The 32 bytes of SHA-256
    // give 95 characters with the colons.
    for (unsigned int i = 0; i < n; ++i) {
        if (i > 0) text += ':';
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

}  // namespace

void addClientCertificateActions(AdminServer& admin) {
    admin.setUploadHook("clientsysteme/cert", [](KonnektorState& state, const Exchange& ex) -> std::optional<Reply> {
        std::string csId;
        std::unique_ptr<X509, X509Free> cert;
        for (const auto& part : *ex.parts) {
            // CS_ID must be a plain field and the certificate a file part. A later part of the
            // same name replaces an earlier one, so an unparsable last upload_file part leaves no
            // certificate.
            if (part.name == "CS_ID" && !part.filename) csId = part.content;
            if (part.name == "upload_file" && part.filename) cert = parsePem(part.content);
        }
        // A missing ID, no file part or unparsable PEM each give 400 and leave the list untouched.
        if (csId.empty() || !cert) return errorPage(400);
        json entry{{"CS_ID", csId},
                   {"CERTIFICATE_DN", nameText(X509_get_subject_name(cert.get()))},
                   {"CERTIFICATE_ISSUER", nameText(X509_get_issuer_name(cert.get()))},
                   {"CERTIFICATE_CRYPTOGRAPHIC_METHOD", methodOf(cert.get())},
                   {"CERTIFICATE_VALIDITY_PERIOD",
                    dateOf(X509_get0_notBefore(cert.get())) + " - " + dateOf(X509_get0_notAfter(cert.get()))},
                   {"CERTIFICATE_SHA256_FINGERPRINT", fingerprintOf(cert.get())}};
        // A non-array value is replaced by an empty list. Duplicate CS_IDs are kept, so uploading
        // twice lists two entries.
        state.transact([&](json& endpoints, json&) {
            json& list = endpoints["clientsystem-certificates"];
            if (!list.is_array()) list = json::array();
            list.push_back(std::move(entry));
        });
        return Reply::json(json::object());
    });

    admin.setActionHook("delete-clientsystemcertificate", [](KonnektorState& state, const Exchange& ex) -> std::optional<Reply> {
        const auto body = actionBody(ex);
        // An empty or missing CS_ID reads as "". It then removes every object entry whose CS_ID is
        // missing, not a string, or empty.
        if (!body) return errorPage(400);
        const std::string csId = textOf(*body, "CS_ID");
        state.transact([&](json& endpoints, json&) {
            json& list = endpoints["clientsystem-certificates"];
            // Without a list nothing changes, and the answer is still {}.
            if (!list.is_array()) return;
            json kept = json::array();
            for (auto& entry : list) {
                // Non-object entries never match and are always kept.
                if (!entry.is_object() || textOf(entry, "CS_ID") != csId) {
                    kept.push_back(std::move(entry));
                }
            }
            list = std::move(kept);
        });
        return Reply::json(json::object());
    });
}

}  // namespace qvx::sim
