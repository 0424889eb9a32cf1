/*
 * Parses fault definitions from JSON and keeps them in a table keyed by request. parseFault checks
 * each member on its own, then checks combinations of members. merge parses the whole patch before
 * it takes the lock, so one bad entry leaves the table unchanged. take runs per request: it first
 * uses up skip, then returns a copy of the fault and counts down times, removing the entry when
 * times reaches zero.
 */
#include "faults.h"

#include "encoding.h"

#include <stdexcept>
#include <utility>
#include <vector>

namespace qvx::sim {

Fault parseFault(const std::string& key, const nlohmann::ordered_json& definition) {
    if (!definition.is_object()) throw std::invalid_argument("a fault must be a JSON object");
    Fault f;
    // Each member is checked on its own, and an unknown member name throws.
    for (const auto& [field, value] : definition.items()) {
        if (field == "status") {
            if (!value.is_number_integer() || value.get<int>() < 100 || value.get<int>() > 999) {
                throw std::invalid_argument("fault status must be an integer between 100 and 999");
            }
            f.status = value.get<int>();
        } else if (field == "body") {
            if (!value.is_string()) throw std::invalid_argument("fault body must be a string");
            f.body = value.get<std::string>();
        } else if (field == "body_base64") {
            if (!value.is_string()) throw std::invalid_argument("fault body_base64 must be a string");
            auto bytes = base64Decode(value.get<std::string>());
            if (!bytes) throw std::invalid_argument("fault body_base64 is not base64");
            f.body = std::move(*bytes);
        } else if (field == "content_type") {
            if (!value.is_string()) throw std::invalid_argument("fault content_type must be a string");
            f.contentType = value.get<std::string>();
        } else if (field == "delay_ms") {
            if (!value.is_number_integer() || value.get<long long>() < 0) {
                throw std::invalid_argument("fault delay_ms must be a non-negative integer");
            }
            f.delay = std::chrono::milliseconds(value.get<long long>());
        } else if (field == "headers") {
            // The object form keeps its header order, because ordered_json keeps member order.
            if (value.is_object()) {  // {"Location": "/x"} is as good as [["Location", "/x"]]
                for (const auto& [name, v] : value.items()) {
                    if (!v.is_string()) throw std::invalid_argument("fault header values must be strings");
                    f.headers.emplace_back(name, v.get<std::string>());
                }
                // continue skips the list check below, which applies only to the list form.
                continue;
            }
            if (!value.is_array()) throw std::invalid_argument("fault headers must be a list of [name, value] pairs");
            for (const auto& h : value) {
                if (!h.is_array() || h.size() != 2 || !h[0].is_string() || !h[1].is_string())
                    throw std::invalid_argument("fault headers must be a list of [name, value] pairs");
                f.headers.emplace_back(h[0].get<std::string>(), h[1].get<std::string>());
            }
        } else if (field == "drop") {
            if (!value.is_boolean()) throw std::invalid_argument("fault drop must be true or false");
            f.drop = value.get<bool>();
        } else if (field == "times") {
            if (!value.is_number_integer() || value.get<int>() < 1) {
                throw std::invalid_argument("fault times must be a positive integer");
            }
            f.times = value.get<int>();
        } else if (field == "close") {
            if (!value.is_boolean()) throw std::invalid_argument("fault close must be true or false");
            f.close = value.get<bool>();
        } else if (field == "skip") {
            if (!value.is_number_integer() || value.get<int>() < 0) {
                throw std::invalid_argument("fault skip must be a non-negative integer");
            }
            f.skip = value.get<int>();
        } else if (field == "keep_answer") {
            if (!value.is_boolean()) throw std::invalid_argument("fault keep_answer must be true or false");
            f.keepAnswer = value.get<bool>();
        } else if (field == "unapplied_fields") {
            if (!value.is_array() || value.empty()) {
                throw std::invalid_argument("fault unapplied_fields must be a non-empty list of member names");
            }
            for (const auto& member : value) {
                if (!member.is_string()) throw std::invalid_argument("fault unapplied_fields must be a list of member names");
                f.unappliedFields.push_back(member.get<std::string>());
            }
        } else if (field == "break_after") {
            if (!value.is_number_integer() || value.get<long long>() < 0) {
                throw std::invalid_argument("fault break_after must be a non-negative integer");
            }
            f.breakAfter = static_cast<std::size_t>(value.get<long long>());
        } else if (field == "end_session") {
            if (value == "login_page") {
                // "login_page" sets both flags; true or false sets only endSession.
                f.endSession = f.endSessionWithLoginPage = true;
            } else if (value.is_boolean()) {
                f.endSession = value.get<bool>();
            } else {
                throw std::invalid_argument("fault end_session must be true, false or \"login_page\"");
            }
        } else {
            throw std::invalid_argument("unknown fault field \"" + field + "\"");
        }
    }
    // Setting unapplied_fields forces keepAnswer.
    if (!f.unappliedFields.empty()) {
        // Only a store has members to leave unapplied, and it is still carried out and answered.
        if (!key.starts_with("json-store/")) throw std::invalid_argument("unapplied_fields fits json-store requests only");
        f.keepAnswer = true;
    }
    // What these change happens to a request that is handled as usual.
    if (f.breakAfter || f.endSession) f.keepAnswer = true;
    // Because the check looks at the keys present in the definition, even an explicit value is
    // refused: "drop": false together with keep_answer true throws.
    if (f.keepAnswer) {
        for (const char* field : {"status", "body", "body_base64", "content_type", "headers", "drop", "close"}) {
            if (definition.contains(field)) {
                throw std::invalid_argument(std::string("a fault that keeps the answer cannot change its ") + field);
            }
        }
    }
    // This is checked after the loop, in which the later of the two members would otherwise have
    // overwritten the earlier one.
    if (definition.contains("body") && definition.contains("body_base64")) {
        throw std::invalid_argument("a fault has either body or body_base64, not both");
    }
    // A body without a content_type is served as text/html.
    if (f.contentType.empty() && (definition.contains("body") || definition.contains("body_base64"))) {
        f.contentType = "text/html";
    }
    return f;
}

void FaultTable::merge(const nlohmann::ordered_json& patch) {
    if (!patch.is_object()) throw std::invalid_argument("the fault table patch must be a JSON object");
    // A null value removes that key; all other values are parsed first, so nothing is applied when
    // any entry fails.
    std::vector<std::pair<std::string, std::optional<Fault>>> changes;
    for (const auto& [key, value] : patch.items()) {
        if (value.is_null()) {
            changes.emplace_back(key, std::nullopt);
        } else {
            try {
                changes.emplace_back(key, parseFault(key, value));
            } catch (const std::invalid_argument& e) {
                // The key is put in front of the message, for example "json-store/x: fault times
                // must be a positive integer".
                throw std::invalid_argument(key + ": " + e.what());
            }
        }
    }
    std::lock_guard lock(mutex_);
    for (auto& [key, definition] : changes) {
        if (definition) {
            // An existing fault is replaced whole, including its skip and times counters.
            faults_[key] = std::move(*definition);
        } else {
            faults_.erase(key);
        }
    }
}

std::optional<Fault> FaultTable::take(const std::string& key) {
    std::lock_guard lock(mutex_);
    const auto it = faults_.find(key);
    if (it == faults_.end()) return std::nullopt;
    // For example, with skip 2 and times 1, the first two requests pass untouched, the third gets
    // the fault, and then the entry is removed.
    if (it->second.skip > 0) {
        --it->second.skip;
        return std::nullopt;
    }
    // The copy is taken before times is counted down, so the caller sees the count as it was.
    Fault definition = it->second;
    // Without times, the fault stays until a patch removes it; with times n, it is removed after n
    // takes.
    if (it->second.times && --*it->second.times <= 0) faults_.erase(it);
    return definition;
}

}  // namespace qvx::sim
