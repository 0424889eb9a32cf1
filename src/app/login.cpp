#include <openssl/crypto.h>

#include "app/Quorvex.h"
#include "platform/console.h"
#include "report/QVX_Logging.h"

namespace qvx {

std::unique_ptr<Konnektor> login() {
    printAndLog("");
    std::string address = readLine("Konnektor IP-Adresse: ");
    std::string user = readLine("Konnektor Benutzername: ");
    std::string password = readPassword("Konnektor Passwort: ");
    printAndLog("");
    auto konnektor = std::make_unique<Konnektor>(std::move(address), std::move(user), std::move(password));
    // A moved-from string is valid; a short one kept its characters in its own buffer: wiped here.
    // NOLINTNEXTLINE(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
    OPENSSL_cleanse(password.data(), password.capacity());
    if (!konnektor->connect()) return nullptr;
    return konnektor;
}

}  // namespace qvx
