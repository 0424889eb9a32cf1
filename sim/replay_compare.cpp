/*
 * Decides whether an incoming request matches a traced one during replay, and otherwise says in
 * one readable line where it differs. requestDifferences checks method and target first and looks
 * at the body only when both agree. The body goes to the first comparator that fits the traced
 * request: upload parts, raw base64 bytes, JSON structure, URL-encoded form fields or plain text.
 * String comparisons end in matchesTraced, which treats kHidden as a wildcard and masks timestamp
 * digits on both sides, so values that change with each run still match.
 */
#include "replay_compare.h"

#include <regex>
#include <stdexcept>

#include "encoding.h"
#include "multipart.h"

namespace qvx::sim {

namespace {

using json = nlohmann::ordered_json;

// Messages quote at most 120 characters of a value, followed by "...".
constexpr std::size_t kShownLength = 120;

std::string shortened(std::string_view text) {
    if (text.size() <= kShownLength) return std::string(text);
    return std::string(text.substr(0, kShownLength)) + "...";
}

// Matches the pieces between the wildcards in order: the first at the start, the last at the end.
bool matchesWithWildcards(std::string_view pattern, std::string_view text) {
    std::vector<std::string_view> pieces;
    for (std::size_t at = 0;;) {
        const auto next = pattern.find(kHidden, at);
        pieces.push_back(pattern.substr(at, next == std::string_view::npos ? next : next - at));
        if (next == std::string_view::npos) break;
        at = next + kHidden.size();
    }
    // With no placeholder, only exact equality matches.
    if (pieces.size() == 1) return pattern == text;
    if (!text.starts_with(pieces.front()) || !text.ends_with(pieces.back())) return false;
    // Keeps the first and last pieces from overlapping: pattern abHbc passes the checks above
    // against text abc but is rejected here.
    if (pieces.front().size() + pieces.back().size() > text.size()) return false;
    std::size_t at = pieces.front().size();
    const std::size_t end = text.size() - pieces.back().size();
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
        const auto found = text.substr(0, end).find(pieces[i], at);
        if (found == std::string_view::npos) return false;
        at = found + pieces[i].size();
    }
    return true;
}

// Traced headers are an array of [name, value] pairs. The name matches case-insensitively and the
// first match wins; an absent header gives an empty string.
std::string headerOf(const json& headers, std::string_view name) {
    if (!headers.is_array()) return {};
    for (const auto& h : headers)
        if (h.is_array() && h.size() == 2 && iequals(h[0].get<std::string>(), name)) return h[1].get<std::string>();
    return {};
}

// The first place where the incoming JSON differs from the traced; empty when none.
std::string jsonDifference(const json& traced, const json& got, const std::string& where) {
    const std::string at = where.empty() ? "the body" : where;
    // A traced value equal to kHidden accepts any incoming value of any type.
    if (traced.is_string() && traced.get<std::string>() == kHidden) return {};
    if (traced.is_string() && got.is_string()) {
        if (matchesTraced(traced.get<std::string>(), got.get<std::string>())) return {};
        return at + ": '" + shortened(got.get<std::string>()) + "' instead of '" + shortened(traced.get<std::string>()) + "'";
    }
    // Types are compared as the JSON library reports them, so 1 and 1.0 differ.
    if (traced.type() != got.type()) return at + ": " + shortened(got.dump()) + " instead of " + shortened(traced.dump());
    // Members are compared in order, so the same members in another order count as a difference.
    if (traced.is_object()) {
        auto t = traced.begin();
        auto g = got.begin();
        for (; t != traced.end() && g != got.end(); ++t, ++g) {
            if (t.key() != g.key()) return where + "." + g.key() + ": member where the trace has " + where + "." + t.key();
            if (auto d = jsonDifference(t.value(), g.value(), where + "." + t.key()); !d.empty()) return d;
        }
        if (t != traced.end()) return where + "." + t.key() + ": missing";
        if (g != got.end()) return where + "." + g.key() + ": not in the trace";
        return {};
    }
    // Elements are compared first, and only then the lengths.
    if (traced.is_array()) {
        for (std::size_t i = 0; i < traced.size() && i < got.size(); ++i)
            if (auto d = jsonDifference(traced[i], got[i], where + "[" + std::to_string(i) + "]"); !d.empty()) return d;
        if (traced.size() != got.size())
            return at + ": " + std::to_string(got.size()) + " entries instead of " + std::to_string(traced.size());
        return {};
    }
    // Numbers, booleans and null are compared by value.
    if (traced != got) return at + ": " + shortened(got.dump()) + " instead of " + shortened(traced.dump());
    return {};
}

// Both forms need the same field count and the same names in the same order. Values go through
// matchesTraced.
std::string formDifference(std::string_view traced, std::string_view got) {
    const auto t = parseForm(traced);
    const auto g = parseForm(got);
    if (t.size() != g.size())
        return "the form has " + std::to_string(g.size()) + " fields instead of " + std::to_string(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i].first != g[i].first) return "form field '" + g[i].first + "' where the trace has '" + t[i].first + "'";
        if (!matchesTraced(t[i].second, g[i].second)) return "form field '" + t[i].first + "' differs";
    }
    return {};
}

