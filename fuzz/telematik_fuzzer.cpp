// The Telematik-ID lookup reads a SOAP answer and the certificate inside it: whatever a card or
// Konnektor sends must neither crash nor leak, and what it finds must be consistent.
//
// The first byte picks what the rest is:
//   0: the SOAP answer as received;
//   1: a certificate in DER, placed into an answer as its base64 (reaches the ASN.1 parsing);
//   2: PEM text for telematikIdOfPem.
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "telematik/QVX_TelematikId.h"
#include "telematik/admission.h"
#include "util/owned.h"
#include "util/utf8.h"

namespace {

using qvx::Owned;

std::string base64Of(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

void checkAnswer(std::string_view answer) {
    const std::optional<std::string> pem = qvx::firstCertificatePem(answer);
    const std::optional<std::string> id = qvx::telematikIdFromAnswer(answer);
    if (!pem) {
        QVX_FUZZ_CHECK(!id);
        return;
    }
    QVX_FUZZ_CHECK(pem->starts_with("-----BEGIN CERTIFICATE-----\n"));
    QVX_FUZZ_CHECK(pem->ends_with("\n-----END CERTIFICATE-----\n"));
    QVX_FUZZ_CHECK(id == qvx::telematikIdOfPem(*pem));
    if (id) QVX_FUZZ_CHECK(qvx::isValidUtf8(*id));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest = qvx::fuzz::asText(data + 1, size - 1);
    switch (data[0] % 3) {
        case 0: checkAnswer(rest); break;
        case 1: {
            const std::string answer = "<soap:Envelope><soap:Body><CERTCMN:X509Certificate>" + base64Of(rest) +
                                       "</CERTCMN:X509Certificate></soap:Body></soap:Envelope>";
            checkAnswer(answer);
            // The same certificate read directly must give the same ID.
            const unsigned char* der = data + 1;
            const Owned<X509, X509_free> certificate(d2i_X509(nullptr, &der, static_cast<long>(size - 1)));
            if (certificate && der == data + size) {
                const auto direct = qvx::registrationNumber(certificate.get(), qvx::kPraxisArztProfessionOid);
                QVX_FUZZ_CHECK(direct == qvx::telematikIdFromAnswer(answer));
            }
            ERR_clear_error();
            break;
        }
        default: {
            const auto id = qvx::telematikIdOfPem(std::string(rest));
            if (id) QVX_FUZZ_CHECK(qvx::isValidUtf8(*id));
            break;
        }
    }
    // The library's error queue must not grow from one input to the next.
    QVX_FUZZ_CHECK(ERR_peek_error() == 0);
    return 0;
}
