#pragma once
#include <optional>

#include "util/json.h"

namespace qvx {

// The product type version's major number: the integer before the first "." of the
// "infoservice" field PRODUCTINFORMATION_PRODUCT_TYPE_VERSION. Nothing when the answer, the
// field or the number is missing or malformed.
std::optional<long long> productTypeVersion(const Json& infoservice);

}  // namespace qvx
