/*
 * Builds a card certificate with OpenSSL. It makes a fresh P-256 key and a subject of country,
 * optional serial number and CN. Validity comes from the card list's expiry date, and the
 * certificate gets standard extensions plus an Admission extension for one profession, then the
 * issuer's key signs it. Each OpenSSL object sits in an Owned unique_ptr until a set0 call or a
 * stack push hands it on, so a throw part way frees what was built. Every failure goes through
 * fail(), which throws with OpenSSL's earliest queued error text.
 */
#include "card_certificates.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <regex>
#include <stdexcept>

namespace qvx::sim {

namespace {

[[noreturn]] void fail(const std::string& what) {
    char buf[256];
    ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
    throw std::runtime_error("creating a card certificate failed (" + what + "): " + buf);
}

// Turns an OpenSSL free function into a deleter type that unique_ptr can call.
template <typename T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const { Free(p); }
};
template <typename T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Freer<T, Free>>;

// These free a stack together with every element still on it.
void freeStrings(STACK_OF(ASN1_STRING) * s) { sk_ASN1_STRING_pop_free(s, ASN1_STRING_free); }
void freeObjects(STACK_OF(ASN1_OBJECT) * s) { sk_ASN1_OBJECT_pop_free(s, ASN1_OBJECT_free); }
void freeInfos(PROFESSION_INFOS* s) { sk_PROFESSION_INFO_pop_free(s, PROFESSION_INFO_free); }
void freeAdmissions(STACK_OF(ADMISSIONS) * s) { sk_ADMISSIONS_pop_free(s, ADMISSIONS_free); }

// Pushes an owned element onto an owned stack; the stack owns it afterwards.
template <typename Stack, typename Elem, typename Push>
void push(Stack& stack, Elem& elem, Push pushFn, const char* what) {
    // The push functions return the new count, or 0 on failure. Ownership is released only on
    // success, so a failed push still leaves the element to its Owned holder.
    if (pushFn(stack.get(), elem.get()) <= 0) fail(what);
    elem.release();
}

// AdmissionSyntax { contentsOfAdmissions: [ Admissions { professionInfos: [ ProfessionInfo {
//   professionItems: [item], professionOIDs: [oid], registrationNumber } ] } ] }
Owned<ADMISSION_SYNTAX, ADMISSION_SYNTAX_free> admission(const CardCertificateRequest& r) {
    // The profession item is a UTF8String whose length is counted in bytes, so the "ä" of the
    // default item counts as two.
    Owned<ASN1_STRING, ASN1_STRING_free> item(ASN1_STRING_type_new(V_ASN1_UTF8STRING));
    if (!item || ASN1_STRING_set(item.get(), r.professionItem.data(), static_cast<int>(r.professionItem.size())) != 1) {
        fail("profession item");
    }
    Owned<STACK_OF(ASN1_STRING), freeStrings> items(sk_ASN1_STRING_new_null());
    if (!items) fail("profession items");
    push(
        items, item, [](auto* s, auto* e) { return sk_ASN1_STRING_push(s, e); }, "profession items");

    // The flag 1 makes OBJ_txt2obj accept only the dotted numeric form, so a short name or long
    // name is refused.
    Owned<ASN1_OBJECT, ASN1_OBJECT_free> oid(OBJ_txt2obj(r.professionOid.c_str(), 1));
    if (!oid) fail("profession OID " + r.professionOid);
    Owned<STACK_OF(ASN1_OBJECT), freeObjects> oids(sk_ASN1_OBJECT_new_null());
    if (!oids) fail("profession OIDs");
    push(
        oids, oid, [](auto* s, auto* e) { return sk_ASN1_OBJECT_push(s, e); }, "profession OIDs");

    Owned<ASN1_STRING, ASN1_STRING_free> number(ASN1_PRINTABLESTRING_new());
    if (!number || ASN1_STRING_set(number.get(), r.telematikId.data(), static_cast<int>(r.telematikId.size())) != 1) {
        fail("registration number");
    }

    Owned<PROFESSION_INFO, PROFESSION_INFO_free> info(PROFESSION_INFO_new());
    if (!info) fail("profession info");
    // The set0 setters take ownership and report no failure, hence release() with no result to
    // check.
    PROFESSION_INFO_set0_professionItems(info.get(), items.release());
    PROFESSION_INFO_set0_professionOIDs(info.get(), oids.release());
    PROFESSION_INFO_set0_registrationNumber(info.get(), number.release());

    Owned<PROFESSION_INFOS, freeInfos> infos(sk_PROFESSION_INFO_new_null());
    if (!infos) fail("profession infos");
    push(
        infos, info, [](auto* s, auto* e) { return sk_PROFESSION_INFO_push(s, e); }, "profession infos");

    Owned<ADMISSIONS, ADMISSIONS_free> admissions(ADMISSIONS_new());
    if (!admissions) fail("admissions");
    ADMISSIONS_set0_professionInfos(admissions.get(), infos.release());

    Owned<STACK_OF(ADMISSIONS), freeAdmissions> contents(sk_ADMISSIONS_new_null());
    if (!contents) fail("contents of admissions");
    push(
        contents, admissions, [](auto* s, auto* e) { return sk_ADMISSIONS_push(s, e); }, "contents of admissions");

    Owned<ADMISSION_SYNTAX, ADMISSION_SYNTAX_free> syntax(ADMISSION_SYNTAX_new());
    if (!syntax) fail("admission syntax");
    ADMISSION_SYNTAX_set0_contentsOfAdmissions(syntax.get(), contents.release());
    return syntax;
}

void addNameEntry(X509_NAME* name, const char* field, const std::string& value) {
    // Length -1 has OpenSSL measure the value up to its first NUL. Location -1 appends the entry,
    // and set 0 makes it a new RDN.
    if (X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1,
                                   0) != 1) {
        fail(std::string("subject ") + field);
    }
}

