#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "ais/QVX_AIS_Interface.h"

namespace qvx {

class PeltisDatabase;

// The practice software PELTIS: a PostgreSQL database with the KIM addresses and client modules,
// a dBASE feature table, the certificate folder egk_config/Zertifikate and the KIM client
// module's settings. Quorvex runs in its main directory.
class PELTIS : public AIS_Interface {
public:
    // Hides the interface's name on purpose: the dispatcher reads each kind's own, statically.
    // cppcheck-suppress duplInheritedMember
    static constexpr const char* FRIENDLY_NAME = "TAVU PELTIS";
    static bool checkEnvironment();

    // Throws std::runtime_error outside the PELTIS main directory. Without a database the adapter
    // still works; the KIM steps then report that they cannot reach it.
    PELTIS();
    ~PELTIS() override;

    AisInfo gatherInformation(const std::string& konnektorIp, const KonnektorInfo& info) override;
    [[nodiscard]] bool configureAIS(const std::string& konnektorIp, KonnektorInfo& info, const AisHandover& handover) override;
    Json check() override;
    std::optional<std::string> getClientCertificateName() override;
    std::string renderHTML(const AisInfo& aisInfo) override;
    // Asks for the rights to stop and start the KIM service and to write into the certificate
    // folder and the KIM client module's backup folder.
    bool administratorRightsMissing() override;

    // The directory of the KIM client module whose settings mention `address`, or nothing.
    // Throws when the database or a settings file cannot be read.
    std::optional<std::string> getKimCMpath(const std::string& address);
    // The KIM addresses served by that client module, typed as the database holds them.
    Json getKimInfo(const std::string& address);
    // Which of epa, erezept, eau, nfdm the practice has unlocked, in that order.
    Json getFeatures();

    const std::filesystem::path PELTISPATH;

private:
    PeltisDatabase& database();
    // The first installed service whose name carries the KIM client module's mark. Throws when
    // the services cannot be listed.
    std::optional<std::string> kimService() const;
    // Each step reports its own failures in red, naming the file, and never throws for a file the
    // system refuses to move, write or delete: the steps after it and the KIM service's start
    // still run.
    // Each is true when it did its part.
    bool installServerCertificate(const std::string& file);
    bool removeTemporaryPem();
    bool installClientCertificate(const std::string& konnektorIp, const std::optional<CertificateHandover>& certificate);
    bool pointKimClientModuleAt(const std::string& konnektorIp, const KonnektorInfo& info);
    // Moves a new certificate file from the working directory into egk_config/Zertifikate, the
    // one there kept as "old_<name>"; false, with the earlier files as they were, when it fails.
    // The system's refusal of the new file's own move goes to `moveRefusal`, for the caller's line.
    bool installCertificate(const std::filesystem::path& file, std::error_code& moveRefusal);
    bool rewriteKimConfig(const std::filesystem::path& file, const std::string& konnektorIp);
    std::string shown(const std::filesystem::path& path) const;

    std::unique_ptr<PeltisDatabase> db_;
};

}  // namespace qvx
