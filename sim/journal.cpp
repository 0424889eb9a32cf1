#include "journal.h"

#include <stdexcept>
#include <string>

namespace qvx::sim {

Journal::Journal(const std::filesystem::path& file) {
    file_ = std::fopen(file.c_str(), "ab");
    if (!file_) throw std::runtime_error("cannot open journal " + file.string());
}

Journal::~Journal() {
    if (file_) std::fclose(file_);
}

long long Journal::append(const nlohmann::ordered_json& entry) {
    std::lock_guard lock(mutex_);
    nlohmann::ordered_json line;
    line["seq"] = ++seq_;
    for (const auto& [key, value] : entry.items()) line[key] = value;
    if (!file_) return seq_;
    // Invalid UTF-8 never reaches here (bodies that are not UTF-8 go in as base64), but a replacement
    // character is better than losing the entry if one slips through.
    const std::string text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0) {
        std::fprintf(stderr, "konnektor-sim: writing the journal failed\n");
    }
    return seq_;
}

}  // namespace qvx::sim
