#pragma once
// The Konnektor: one logged-in session with its web administration, and the operations on it,
// declared by topic in the headers below. A caller that needs only one topic may include that
// topic's header and take its part of the Konnektor.
#include <string>

#include "konnektor/card_terminals.h"
#include "konnektor/client_certificates.h"
#include "konnektor/registration.h"
#include "konnektor/session.h"
#include "konnektor/settings.h"
#include "konnektor/smcb.h"
#include "konnektor/trust_lists.h"

namespace qvx {

class Konnektor final : public KonnektorSession,
                        public SettingsOperations,
                        public TrustListOperations,
                        public CardTerminalOperations,
                        public SmcbOperations,
                        public ClientCertificateOperations,
                        public RegistrationOperations {
public:
    Konnektor(std::string address, std::string user, std::string password, KonnektorOptions options = {})
        : KonnektorSession(std::move(address), std::move(user), std::move(password), options) {}

private:
    KonnektorSession& access() override { return *this; }
    SettingsOperations& settings() override { return *this; }
    SmcbOperations& smcbs() override { return *this; }
};

}  // namespace qvx
