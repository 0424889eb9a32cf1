/*
 * Prints the red hint, which is also logged, only when the Konnektor refused the certificate file.
 */
#include "ais/certificate_handover.h"

#include "report/QVX_Logging.h"

namespace qvx {

void reportRefusedCertificate(const CertificateHandover& certificate) {
    if (!certificate.refusedFile) return;
    printAndLog(red("[X] Das Zertifikat wurde vom Konnektor nicht angenommen; bitte laden Sie '" + *certificate.refusedFile +
                    "' von Hand hoch."));
}

}  // namespace qvx