// Valid for five years up to the end of the card list's expiry date.
void setValidity(X509* cert, const std::string& expires) {
    std::smatch m;
    // Any text that is not exactly YYYY-MM-DD, including the empty string, falls back to now until
    // 5 * 365 days later.
    if (!std::regex_match(expires, m, std::regex(R"((\d{4})-(\d{2})-(\d{2}))"))) {
        if (!X509_gmtime_adj(X509_getm_notBefore(cert), 0) || !X509_time_adj_ex(X509_getm_notAfter(cert), 5 * 365, 0, nullptr)) {
            fail("validity");
        }
        return;
    }
    const std::string monthDay = m[2].str() + m[3].str();
    // "2030-03-31" gives notBefore 20250331000000Z and notAfter 20300331235959Z. When the library
    // refuses either string, fail() throws.
    const std::string notBefore = std::to_string(std::stoi(m[1].str()) - 5) + monthDay + "000000Z";
    const std::string notAfter = m[1].str() + monthDay + "235959Z";
    if (ASN1_TIME_set_string_X509(X509_getm_notBefore(cert), notBefore.c_str()) != 1 ||
        ASN1_TIME_set_string_X509(X509_getm_notAfter(cert), notAfter.c_str()) != 1) {
        fail("validity " + expires);
    }
}

}  // namespace

TlsIdentity makeCardCertificate(const CardCertificateRequest& request, const TlsIdentity& issuer) {
    TlsIdentity card;
    // A new key for each call, so no two card certificates share a key.
    card.key.reset(EVP_EC_gen("P-256"));
    if (!card.key) fail("key");
    card.certificate = newCertificate(card.key.get());
    X509* cert = card.certificate.get();
    setValidity(cert, request.expires);

    X509_NAME* subject = X509_get_subject_name(cert);
    addNameEntry(subject, "C", "DE");
    if (!request.iccsn.empty()) addNameEntry(subject, "serialNumber", request.iccsn);
    addNameEntry(subject, "CN", request.holderName);
    // The issuer name is copied from the issuer's subject so the chain links by name.
    if (X509_set_issuer_name(cert, X509_get_subject_name(issuer.certificate.get())) != 1) fail("issuer");

    X509* issuerCert = issuer.certificate.get();
    addExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:FALSE");
    // The key usage is keyAgreement only, marking the key for encryption by key agreement rather
    // than signing.
    addExtension(cert, issuerCert, NID_key_usage, "critical,keyAgreement");
    addExtension(cert, issuerCert, NID_subject_key_identifier, "hash");
    // keyid:always requires the issuer's subject key identifier, taken from issuerCert; the
    // addExtension helper's handling of a missing one is outside this function.
    addExtension(cert, issuerCert, NID_authority_key_identifier, "keyid:always");
    const auto syntax = admission(request);
    // The syntax is encoded into a new extension, while this function keeps owning the structure
    // and frees it when syntax goes out of scope.
    if (X509_add1_ext_i2d(cert, NID_x509ExtAdmission, syntax.get(), 0, X509V3_ADD_DEFAULT) != 1) fail("admission");

    // Signing comes after every field and extension, since any later change would void the
    // signature.
    signCertificate(cert, issuer.key.get());
    return card;
}

}  // namespace qvx::sim
