#pragma once
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace qvx::sim {

// One request of a trace (a JSON line of kind "http") with what its server answered.
struct TracedExchange {
    std::size_t line = 0;  // in the trace file, from 1
    std::string server;    // "admin", "soap", "download", "routing"
    bool newConnection = false;
    std::string method;
    std::string origin;              // "https://host:port" of the URL
    std::string target;              // path and query
    nlohmann::ordered_json request;  // {"headers", "body" | "body_base64" | "upload"}
    std::optional<int> status;       // none when no answer began
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;                    // the bytes (Base64 undone)
    std::optional<std::string> failure;  // its kind ("unanswered", "broken_off", ...)
    std::string failureReason;
};

// The requests of a trace, by server, in the order they went out; what else the trace holds (program starts, console
// questions) is the replay driver's.
struct TraceBook {
    std::map<std::string, std::vector<TracedExchange>> byServer;
    std::vector<std::size_t> damagedLines;  // lines that are no JSON (a run killed while it wrote leaves one)
};

// Reads the trace. Throws std::runtime_error when the file cannot be read or is of a newer format.
TraceBook readTrace(const std::filesystem::path& file);

}  // namespace qvx::sim
