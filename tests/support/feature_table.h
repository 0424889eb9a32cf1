#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace qvx::test {

struct FeatureRecord {
    std::string feature;
    char unlocked;  // the logical value as stored: 'T', 'F', 'Y', 'N', '?', ...
    bool deleted = false;
};

// Writes the practice software's feature table (character field FEATURE, logical field FREI)
// with shapelib, a dBASE writer independent of ours.
void writeFeatureTable(const std::filesystem::path& path, const std::vector<FeatureRecord>& records);

}  // namespace qvx::test
