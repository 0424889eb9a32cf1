#pragma once
#include <optional>

#include "konnektor/session.h"
#include "konnektor/smcb.h"
#include "util/json.h"

namespace qvx {

// Registration of the new Konnektor at the TI, under the old Konnektor's contract.
class RegistrationOperations {
public:
    // Registers with the record's contract and the chosen SMC-B ("register" itself is a reserved
    // word in C++). True when the Konnektor then shows the contract with access granted.
    [[nodiscard]] bool registerAtTI(const KonnektorInfo& info, const std::optional<Iccsn>& smcb);
    // The record's contract registered with access granted, read afresh.
    bool showsRegistration(const KonnektorInfo& info);

protected:
    RegistrationOperations() = default;
    ~RegistrationOperations() = default;
    RegistrationOperations(const RegistrationOperations&) = delete;
    RegistrationOperations& operator=(const RegistrationOperations&) = delete;

private:
    virtual KonnektorSession& access() = 0;
    virtual SmcbOperations& smcbs() = 0;
    // After an accepted "register": whether the Konnektor now shows the contract with access
    // granted (reported when not).
    bool registrationConfirmed(const Json& contract);
    // Before a "register": whether the Konnektor shows the contract with access granted already.
    bool alreadyRegistered(const Json& contract, const Iccsn& chosen);
};

}  // namespace qvx
