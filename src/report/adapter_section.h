#pragma once
#include <string>

#include "util/json.h"

namespace qvx {

// What the protocol needs from the practice software's adapter: its own part of the page, built
// from the record's "ais" section. The adapter layer implements it, so the protocol does not
// depend on the adapters.
class AdapterSection {
public:
    virtual ~AdapterSection() = default;
    virtual std::string renderHTML(const Json& aisInfo) = 0;
};

}  // namespace qvx
