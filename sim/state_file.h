#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace qvx::sim {

// The simulated Konnektor's state on disk (--state FILE), so that a simulator started again carries on where the
// last one stopped.

// The saved state; nothing when the file does not exist. Throws std::runtime_error when it cannot be read or is not
// a state: a JSON object whose "endpoints", if there, is an object of the Konnektor's endpoints.
std::optional<nlohmann::ordered_json> readStateFile(const std::filesystem::path& file);

// Replaces the file by `text` through a temporary file beside it and a rename, so that whoever reads it, and a
// simulator killed while writing it, finds the old or the new state, never a mix. Throws std::runtime_error.
void writeStateFile(const std::filesystem::path& file, const std::string& text);

}  // namespace qvx::sim
