#pragma once
#include "konnektor/session.h"
#include "util/json.h"

namespace qvx {

class RoutingProbe;

// The Konnektor's security requirements, service scope, clock, restart, deregistration, network
// settings and the routing test.
class SettingsOperations {
public:
    // Comfort signature off, TLS and client authentication not mandatory, for the write-back;
    // false when that could not be done (reported).
    [[nodiscard]] bool disableTLS();
    [[nodiscard]] bool makeTLSMandatory();
    // Client systems authenticate by certificate over TLS, and the comfort signature is allowed:
    // the record's client-system and signature areas get these settings and are written, and TLS
    // is made mandatory. True when all of it was taken.
    [[nodiscard]] bool requireClientAuthentication(KonnektorInfo& info);
    // Sets the Konnektor's clock to this PC's; false when it refused (reported, F251).
    [[nodiscard]] bool setTime();
    // False when the Konnektor refused to restart (reported); true when it accepted, or when its
    // answer did not come through, since it may be restarting.
    [[nodiscard]] bool reboot();
    // True when the Konnektor took the deregistration (reported either way, F111).
    [[nodiscard]] bool deregister();
    // The network settings of the record, written after the registration; in the reference
    // environment they are left as they are (said so). False when the store failed (reported).
    [[nodiscard]] bool storeNetworkSettings(const KonnektorInfo& info);
    // The routing test, printed; true when every target answered. It takes the answers of a probe
    // `started` earlier for the environment known now, else asks the targets itself; a probe
    // started for the other environment is given up.
    bool checkRouting(RoutingProbe* started = nullptr);

    // The service scope ONLINE is off while the trust lists load and the card terminals are set up:
    // the trust-list step switches it off, the card-terminal step on again (online_scope.cpp). Both
    // write the record's management area and are true when the Konnektor took the store; a scope
    // that could not be switched on again counts as left off.
    [[nodiscard]] bool switchOnlineScopeOff(KonnektorInfo& info);
    [[nodiscard]] bool switchOnlineScopeOn(KonnektorInfo& info);
    bool onlineScopeLeftOff() const { return onlineScopeLeftOff_; }
    // An earlier run of phase 2 on this Konnektor left ONLINE off.
    void noteOnlineScopeLeftOff() { onlineScopeLeftOff_ = true; }

    // TLS still mandatory, read afresh.
    bool showsTlsMandatory();
    // The settings written back from `record` that no later step writes again, read afresh and
    // compared by the verification's rules; false when one differs or cannot be read.
    bool showsSettingsWrittenBack(const KonnektorInfo& record);

protected:
    SettingsOperations() = default;
    ~SettingsOperations() = default;
    SettingsOperations(const SettingsOperations&) = delete;
    SettingsOperations& operator=(const SettingsOperations&) = delete;

private:
    virtual KonnektorSession& access() = 0;
    bool onlineScopeLeftOff_ = false;
};

}  // namespace qvx
