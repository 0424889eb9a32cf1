#pragma once
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace qvx {

// The file is no dBASE table we can read: too short, header or records inconsistent, or the
// feature fields missing.
class DbfUnreadable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One record of the practice software's feature table (see README.md, "PELTIS feature table"):
// the character field FEATURE names a feature, the logical field FREI says whether the practice
// has it unlocked.
struct FeatureRow {
    std::string feature;  // without surrounding blanks, lower case
    bool unlocked;
};

// The table's records in file order, deleted ones left out. Throws DbfUnreadable.
std::vector<FeatureRow> readFeatureTable(const std::filesystem::path& path);

}  // namespace qvx
