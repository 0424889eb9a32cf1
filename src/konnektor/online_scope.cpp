// The service scope ONLINE, off while the trust lists load and the card terminals are set up.
// Both switches write the snapshot's management area; without it the scope is left as it is.
#include "konnektor/endpoints.h"
#include "konnektor/intended_settings.h"
#include "konnektor/record_sections.h"
#include "konnektor/settings.h"
#include "report/QVX_Logging.h"
#include "util/record_names.h"

namespace qvx {

bool SettingsOperations::switchOnlineScopeOff(KonnektorInfo& info) {
    Json* management = usableSection(info, endpoint::management, {field::mgmLuOnline});
    if (!management) return false;  // the trust lists load all the same
    onlineScopeLeftOff_ = true;
    if (management->at(field::mgmLuOnline) == "DISABLE") {
        printAndLog(green("[√] Leistungsumfang ONLINE ist bereits deaktiviert!"));
        return true;
    }
    (*management)[field::mgmLuOnline] = "DISABLE";
    // The scope counts as off all the same, so that it is switched on again later.
    if (!access().storeData(endpoint::management, *management)) {
        printAndLog(red("[X] Leistungsumfang ONLINE konnte nicht deaktiviert werden!"));
        return false;
    }
    printAndLog(green("[√] Leistungsumfang ONLINE wurde deaktiviert!"));
    return true;
}

bool SettingsOperations::switchOnlineScopeOn(KonnektorInfo& info) {
    Json* management = usableSection(info, endpoint::management, {field::mgmLuOnline});
    if (!management) return false;
    (*management)[kOnlineScopeOn.field] = kOnlineScopeOn.value;
    if (!access().storeData(endpoint::management, *management)) {
        printAndLog(red("[X] Leistungsumfang ONLINE ist weiterhin deaktiviert! Bitte aktivieren Sie ihn von Hand."));
        return false;
    }
    onlineScopeLeftOff_ = false;
    printAndLog(green("[√] Leistungsumfang ONLINE wurde wieder aktiviert!"));
    return true;
}

}  // namespace qvx
