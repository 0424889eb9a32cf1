#include "feature_table.h"

#include <shapefil.h>

#include <memory>
#include <stdexcept>

namespace qvx::test {
namespace fs = std::filesystem;

void writeFeatureTable(const fs::path& path, const std::vector<FeatureRecord>& records) {
    // shapelib always names its file "<stem>.dbf"; it is renamed to the name asked for after.
    const fs::path written = path.parent_path() / (path.stem().string() + ".dbf");
    {
        const std::unique_ptr<DBFInfo, void (*)(DBFHandle)> dbf(DBFCreate(written.c_str()), DBFClose);
        if (!dbf) throw std::runtime_error("DBFCreate " + written.string());
        const int feature = DBFAddField(dbf.get(), "FEATURE", FTString, 20, 0);
        const int unlocked = DBFAddField(dbf.get(), "FREI", FTLogical, 1, 0);
        if (feature < 0 || unlocked < 0) throw std::runtime_error("DBFAddField");
        for (std::size_t i = 0; i < records.size(); ++i) {
            const int r = static_cast<int>(i);
            // written as it stands: shapelib's logical writer would take only 'T' and 'F'; the
            // direct writer measures the value with strlen, so it needs its terminator
            char value[2] = {records[i].unlocked, '\0'};
            if (!DBFWriteStringAttribute(dbf.get(), r, feature, records[i].feature.c_str()) ||
                !DBFWriteAttributeDirectly(dbf.get(), r, unlocked, value) ||
                (records[i].deleted && !DBFMarkRecordDeleted(dbf.get(), r, 1)))
                throw std::runtime_error("DBF write");
        }
    }
    if (written != path) fs::rename(written, path);
}

}  // namespace qvx::test
