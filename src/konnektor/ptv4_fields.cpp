/*
 * Strips from a Konnektor record, in place, the fields a product type version 4 Konnektor does not
 * accept; convertPTV5toPTV4 logs one line and then delegates to removeFieldsUnknownToPTV4.
 */
#include "konnektor/ptv4_fields.h"

#include "konnektor/endpoints.h"
#include "report/QVX_Logging.h"

namespace qvx {

KonnektorInfo& removeFieldsUnknownToPTV4(KonnektorInfo& info) {
    const auto removeField = [&info](const char* section, const char* field) {
        // The is_object check leaves a section recorded as false, or absent, untouched.
        if (info.contains(section) && info[section].is_object()) info[section].erase(field);
    };
    removeField(endpoint::certificateservice, "CERT_TSL_DOWNLOAD_ADDRESS_INTERNET_BU");
    removeField(endpoint::certificateservice, "CERT_TSL_IP_ADDRESS_INTERNET_BU");
    removeField(endpoint::clientsysteme, "ANCL_CERTIFICATE_USED");
    return info;
}

KonnektorInfo& convertPTV5toPTV4(KonnektorInfo& info) {
    printAndLog("Konvertiere PTV5-Informationen für neuen Konnektor mit PTV4 ...");
    return removeFieldsUnknownToPTV4(info);
}

}  // namespace qvx
