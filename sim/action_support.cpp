/*
 * Small helpers for the action modules. They parse a request body into a JSON object, read members
 * leniently, find or create the "rows" array of an endpoint, format the UTC clock and build HTML
 * error replies.
 */
#include "action_support.h"

#include "pages.h"

#include <ctime>

namespace qvx::sim {

using json = nlohmann::ordered_json;

std::optional<json> actionBody(const Exchange& ex) {
    // With exceptions off, a malformed body parses to a discarded value instead of throwing, so it
    // becomes nullopt like any non-object body.
    json body = json::parse(ex.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return std::nullopt;
    return body;
}

std::string textOf(const json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool flagOf(const json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

json& rowsOf(json& endpoints, const char* endpoint) {
    json& value = endpoints[endpoint];
    // Any value that is not an object is replaced, including the null that operator[] makes for a
    // missing endpoint. The returned reference therefore always names an array inside an object.
    if (!value.is_object()) value = json::object();
    if (!value.contains("rows") || !value["rows"].is_array()) value["rows"] = json::array();
    return value["rows"];
}

json* findRow(json& rows, const char* key, const std::string& value) {
    if (value.empty()) return nullptr;  // an empty id never names a row, not even one that lacks the member
    for (auto& row : rows) {
        if (row.is_object() && textOf(row, key) == value) return &row;
    }
    return nullptr;
}

std::string utcNow(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[64];
    // strftime returns 0 when the result does not fit in 64 bytes, so an overlong format yields an
    // empty string.
    const std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

Reply errorPage(int status) { return Reply::html(statusPage(status), status); }

}  // namespace qvx::sim
