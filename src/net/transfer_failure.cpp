/*
 * Turns a failed transfer into a reason in German for the technician. A proxy's 407 is checked
 * first. Then, unless the transfer timed out, comes whether the connection broke off during or
 * before the answer. Only after that is the library's error code used. Both failureReason
 * overloads share reasonForStatus, so a 407 reads the same whether it came as a refused tunnel or
 * as the answer itself.
 */
#include "net/transfer_failure.h"

#include <curl/curl.h>

namespace qvx {
namespace {

// The status a proxy gives when it wants a login; both a refused tunnel and a plain answer can
// carry it.
constexpr long kProxyAuthenticationRequired = 407;
constexpr const char* kProxyAsksForLogin = "Proxy verlangt Anmeldung (407)";

// Gives an empty string for every status but 407, so a caller can append the result without
// checking it.
std::string reasonForStatus(long status) {
    if (status == kProxyAuthenticationRequired) return std::string(" Grund: ") + kProxyAsksForLogin;
    return "";
}

}  // namespace

std::string transferFailureReason(const TransportError& error) {
    // Checked before the error code, because a refused tunnel comes with whatever code the library
    // chose, and the proxy's status says more.
    if (error.proxyStatus() == kProxyAuthenticationRequired) return kProxyAsksForLogin;
    // A timeout keeps its own wording even when an answer had begun, so "did not answer in time"
    // is never replaced by "broke off".
    if (error.code() != CURLE_OPERATION_TIMEDOUT) {
        if (error.answerBegan()) return "Die Verbindung brach während der Antwort ab";
        if (error.leftUnanswered()) return "Die Verbindung brach ab, bevor eine Antwort kam";
    }
    switch (error.code()) {
        case CURLE_COULDNT_RESOLVE_HOST: return "Der Servername konnte nicht aufgelöst werden (DNS)";
        case CURLE_COULDNT_RESOLVE_PROXY: return "Der Name des Proxys konnte nicht aufgelöst werden";
        case CURLE_COULDNT_CONNECT: return "Keine Verbindung zum Server (Firewall, Proxy oder Server nicht erreichbar)";
        case CURLE_OPERATION_TIMEDOUT: return "Der Server hat nicht rechtzeitig geantwortet";
        case CURLE_PEER_FAILED_VERIFICATION:
            return "Dem Zertifikat des Servers wird nicht vertraut (z. B. eine Firewall, die TLS-Verbindungen prüft)";
        case CURLE_SSL_CONNECT_ERROR: return "Die TLS-Verbindung zum Server kam nicht zustande";
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR: return "Die Verbindung zum Server brach ab";
        // The library's own words are English; the code lets support look it up.
        default: return "Die Übertragung schlug fehl (Fehlercode " + std::to_string(error.code()) + ")";
    }
}

std::string failureReason(const TransportError& error) { return reasonForStatus(error.proxyStatus()); }

std::string failureReason(const HttpResponse& answer) { return reasonForStatus(answer.status); }

}  // namespace qvx
