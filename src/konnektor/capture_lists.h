#pragma once
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "konnektor/session.h"
#include "util/json.h"

namespace qvx {

// A section the capture reads, with the family it is read through.
struct EndpointSource {
    const char* entity;
    const char* family;
    bool ignoreError = false;
};

// The capture reads "umgebung" and "infoservice" first, to check the user and the version, then
// the rest in the record's order.
extern const EndpointSource kUmgebungRead;
extern const EndpointSource kInfoserviceRead;
std::span<const EndpointSource> remainingReads();

// The sections the set-up writes back unchanged, in this order.
std::span<const char* const> sectionsWrittenBack();
// Of those, the ones no later step of the set-up writes again (the service scope and the
// information model change later): what shows that the write-back still stands.
std::span<const char* const> sectionsOnlyWrittenBack();
// How the capture reads a section.
const EndpointSource& captureSourceOf(const char* entity);

// A record being read, and the names of the reads that were reported as failed (F011, F012), in
// reading order. A failed read is kept as false; a non-JSON answer is kept as {}, which a genuine
// answer can be too, so only the report tells them apart.
struct CaptureInProgress {
    KonnektorInfo info = Json::object();
    std::vector<std::string> unread;

    // The value read; the reference holds until the next read.
    const Json& read(KonnektorSession& konnektor, const EndpointSource& source);
    bool wasRead(const char* entity) const;
    // Every section, in the capture's order, with no check in between.
    void readAll(KonnektorSession& konnektor);
};

// What the capture checks for characters the new software no longer accepts, each where it was
// read: the information model, and the card terminals' host names.
struct CharacterCheckTargets {
    const Json* infomodell = nullptr;
    std::optional<Json> terminalHostnames;
};
CharacterCheckTargets characterCheckTargets(const CaptureInProgress& capture);

}  // namespace qvx