// Part count, names and file names must match exactly. The content is then judged by the traced
// value, by its form, or by size and hash.
std::string uploadDifference(const json& traced, const Exchange& incoming) {
    if (!incoming.parts) return "no multipart form where the trace has an upload";
    const auto& parts = *incoming.parts;
    if (parts.size() != traced.size())
        return "the upload has " + std::to_string(parts.size()) + " parts instead of " + std::to_string(traced.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const json& t = traced[i];
        const MultipartPart& p = parts[i];
        const std::string name = t.value("name", "");
        if (p.name != name) return "upload part '" + p.name + "' where the trace has '" + name + "'";
        if (t.contains("filename") != p.filename.has_value() || (p.filename && *p.filename != t["filename"].get<std::string>()))
            return "upload part '" + name + "': file name '" + p.filename.value_or("") + "' instead of '" +
                   t.value("filename", "") + "'";
        if (t.contains("value")) {
            if (!matchesTraced(t["value"].get<std::string>(), p.content)) return "upload part '" + name + "' differs";
            continue;
        }
        // A certificate made in the run is new in every run: only its form is compared.
        if (t.value("form", "") == "pem-certificate") {
            if (!p.content.starts_with("-----BEGIN CERTIFICATE-----")) return "upload part '" + name + "' is no PEM certificate";
            continue;
        }
        // With neither a value nor a form, both the byte count and the SHA-256 hex must equal the
        // traced ones.
        if (t.value("size", std::size_t{0}) != p.content.size() || t.value("sha256", "") != sha256Hex(p.content))
            return "upload part '" + name + "': " + std::to_string(p.content.size()) + " bytes that differ from the traced " +
                   std::to_string(t.value("size", std::size_t{0}));
    }
    return {};
}

// Which comparator runs depends on the traced request alone, in this order: upload, base64 bytes,
// JSON, form, text.
std::string bodyDifference(const TracedExchange& traced, const Exchange& incoming) {
    const json& request = traced.request;
    if (request.contains("upload")) return uploadDifference(request["upload"], incoming);
    if (request.contains("body_base64")) {
        const auto bytes = base64Decode(request["body_base64"].get<std::string>());
        return bytes && *bytes == incoming.body ? std::string() : "the body's bytes differ";
    }
    const std::string body = request.value("body", "");
    // Two empty bodies match.
    if (body.empty() && incoming.body.empty()) return {};
    const auto tracedJson = json::parse(body, nullptr, false);
    // If the traced body is JSON, the incoming one must parse as JSON too.
    if (!tracedJson.is_discarded()) {
        const auto got = json::parse(incoming.body, nullptr, false);
        if (got.is_discarded()) return "the body is no JSON: '" + shortened(incoming.body) + "'";
        return jsonDifference(tracedJson, got, "");
    }
    // 33 is the length of "application/x-www-form-urlencoded", so parameters such as a charset
    // after it do not matter.
    if (iequals(headerOf(request.value("headers", json::array()), "Content-Type").substr(0, 33),
                "application/x-www-form-urlencoded"))
        return formDifference(body, incoming.body);
    if (!matchesTraced(body, incoming.body))
        return "the body: '" + shortened(incoming.body) + "' instead of '" + shortened(body) + "'";
    return {};
}

}  // namespace

// Replaces the digits of ISO timestamps, dotted dates, clock times and underscore stamps with '#'.
// "am 05.03.2024 um 10:15:00" becomes "am ##.##.#### um ##:##:##". Matches are collected before
// rewriting, and since lengths stay the same, their positions stay valid.
std::string timesAsForms(std::string_view text) {
    static const std::regex kTimes(
        R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:?\d{2})?|\d{2}\.\d{2}\.\d{4}|\d{2}:\d{2}:\d{2}|\d{2}_\d{2}_\d{4}_\d{2}_\d{2}_\d{2})");
    std::string out(text);
    std::vector<std::pair<std::size_t, std::size_t>> found;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), kTimes); it != std::sregex_iterator(); ++it)
        found.emplace_back(static_cast<std::size_t>(it->position()), static_cast<std::size_t>(it->length()));
    for (const auto& [at, length] : found)
        for (std::size_t i = at; i < at + length; ++i)
            if (out[i] >= '0' && out[i] <= '9') out[i] = '#';
    return out;
}

// Equal strings match at once. Otherwise both sides are masked, so any time of the same shape
// matches, and then the wildcards are applied.
bool matchesTraced(std::string_view pattern, std::string_view text) {
    if (pattern == text) return true;
    return matchesWithWildcards(timesAsForms(pattern), timesAsForms(text));
}

// Returns at most two entries, method and path, or else a single body entry. An empty result means
// the request matches.
std::vector<std::string> requestDifferences(const TracedExchange& traced, const Exchange& incoming) {
    std::vector<std::string> out;
    if (incoming.method != traced.method) out.push_back("method " + incoming.method + " instead of " + traced.method);
    // The query is appended with '?' so it can be compared with the traced target as a whole.
    const std::string target = incoming.query.empty() ? incoming.path : incoming.path + "?" + incoming.query;
    if (!matchesTraced(traced.target, target)) out.push_back("path " + target + " instead of " + traced.target);
    if (out.empty())
        if (auto d = bodyDifference(traced, incoming); !d.empty()) out.push_back(std::move(d));
    return out;
}

}  // namespace qvx::sim
