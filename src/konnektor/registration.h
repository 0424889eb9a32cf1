#pragma once
#include <optional>

#include "konnektor/session.h"
#include "konnektor/smcb.h"
#include "util/json.h"

namespace qvx {

// Whether a value of the registration area's MGM_TI_ACCESS_GRANTED says that the TI access is granted.
bool accessGranted(const Json& value);

// How a registration ended, as the Konnektor's registration area, read afresh, shows it.
enum class Registration {
    Registered,     // the contract with access granted
    NotRegistered,  // refused, not sent, or the area shows no access (reported)
    Unconfirmed,    // sent, but the area could not be read afterwards (reported)
};

// Registration of the new Konnektor at the TI, under the old Konnektor's contract.
class RegistrationOperations {
public:
    // Registers with the record's contract and the chosen SMC-B ("register" itself is a reserved
    // word in C++), once: a Konnektor that shows the registration already gets none, and one whose
    // registration area cannot be read first gets none either. An answer that was lost is not
    // taken for anything: the area read afterwards decides, and "register" goes out once more only
    // when it shows no registration.
    [[nodiscard]] Registration registerAtTI(const KonnektorInfo& info, const std::optional<Iccsn>& smcb);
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
    // What the registration area shows of the contract, read afresh: granted, not granted, or
    // unreadable (a failed read, an answer without the fields).
    enum class Shown { Granted, NotGranted, Unreadable };
    Shown registrationShown(const Json& contract, const Json** area = nullptr, EndpointRead* read = nullptr);
    // After a "register" that the Konnektor took, or whose answer was lost: the area read afresh
    // decides (reported when it does not show the access).
    Registration confirmed(const Json& contract);
    // The lines for what the registration area showed, and the registration they mean.
    Registration reported(const Json& contract, Shown shown);
};

}  // namespace qvx
