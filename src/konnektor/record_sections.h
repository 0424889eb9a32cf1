#pragma once
#include <initializer_list>
#include <string>
#include <string_view>

#include "report/QVX_Logging.h"
#include "util/json.h"

namespace qvx {

// The red line for a section that the snapshot lacks, or that a step cannot use.
inline void reportMissingSection(std::string_view name) {
    printAndLog(red("[X] Endpunkt '" + std::string(name) + "' fehlt in der Sicherung und wird nicht übertragen (F204)!"));
}

namespace detail {

// Record is KonnektorInfo, const or not; the section comes back with the same constness.
template <typename Record>
Record* usableSectionIn(Record& info, std::string_view name, std::initializer_list<std::string_view> fields) {
    const auto section = info.find(std::string(name));
    bool usable = section != info.end() && section->is_object() && !section->empty();
    for (const auto field : fields) usable = usable && section->contains(std::string(field));
    if (usable) return &*section;
    reportMissingSection(name);
    return nullptr;
}

}  // namespace detail

// A section of the snapshot that a phase-2 step can use: a map with content, holding every field
// the step needs. What the capture could not read (false, an empty map), what is missing or null,
// and a map without a needed field count as absent: a red line says that the section is not
// transferred, and the caller leaves out everything that depends on it. Sending such a value
// would overwrite the new Konnektor's own settings with nothing.
inline Json* usableSection(KonnektorInfo& info, std::string_view name, std::initializer_list<std::string_view> fields = {}) {
    return detail::usableSectionIn(info, name, fields);
}
inline const Json* usableSection(const KonnektorInfo& info, std::string_view name,
                                 std::initializer_list<std::string_view> fields = {}) {
    return detail::usableSectionIn(info, name, fields);
}

}  // namespace qvx
