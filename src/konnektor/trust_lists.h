#pragma once
#include "konnektor/session.h"
#include "konnektor/settings.h"
#include "util/json.h"

namespace qvx {

// How loading the trust lists ended.
struct TrustListSetup {
    bool filesLoaded = false;  // TSL, CRL and BNetzA-VL are in the Konnektor
    bool complete = false;     // and ONLINE was switched off and the clock set, as they should be
};

// Trust-service status list, revocation list and the Federal Network Agency's trust list.
class TrustListOperations {
public:
    // Switches ONLINE off in the record (the card-terminal step switches it on again), sets the
    // clock and loads TSL, CRL and BNetzA-VL into the Konnektor. Every failure has been reported.
    [[nodiscard]] TrustListSetup crlAndTsl(KonnektorInfo& info);

protected:
    TrustListOperations() = default;
    ~TrustListOperations() = default;
    TrustListOperations(const TrustListOperations&) = delete;
    TrustListOperations& operator=(const TrustListOperations&) = delete;

private:
    virtual KonnektorSession& access() = 0;
    virtual SettingsOperations& settings() = 0;
};

}  // namespace qvx
