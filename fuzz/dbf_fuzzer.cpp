// The practice software's feature table is read from a file another program wrote: any bytes
// must give rows or DbfUnreadable, never more.
#include <cstddef>
#include <cstdint>

#include "ais/dbf_features.h"
#include "fuzz_check.h"
#include "work_directory.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qvx::fuzz::enterWorkDirectory("qvx_dbf_fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qvx::fuzz::writeFile("features.dbf", qvx::fuzz::asText(data, size));
    std::vector<qvx::FeatureRow> rows;
    try {
        rows = qvx::readFeatureTable("features.dbf");
    } catch (const qvx::DbfUnreadable&) {
        return 0;
    }
    // Each row holds at least its deletion flag.
    QVX_FUZZ_CHECK(rows.size() <= size);
    for (const auto& row : rows) {
        QVX_FUZZ_CHECK(row.feature.size() <= size);
        for (const char c : row.feature) QVX_FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
        if (!row.feature.empty()) {
            for (const char edge : {row.feature.front(), row.feature.back()})
                QVX_FUZZ_CHECK(edge != ' ' && edge != '\t' && edge != '\0');
        }
    }
    return 0;
}
