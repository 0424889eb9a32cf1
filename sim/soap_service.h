#pragma once
#include <map>
#include <string>

namespace qvx::sim {

class Frontend;
struct Scenario;

// The Konnektor's SOAP certificate service, as far as ReadCardCertificate for an SMC-B's C.ENC certificate goes:
// POST /service/certificateservice, faults under "soap/certificateservice". The certificates are made at start-up
// for every SMC-B and every card with a "telematik_id" setting; their answers never change while the simulator runs.
class SoapCertificateService {
public:
    // Throws std::runtime_error when a certificate cannot be made.
    explicit SoapCertificateService(const Scenario& scenario);

    void addRoutes(Frontend& frontend) const;

private:
    std::map<std::string, std::string> responses_;  // the whole answer by CARDHANDLE
};

// The text of the first element with this local name, whatever its prefix, XML-unescaped; empty when there is none.
std::string elementText(const std::string& xml, const std::string& localName);

}  // namespace qvx::sim
