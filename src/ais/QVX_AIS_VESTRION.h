#pragma once
#include "ais/QVX_AIS_Interface.h"
#include "util/record_names.h"
#include "util/snapshot_text.h"

namespace qvx {

// The practice software VESTRION, driven through its command-line tool "tessel.exe" in the
// working directory: it hands out its Konnektor settings as a JSON file and takes the new
// Konnektor with the client certificate bundle made in this run.
class VESTRION : public AIS_Interface {
public:
    // Hides the interface's name on purpose: the dispatcher reads each kind's own, statically.
    // cppcheck-suppress duplInheritedMember
    static constexpr const char* FRIENDLY_NAME = "VESTRION";
    static constexpr const char* tool = "tessel.exe";
    static constexpr const char* aisinfostructName = "EGK";
    static constexpr const char* aisStructName = record::ais;
    static constexpr const char* aisClientID = "clientid";
    static constexpr const char* bkpDateiName = kSnapshotFile;

    static bool checkEnvironment();

    // Throws when the tool is missing.
    VESTRION();

    AisInfo gatherInformation(const std::string& konnektorIp, const KonnektorInfo& info) override;
    [[nodiscard]] bool configureAIS(const std::string& konnektorIp, KonnektorInfo& info, const AisHandover& handover) override;
    Json check() override;
    std::optional<std::string> getClientCertificateName() override;
    std::string renderHTML(const AisInfo& aisInfo) override;

    // Where the practice software is installed (VESTRIONDIR at creation; empty when unset).
    const std::string install_path;

private:
    // Found once in the snapshot and kept: the certificate and the configuration must use the
    // same name. Empty until found.
    std::string clientID;
};

}  // namespace qvx
