/*
 * Builds the administration's small HTML pages on one template, which wraps a title, extra head
 * markup and a body into a complete UTF-8 document marked as German.
 */
#include "pages.h"

namespace qvx::sim {

namespace {

// Title, head and body are inserted as given, as markup.
std::string page(const std::string& title, const std::string& head, const std::string& body) {
    return "<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"UTF-8\">\n<title>" + title + "</title>\n" + head +
           "</head>\n<body>\n" + body + "</body>\n</html>\n";
}

}  // namespace

// The error paragraph appears only after rejected credentials. The form posts j_username and
// j_password to /j_security_check.
std::string loginPage(bool credentialsRejected) {
    const std::string error =
        credentialsRejected ? "<p class=\"error\">Anmeldung fehlgeschlagen: Zugangsdaten nicht korrekt.</p>\n" : "";
    return page("Trelvix Konnektor – Anmeldung", "",
                "<h1>Anmeldung an der Administration</h1>\n" + error +
                    "<form method=\"post\" action=\"/j_security_check\">\n"
                    "<label>Benutzername <input type=\"text\" name=\"j_username\"></label>\n"
                    "<label>Passwort <input type=\"password\" name=\"j_password\"></label>\n"
                    "<button type=\"submit\">Anmelden</button>\n</form>\n");
}

// Redirects at once via meta refresh, and offers the same target as a link.
std::string startRedirectPage() {
    return page("Trelvix Konnektor", "<meta http-equiv=\"refresh\" content=\"0; URL=/administration/start.htm\">\n",
                "<p>Sie werden weitergeleitet zur <a href=\"/administration/start.htm\">Startseite</a>.</p>\n");
}

// A page that carries none of the markers clients look for.
std::string unrelatedPage() {
    return page("Wartungshinweis", "",
                "<h1>Wartungsarbeiten</h1>\n<p>Das Gerät ist vorübergehend nicht verfügbar. "
                "Bitte versuchen Sie es später erneut.</p>\n");
}

// For example, statusPage(404) gives the title and heading "Fehler 404".
std::string statusPage(int status) {
    const std::string code = std::to_string(status);
    return page("Fehler " + code, "", "<h1>Fehler " + code + "</h1>\n");
}

std::string forbiddenPage() {
    return page("Zugriff verweigert", "", "<h1>403 – Zugriff verweigert</h1>\n<p>Bitte melden Sie sich an.</p>\n");
}

}  // namespace qvx::sim
