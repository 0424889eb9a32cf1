#pragma once
#include <optional>
#include <stdexcept>
#include <string>

#include "util/json.h"

namespace qvx {

// A read that an operation cannot do without: its failure (already reported) ends the step as an
// unexpected failure. A value without the needed fields fails later, at the field access.
inline Json requireData(std::optional<Json> value, const std::string& entity) {
    if (!value) throw std::runtime_error("Endpunkt '" + entity + "' konnte nicht gelesen werden");
    return std::move(*value);
}

}  // namespace qvx
