#pragma once
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

namespace qvx::sim {

// One JSON object per line. Each line is on disk before the response leaves, so a test that holds the
// response can rely on finding the entry.
class Journal {
public:
    Journal() = default;  // records nothing
    explicit Journal(const std::filesystem::path& file);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Prepends the sequence number to the entry's members and returns it (1 for the first entry).
    long long append(const nlohmann::ordered_json& entry);

private:
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
    long long seq_ = 0;
};

}  // namespace qvx::sim
