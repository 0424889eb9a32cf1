/*
 * Loads and saves the simulator's persisted state as a JSON text file. readStateFile returns
 * nothing for a file that does not exist, and otherwise requires a JSON object whose optional
 * "endpoints" member names only endpoints that familyOf recognises. writeStateFile writes the text
 * to a sibling ".tmp" file and renames it over the target, so a failed write leaves the previous
 * file as it was.
 */
#include "state_file.h"

#include "endpoint_catalog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace qvx::sim {

std::optional<nlohmann::ordered_json> readStateFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        // A missing file means a fresh start; a file that exists but cannot be opened is an error.
        if (!std::filesystem::exists(file)) return std::nullopt;
        throw std::runtime_error("cannot open the state file " + file.string());
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Parsing without exceptions lets invalid JSON and a non-object end in the same message.
    auto saved = nlohmann::ordered_json::parse(text, nullptr, false);
    if (saved.is_discarded() || !saved.is_object()) {
        throw std::runtime_error("the state file " + file.string() + " is not a JSON object");
    }
    if (const auto endpoints = saved.find("endpoints"); endpoints != saved.end()) {
        if (!endpoints->is_object()) throw std::runtime_error("the state file " + file.string() + ": endpoints is not an object");
        for (const auto& [name, value] : endpoints->items()) {
            // Any unknown endpoint name rejects the whole file rather than being ignored.
            if (!familyOf(name)) {
                throw std::runtime_error("the state file " + file.string() + ": endpoints." + name +
                                         " is not an endpoint of the Konnektor");
            }
        }
    }
    return saved;
}

void writeStateFile(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::path temporary = file;
    temporary += ".tmp";
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    if (!out) throw std::runtime_error("cannot write " + temporary.string() + ": " + std::strerror(errno));
    // A short write and a failing fclose both remove the partial temporary file, leaving the
    // target untouched.
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    if (std::fclose(out) != 0 || !written) {
        std::remove(temporary.c_str());
        throw std::runtime_error("cannot write " + temporary.string());
    }
    std::error_code error;
    // rename replaces an existing target, so the file holds either the old text or the complete
    // new one.
    std::filesystem::rename(temporary, file, error);
    if (error) throw std::runtime_error("cannot put " + file.string() + " in place: " + error.message());
}

}  // namespace qvx::sim
