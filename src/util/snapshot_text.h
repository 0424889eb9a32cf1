#pragma once
#include <stdexcept>
#include <string>

#include "util/json.h"

namespace qvx {

// The snapshot of the old Konnektor, in the working directory.
inline constexpr const char* kSnapshotFile = "old_konnektor_info.json";

// A snapshot file that exists but cannot be read as a record: empty, cut short, no JSON, nested
// too deep or no JSON object. Its message says so in the technician's words.
class DamagedSnapshot : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The record in a snapshot file's text; throws DamagedSnapshot naming the file, the character
// where reading failed and why.
KonnektorInfo parseSnapshotText(const std::string& text, const std::string& fileName);

}  // namespace qvx
