/*
 * Reads a registration number out of a certificate's Admission extension with OpenSSL.
 * telematikIdOfPem parses PEM text into an X509 and passes it to registrationNumber, which walks
 * every admission's profession infos and takes the number of the first info that lists the wanted
 * OID. Each OpenSSL object is held by Owned, so it is freed on every return.
 */
#include "telematik/admission.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <climits>
#include <memory>

#include "util/owned.h"
#include "util/utf8.h"

namespace qvx {
namespace {

bool listsProfession(const PROFESSION_INFO* info, const ASN1_OBJECT* profession) {
    const STACK_OF(ASN1_OBJECT)* oids = PROFESSION_INFO_get0_professionOIDs(info);
    for (int i = 0; i < sk_ASN1_OBJECT_num(oids); ++i)
        if (OBJ_cmp(sk_ASN1_OBJECT_value(oids, i), profession) == 0) return true;
    return false;
}

std::optional<std::string> numberOf(const PROFESSION_INFO* info) {
    const ASN1_PRINTABLESTRING* number = PROFESSION_INFO_get0_registrationNumber(info);
    // A missing number gives an empty text rather than nothing, so a matching entry without a
    // number stays distinct from no entry.
    if (number == nullptr) return std::string();
    std::string text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(number)),
                     static_cast<std::size_t>(ASN1_STRING_length(number)));
    // The type allows ASCII only; whatever else a card might carry is no usable ID.
    if (!isValidUtf8(text)) return std::nullopt;
    return text;
}

}  // namespace

std::optional<std::string> registrationNumber(const X509* certificate, const char* professionOid) {
    // The argument 1 makes OBJ_txt2obj accept only dotted numeric form, not short or long names.
    const Owned<ASN1_OBJECT, ASN1_OBJECT_free> profession(OBJ_txt2obj(professionOid, 1));
    if (!profession) return std::nullopt;
    const Owned<ADMISSION_SYNTAX, ADMISSION_SYNTAX_free> admission(
        static_cast<ADMISSION_SYNTAX*>(X509_get_ext_d2i(certificate, NID_x509ExtAdmission, nullptr, nullptr)));
    if (!admission) {
        // Clears the queue so a missing or unparsable extension leaves no error behind for later
        // OpenSSL calls.
        ERR_clear_error();
        return std::nullopt;
    }
    const STACK_OF(ADMISSIONS)* contents = ADMISSION_SYNTAX_get0_contentsOfAdmissions(admission.get());
    for (int i = 0; i < sk_ADMISSIONS_num(contents); ++i) {
        const PROFESSION_INFOS* infos = ADMISSIONS_get0_professionInfos(sk_ADMISSIONS_value(contents, i));
        for (int j = 0; j < sk_PROFESSION_INFO_num(infos); ++j) {
            const PROFESSION_INFO* info = sk_PROFESSION_INFO_value(infos, j);
            if (listsProfession(info, profession.get())) return numberOf(info);
        }
    }
    return std::nullopt;
}

std::optional<std::string> telematikIdOfPem(const std::string& pem) {
    // BIO_new_mem_buf takes an int length, so a longer text is refused before the cast.
    if (pem.size() > INT_MAX) return std::nullopt;
    const Owned<BIO, BIO_free> in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!in) return std::nullopt;
    const Owned<X509, X509_free> certificate(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr));
    if (!certificate) {
        ERR_clear_error();
        return std::nullopt;
    }
    return registrationNumber(certificate.get(), kPraxisArztProfessionOid);
}

}  // namespace qvx
