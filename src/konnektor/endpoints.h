/*
 * Gathers, as inline constexpr strings in qvx::endpoint, the names by which the program reaches
 * the Konnektor's web administration: configuration areas and lists, actions, uploads and URL
 * families. The areas and lists are no texts of their own but the record's names, so a section is
 * reached on the Konnektor under the same name that keys it in a KonnektorInfo. The online-scope
 * switches, for one, find endpoint::management in the record and store it back under that one
 * constant.
 */
#pragma once
#include "util/record_names.h"

namespace qvx::endpoint {

// Every name under which the program reaches the Konnektor's web administration.
// Configuration areas and lists, under their names in the record:
inline constexpr const char* umgebung = record::umgebung;
// Each of these takes its text from record_names.h, as umgebung above does: renaming an area there
// renames it in the record and on the Konnektor at once.
inline constexpr const char* infoservice = record::infoservice;
inline constexpr const char* cards = record::cards;
inline constexpr const char* cardservice = record::cardservice;
inline constexpr const char* cardterminals = record::cardterminals;
inline constexpr const char* cardterminalservice = record::cardterminalservice;
inline constexpr const char* certificateservice = record::certificateservice;
inline constexpr const char* protocolservice = record::protocolservice;
inline constexpr const char* lanwanservice = record::lanwanservice;
inline constexpr const char* vpnservice = record::vpnservice;
inline constexpr const char* registrationservice = record::registrationservice;
inline constexpr const char* ntpservice = record::ntpservice;
inline constexpr const char* dnsservice = record::dnsservice;
inline constexpr const char* management = record::management;
inline constexpr const char* clientsysteme = record::clientsysteme;
inline constexpr const char* clientsystemCertificates = record::clientsystemCertificates;
inline constexpr const char* authenticationCertificates = record::authenticationCertificates;
inline constexpr const char* fmvsdm = record::fmvsdm;
inline constexpr const char* usermanagement = record::usermanagement;
inline constexpr const char* users = record::users;
inline constexpr const char* update = record::update;
inline constexpr const char* signservice = record::signservice;
inline constexpr const char* infomodell = record::infomodell;

// Actions:
inline constexpr const char* discoverCts = "discover-cts";
inline constexpr const char* addCt = "add-ct";
inline constexpr const char* correlateCt = "correlate-ct";
inline constexpr const char* pairCt = "pair-ct";
inline constexpr const char* pairCtFinishing = "pair-ct-finishing";
inline constexpr const char* setSystemtime = "set-systemtime";
inline constexpr const char* reboot = "reboot";
inline constexpr const char* deregister = "deregister";
// Named registerKonnektor because register is a C++ keyword and cannot serve as a name.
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
// A literal path, not built from record::clientsysteme: renaming that area leaves this upload's
// name as it is.
inline constexpr const char* clientsystemCert = "clientsysteme/cert";

// URL families.
inline constexpr const char* jsonData = "json-data";
inline constexpr const char* jsonRetrieve = "json-retrieve";
inline constexpr const char* jsonArraydata = "json-arraydata";
inline constexpr const char* jsonStore = "json-store";
inline constexpr const char* perform = "perform";
inline constexpr const char* upload = "upload";

}  // namespace qvx::endpoint
