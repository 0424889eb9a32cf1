#pragma once
#include <string>

namespace qvx::sim {

// The HTML the Konnektor's administration answers with. Clients only look for a few markers in them
// ("start.htm", "Zugangsdaten nicht korrekt"), so the pages stay small.
std::string loginPage(bool credentialsRejected);
std::string startRedirectPage();
std::string unrelatedPage();
std::string statusPage(int status);
std::string forbiddenPage();

}  // namespace qvx::sim
