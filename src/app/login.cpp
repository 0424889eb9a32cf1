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
    OPENSSL_cleanse(password.data(), password.capacity());  // what the move may have left behind
    if (!konnektor->connect()) return nullptr;
    return konnektor;
}

}  // namespace qvx
