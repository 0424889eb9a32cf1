#pragma once

namespace qvx::endpoint {

// Every name under which the program reaches the Konnektor's web administration.
// Configuration areas and lists:
inline constexpr const char* umgebung = "umgebung";
inline constexpr const char* infoservice = "infoservice";
inline constexpr const char* cards = "cards";
inline constexpr const char* cardservice = "cardservice";
inline constexpr const char* cardterminals = "cardterminals";
inline constexpr const char* cardterminalservice = "cardterminalservice";
inline constexpr const char* certificateservice = "certificateservice";
inline constexpr const char* protocolservice = "protocolservice";
inline constexpr const char* lanwanservice = "lanwanservice";
inline constexpr const char* vpnservice = "vpnservice";
inline constexpr const char* registrationservice = "registrationservice";
inline constexpr const char* ntpservice = "ntpservice";
inline constexpr const char* dnsservice = "dnsservice";
inline constexpr const char* management = "management";
inline constexpr const char* clientsysteme = "clientsysteme";
inline constexpr const char* clientsystemCertificates = "clientsystem-certificates";
inline constexpr const char* authenticationCertificates = "authentication-certificates";
inline constexpr const char* fmvsdm = "fmvsdm";
inline constexpr const char* usermanagement = "usermanagement";
inline constexpr const char* users = "users";
inline constexpr const char* update = "update";
inline constexpr const char* signservice = "signservice";
inline constexpr const char* infomodell = "infomodell";

// Actions:
inline constexpr const char* discoverCts = "discover-cts";
inline constexpr const char* addCt = "add-ct";
inline constexpr const char* correlateCt = "correlate-ct";
inline constexpr const char* pairCt = "pair-ct";
inline constexpr const char* pairCtFinishing = "pair-ct-finishing";
inline constexpr const char* setSystemtime = "set-systemtime";
inline constexpr const char* reboot = "reboot";
inline constexpr const char* deregister = "deregister";
inline constexpr const char* registerKonnektor = "register";
inline constexpr const char* getInputCls = "get-input-cls";
inline constexpr const char* getInputWps = "get-input-wps";
inline constexpr const char* statusPin = "status-pin";
inline constexpr const char* changePin = "change-pin";
inline constexpr const char* unblockPin = "unblock-pin";
inline constexpr const char* deleteClientsystemCertificate = "delete-clientsystemcertificate";

// Uploads:
inline constexpr const char* tsl = "tsl";
inline constexpr const char* crl = "crl";
inline constexpr const char* bnetzavl = "bnetzavl";
inline constexpr const char* clientsystemCert = "clientsysteme/cert";

// URL families.
inline constexpr const char* jsonData = "json-data";
inline constexpr const char* jsonRetrieve = "json-retrieve";
inline constexpr const char* jsonArraydata = "json-arraydata";
inline constexpr const char* jsonStore = "json-store";
inline constexpr const char* perform = "perform";
inline constexpr const char* upload = "upload";

}  // namespace qvx::endpoint
