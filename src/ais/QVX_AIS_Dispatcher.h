#pragma once
#include <memory>
#include <string>
#include <vector>

#include "ais/QVX_AIS_Interface.h"
#include "report/adapter_section.h"

namespace qvx {

// One kind of adapter: its display name, its test of the working directory and its creation.
struct AisKind {
    const char* FRIENDLY_NAME;
    bool (*checkEnvironment)();
    std::unique_ptr<AIS_Interface> (*create)();
};

// The adapter kinds in the order in which they are tried; standalone operation comes last.
const std::vector<AisKind>& AIS_CHOICES();

// Picks the first adapter kind whose environment test passes, creates its one instance and
// forwards every call to it unchanged.
class AIS_Dispatcher : public AdapterSection {
public:
    explicit AIS_Dispatcher(const std::vector<AisKind>& choices = AIS_CHOICES());

    std::string getAISname() const { return AIS_Class.FRIENDLY_NAME; }
    // Whether a practice software was found, that is the adapter is not the standalone one.
    bool practiceSoftwareFound() const;
    // Whether configureAIS would fail for want of an administrator's rights: it needs them (a
    // service to stop, a protected folder to write into) and this program was started without.
    bool administratorRightsMissing();

    AisInfo gatherInformation(const std::string& konnektorIp, const KonnektorInfo& info);
    [[nodiscard]] bool configureAIS(const std::string& konnektorIp, KonnektorInfo& info, const AisHandover& handover);
    // True in standalone operation: there is no practice software to configure.
    bool standalone() const;
    Json check();
    std::optional<std::string> getClientCertificateName();
    std::string renderHTML(const AisInfo& aisInfo) override;

private:
    std::vector<AisKind> AIS_choices;
    AisKind AIS_Class;
    std::unique_ptr<AIS_Interface> adapter_;
};

}  // namespace qvx
