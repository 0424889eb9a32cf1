/*
 * Builds the German --help text from fixed lines and the shared file-name constants.
 */
#include "app/Quorvex.h"
#include "konnektor/client_certificates.h"
#include "util/snapshot_text.h"

namespace qvx {

// The text only documents settings; nothing here reads the environment, so a new or renamed
// variable must be added to this list by hand. The values in parentheses are plain text and do not
// follow the code that applies them.
std::string helpText() {
    // Starting from a std::string lets kVersion, kSnapshotFile and the certificate file constants
    // be joined with +. Using the constants keeps the listed file names in step with the names
    // used elsewhere. The file column is aligned with literal spaces, so a longer constant shifts
    // its description to the right.
    return std::string("Quorvex ") + kVersion +
           " - Tausch des TI-Konnektors einer Praxis\n"
           "\n"
           "Aufruf: quorvex [--help | --version]\n"
           "\n"
           "Ohne Argumente zeigt Quorvex sein Menü. Teil 1 (Menüpunkt 1) liest den alten Konnektor aus,\n"
           "testet ihn, sichert seine Konfiguration, meldet ihn von der TI ab und erstellt das Protokoll.\n"
           "Teil 2 (Menüpunkt 2) richtet den neuen Konnektor unter derselben IP-Adresse mit dieser\n"
           "Konfiguration ein. Menüpunkt 5 zeigt alle Einzelschritte.\n"
           "\n"
           "Dateien (alle im aktuellen Verzeichnis):\n"
           "  " +
           kSnapshotFile +
           "   gesicherte Konfiguration des alten Konnektors\n"
           "  Quorvex-Protokoll.html    Protokoll zum Ausdrucken\n"
           "  Quorvex_Log.txt           Sitzungsprotokoll (wird nach Teil 1 und beim Beenden gelöscht)\n"
           "  " +
           kClientCertificateFile + ", {Name}.p12, " + kServerCertificateFile +
           "   Zertifikate für das Praxisverwaltungssystem\n"
           "Ältere Sicherungen und Protokolle bleiben mit Datum und Uhrzeit im Namen erhalten.\n"
           "\n"
           "Einstellungen (Umgebungsvariablen):\n"
           "  QUORVEX_ADMIN_PORT          Port der Web-Administration (9443)\n"
           "  QUORVEX_SOAP_PORT           Port des Zertifikatsdienstes (443)\n"
           "  QUORVEX_HOST_TSL, _TSL_REF, _TSL_TESTREF, _CRL, _CRL_TESTREF, _BNETZA\n"
           "                              Server der Vertrauenslisten (\"host\" oder \"host:port\")\n"
           "  QUORVEX_HOST_ROUTING, QUORVEX_HOST_ROUTING_REF\n"
           "                              Ziele des Routing-Tests\n"
           "  CURL_CA_BUNDLE              CA-Datei für die Downloads statt des Systemspeichers\n"
           "  QUORVEX_PAUSE_SCALE         Faktor für die festen Wartezeiten (1)\n"
           "  QUORVEX_OPEN                Programm zum Öffnen des Protokolls; leer oder \"-\": nicht öffnen\n"
           "  ANSI_COLORS_DISABLED        gesetzt: keine Farben\n"
           "  VESTRIONDIR                 Installationsordner von VESTRION (für das Protokoll)\n"
           "  PGHOST, PGPORT              Datenbankserver von PELTIS (lokal, Standardport)\n"
           "\n"
           "Strg+C beendet Quorvex jederzeit.\n";
}

}  // namespace qvx
