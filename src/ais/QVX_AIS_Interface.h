#pragma once
#include <optional>
#include <stdexcept>
#include <string>

#include "ais/certificate_handover.h"
#include "util/json.h"

namespace qvx {

using AisInfo = Json;

class NotImplementedByAdapter : public std::logic_error {
public:
    NotImplementedByAdapter() : std::logic_error("Diese Methode muss von der AIS Klasse implementiert werden!") {}
};

// What the workflow and the protocol need from the practice software. Each adapter kind also
// offers a static `checkEnvironment()` and a `FRIENDLY_NAME`, listed in AIS_CHOICES.
class AIS_Interface {
public:
    static constexpr const char* FRIENDLY_NAME = "INTERFACE";
    static bool checkEnvironment() { throw NotImplementedByAdapter(); }

    virtual ~AIS_Interface() = default;

    // What phase 1 records under "ais" for the old Konnektor at `konnektorIp`.
    virtual AisInfo gatherInformation(const std::string& konnektorIp, const KonnektorInfo& info) {
        (void)konnektorIp;
        (void)info;
        throw NotImplementedByAdapter();
    }
    // Points the practice software at the new Konnektor; `certificate` is the client certificate
    // bundle made in this run, if any.
    virtual void configureAIS(const std::string& konnektorIp, KonnektorInfo& info,
                              const std::optional<CertificateHandover>& certificate) {
        (void)konnektorIp;
        (void)info;
        (void)certificate;
        throw NotImplementedByAdapter();
    }
    // Ordered map from check label to result text.
    virtual Json check() { throw NotImplementedByAdapter(); }
    // The client-system ID for the certificate, or nothing when the adapter needs none.
    virtual std::optional<std::string> getClientCertificateName() { throw NotImplementedByAdapter(); }
    // One self-contained <div class='bigcard'> for the protocol.
    virtual std::string renderHTML(const AisInfo& aisInfo) {
        (void)aisInfo;
        throw NotImplementedByAdapter();
    }
    // Whether configureAIS would fail for want of an administrator's rights: it needs them (a
    // service to stop and start, a protected folder to write into) and the program was started
    // without (platform/administrator_rights.h). An adapter that needs no such rights never lacks
    // them.
    virtual bool administratorRightsMissing() { return false; }
};

}  // namespace qvx
