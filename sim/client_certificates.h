#pragma once

namespace qvx::sim {

class AdminServer;

// The certificates with which client systems authenticate at the Konnektor: upload/clientsysteme/cert adds one to
// "clientsystem-certificates", perform/delete-clientsystemcertificate removes those of a client system.
void addClientCertificateActions(AdminServer& admin);

}  // namespace qvx::sim
