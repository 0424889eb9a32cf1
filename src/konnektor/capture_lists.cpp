// What the capture reads from a Konnektor, and what the set-up writes back of it.
#include "konnektor/capture_lists.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

#include "konnektor/endpoints.h"
#include "konnektor/terminal_ids.h"

namespace qvx {
namespace {

// The sections read after umgebung and infoservice, in the record's order. Only
// authenticationCertificates sets ignoreError: a refusal from it is stored as {} and is not
// reported, so it never lands in unread.
const EndpointSource kRemainingReads[] = {
    {endpoint::cards, endpoint::jsonData},
    {endpoint::cardservice, endpoint::jsonRetrieve},
    {endpoint::cardterminals, endpoint::jsonData},
    {endpoint::cardterminalservice, endpoint::jsonRetrieve},
    {endpoint::certificateservice, endpoint::jsonRetrieve},
    {endpoint::protocolservice, endpoint::jsonRetrieve},
    {endpoint::lanwanservice, endpoint::jsonRetrieve},
    {endpoint::vpnservice, endpoint::jsonRetrieve},
    {endpoint::registrationservice, endpoint::jsonRetrieve},
    {endpoint::ntpservice, endpoint::jsonRetrieve},
    {endpoint::dnsservice, endpoint::jsonRetrieve},
    {endpoint::management, endpoint::jsonRetrieve},
    {endpoint::clientsysteme, endpoint::jsonRetrieve},
    {endpoint::clientsystemCertificates, endpoint::jsonArraydata},
    {endpoint::authenticationCertificates, endpoint::jsonArraydata, true},
    {endpoint::fmvsdm, endpoint::jsonRetrieve},
    {endpoint::usermanagement, endpoint::jsonRetrieve},
    {endpoint::users, endpoint::jsonArraydata},
    {endpoint::update, endpoint::jsonRetrieve},
    {endpoint::signservice, endpoint::jsonRetrieve},
    {endpoint::infomodell, endpoint::jsonData},
};

// The write-back order. It holds eleven sections; kSectionsOnlyWrittenBack is this list without
// management and infomodell.
const char* const kSectionsWrittenBack[] = {
    endpoint::cardservice,        endpoint::cardterminalservice,
    endpoint::certificateservice, endpoint::protocolservice,
    endpoint::vpnservice,         endpoint::dnsservice,
    endpoint::management,         endpoint::fmvsdm,
    endpoint::usermanagement,     endpoint::update,
    endpoint::infomodell,
};

const char* const kSectionsOnlyWrittenBack[] = {
    endpoint::cardservice,     endpoint::cardterminalservice, endpoint::certificateservice,
    endpoint::protocolservice, endpoint::vpnservice,          endpoint::dnsservice,
    endpoint::fmvsdm,          endpoint::usermanagement,      endpoint::update,
};

}  // namespace

// These two sit outside kRemainingReads, so captureSourceOf throws logic_error for them.
const EndpointSource kUmgebungRead{endpoint::umgebung, endpoint::jsonRetrieve};
const EndpointSource kInfoserviceRead{endpoint::infoservice, endpoint::jsonRetrieve};

// The spans view static arrays, so they stay valid for the whole program.
std::span<const EndpointSource> remainingReads() { return kRemainingReads; }

std::span<const char* const> sectionsWrittenBack() { return kSectionsWrittenBack; }

std::span<const char* const> sectionsOnlyWrittenBack() { return kSectionsOnlyWrittenBack; }

// This is a linear search that compares the text, not the pointer. Any string equal to an entity
// name matches, not only the endpoint constant itself.
const EndpointSource& captureSourceOf(const char* entity) {
    const auto hit = std::find_if(std::begin(kRemainingReads), std::end(kRemainingReads),
                                  [&](const EndpointSource& source) { return std::string_view(source.entity) == entity; });
    if (hit == std::end(kRemainingReads)) throw std::logic_error(std::string("Kein Lesezugriff für '") + entity + "'");
    return *hit;
}

// The value is stored even when the read failed. A failure stores false, and a non-JSON answer
// stores {}. Reading the same section again replaces its stored value.
const Json& CaptureInProgress::read(KonnektorSession& konnektor, const EndpointSource& source) {
    auto result = konnektor.getData(source.entity, source.family, source.ignoreError);
    if (result.failureReported) unread.emplace_back(source.entity);
    return info[source.entity] = std::move(result.value);
}

// Only reported failures are listed, so a section that was never read also counts as read.
bool CaptureInProgress::wasRead(const char* entity) const {
    return std::find(unread.begin(), unread.end(), entity) == unread.end();
}

// umgebung and infoservice go first, as the header requires, then every entry of kRemainingReads.
void CaptureInProgress::readAll(KonnektorSession& konnektor) {
    read(konnektor, kUmgebungRead);
    read(konnektor, kInfoserviceRead);
    for (const auto& source : kRemainingReads) read(konnektor, source);
}

// The infomodell pointer points into capture.info and stays usable only while that entry is not
// replaced. For a section whose read failed, the target stays null or empty.
CharacterCheckTargets characterCheckTargets(const CaptureInProgress& capture) {
    CharacterCheckTargets targets;
    if (capture.wasRead(endpoint::infomodell)) targets.infomodell = &capture.info.at(endpoint::infomodell);
    if (capture.wasRead(endpoint::cardterminals))
        targets.terminalHostnames = terminalHostnames(capture.info.at(endpoint::cardterminals));
    return targets;
}

}  // namespace qvx
