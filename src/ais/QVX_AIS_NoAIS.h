#pragma once
#include "ais/QVX_AIS_Interface.h"

namespace qvx {

// Standalone operation: no practice software to read or to reconfigure.
class NoAIS : public AIS_Interface {
public:
    // Hides the interface's name on purpose: the dispatcher reads each kind's own, statically.
    // cppcheck-suppress duplInheritedMember
    static constexpr const char* FRIENDLY_NAME = "Einzelbetrieb";
    static bool checkEnvironment() { return true; }

    AisInfo gatherInformation(const std::string& konnektorIp, const KonnektorInfo& info) override;
    [[nodiscard]] bool configureAIS(const std::string& konnektorIp, KonnektorInfo& info, const AisHandover& handover) override;
    Json check() override;
    std::optional<std::string> getClientCertificateName() override;
    std::string renderHTML(const AisInfo& aisInfo) override;
};

}  // namespace qvx
