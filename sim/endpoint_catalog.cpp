/*
 * Maps each endpoint name to the read family that serves it, using one fixed table. familyOf
 * searches the table linearly, allEndpoints builds the list of names once on first use, in table
 * order, and emptyValueOf uses the family to choose between an empty array and an empty object.
 */
#include "endpoint_catalog.h"

#include <array>

namespace qvx::sim {

namespace {

struct Entry {
    std::string_view endpoint;
    std::string_view family;
};

constexpr std::array kCatalog{
    Entry{"umgebung", "json-retrieve"},
    Entry{"infoservice", "json-retrieve"},
    Entry{"cardservice", "json-retrieve"},
    Entry{"cardterminalservice", "json-retrieve"},
    Entry{"certificateservice", "json-retrieve"},
    Entry{"protocolservice", "json-retrieve"},
    Entry{"lanwanservice", "json-retrieve"},
    Entry{"vpnservice", "json-retrieve"},
    Entry{"registrationservice", "json-retrieve"},
    Entry{"ntpservice", "json-retrieve"},
    Entry{"dnsservice", "json-retrieve"},
    Entry{"management", "json-retrieve"},
    Entry{"clientsysteme", "json-retrieve"},
    Entry{"fmvsdm", "json-retrieve"},
    Entry{"usermanagement", "json-retrieve"},
    Entry{"update", "json-retrieve"},
    Entry{"signservice", "json-retrieve"},
    Entry{"cards", "json-data"},
    Entry{"cardterminals", "json-data"},
    Entry{"infomodell", "json-data"},
    Entry{"clientsystem-certificates", "json-arraydata"},
    Entry{"authentication-certificates", "json-arraydata"},
    Entry{"users", "json-arraydata"},
};

}  // namespace

std::optional<std::string_view> familyOf(std::string_view endpoint) {
    for (const auto& e : kCatalog) {
        // The names are distinct, so the first match is the only match; an unknown name gives
        // nullopt.
        if (e.endpoint == endpoint) return e.family;
    }
    return std::nullopt;
}

const std::vector<std::string_view>& allEndpoints() {
    // The list is built on the first call; a function-local static is initialised only once, even
    // with concurrent callers.
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> v;
        for (const auto& e : kCatalog) v.push_back(e.endpoint);
        return v;
    }();
    return names;
}

nlohmann::ordered_json emptyValueOf(std::string_view endpoint) {
    // nullopt compares unequal to the string, so an unknown endpoint gets an object. For example,
    // "users" gives [] and "cards" gives {}.
    if (familyOf(endpoint) == "json-arraydata") return nlohmann::ordered_json::array();
    return nlohmann::ordered_json::object();
}

}  // namespace qvx::sim
