#pragma once

// The names in a Konnektor's configuration record: the record's sections, the fields inside them
// that more than one file reads, and the management keys the protocol shows. Each is spelled here
// and nowhere else in src/; a field that only one file needs stays in that file. The Konnektor's own layer reaches its web
// administration under the same section names (konnektor/endpoints.h builds on these).
//
// A field's constant is its key in lower camel case, word by word: MGM_ZGDP_CONTRACTID is
// field::mgmZgdpContractid, so a key found in a record or a journal leads here.

namespace qvx::record {

// The Konnektor's configuration areas and lists, under the name each is read by.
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

// What phase 1 adds to the record: the adapter's findings and the function test's results (which
// hold the adapter's own checks under `ais` too).
inline constexpr const char* ais = "ais";
inline constexpr const char* checkResults = "checkResults";

}  // namespace qvx::record

namespace qvx::field {

// The rows of a list answer ("cards", "cardterminals").
inline constexpr const char* rows = "rows";

// A card terminal and a card.
inline constexpr const char* hostname = "HOSTNAME";
inline constexpr const char* ctid = "CTID";
inline constexpr const char* ipAdress = "IP_ADRESS";
inline constexpr const char* type = "TYPE";
inline constexpr const char* iccsn = "ICCSN";
inline constexpr const char* cardholdername = "CARDHOLDERNAME";
inline constexpr const char* certexpirationdate = "CERTEXPIRATIONDATE";
inline constexpr const char* telematikid = "TELEMATIKID";
inline constexpr const char* macAdress = "MAC_ADRESS";
inline constexpr const char* correlation = "CORRELATION";

// "infomodell": the SMC-B entries, the IDs inside them; "users": a user's ID.
inline constexpr const char* smben = "SMBEN";
inline constexpr const char* smb2m = "SMB2M";
inline constexpr const char* id = "ID";
inline constexpr const char* idR = "ID_R";

// "umgebung": the role of the user logged in.
inline constexpr const char* role = "ROLE";

// "infoservice": the trust list's status.
inline constexpr const char* tslSequenznummer = "TSL_SEQUENZNUMMER";

// "lanwanservice".
inline constexpr const char* mgmKonnHostname = "MGM_KONN_HOSTNAME";
inline constexpr const char* anlwLanIpAddress = "ANLW_LAN_IP_ADDRESS";

// "registrationservice".
inline constexpr const char* mgmZgdpContractid = "MGM_ZGDP_CONTRACTID";
inline constexpr const char* mgmZgdpSmcb = "MGM_ZGDP_SMCB";
inline constexpr const char* mgmTiAccessGranted = "MGM_TI_ACCESS_GRANTED";
inline constexpr const char* mgmTiAccessGrantedDatetime = "MGM_TI_ACCESS_GRANTED_DATETIME";
inline constexpr const char* mgmTiAccessGrantedUsedSmcb = "MGM_TI_ACCESS_GRANTED_USED_SMCB";

// "management": the scopes of service.
inline constexpr const char* mgmLuOnline = "MGM_LU_ONLINE";
inline constexpr const char* mgmLuSak = "MGM_LU_SAK";
inline constexpr const char* mgmStandaloneKon = "MGM_STANDALONE_KON";

// "clientsysteme".
inline constexpr const char* anclDvdOpen = "ANCL_DVD_OPEN";
inline constexpr const char* anclTlsMandatory = "ANCL_TLS_MANDATORY";
inline constexpr const char* anclCautMandatory = "ANCL_CAUT_MANDATORY";
inline constexpr const char* anclCautMode = "ANCL_CAUT_MODE";
inline constexpr const char* csId = "CS_ID";

// "signservice".
inline constexpr const char* sakComfortSignature = "SAK_COMFORT_SIGNATURE";
inline constexpr const char* sakComfortSignatureMax = "SAK_COMFORT_SIGNATURE_MAX";
inline constexpr const char* sakComfortSignatureTimer = "SAK_COMFORT_SIGNATURE_TIMER";

}  // namespace qvx::field

namespace qvx::cardType {

// The values of a card's "TYPE" that more than one file tells apart: the practice's institution
// card and the card terminal's security module card.
inline constexpr const char* smcB = "SMC-B";
inline constexpr const char* smcKt = "SMC-KT";

}  // namespace qvx::cardType
