/*
 * Reads a JSON-lines trace and keeps its "http" lines as TracedExchange, grouped by server in file
 * order. Lines that are not JSON objects, or "http" lines whose fields have the wrong JSON type,
 * are listed as damaged and skipped. An unreadable file or a newer "start" format stops reading
 * with std::runtime_error. So does invalid body_base64, because that error is not a JSON
 * exception.
 */
#include "trace_book.h"

#include <fstream>
#include <stdexcept>

#include "encoding.h"

namespace qvx::sim {

namespace {

// The newest trace format this replay knows.
constexpr int kKnownFormat = 1;

std::pair<std::string, std::string> originAndTarget(const std::string& url) {
    const auto scheme = url.find("://");
    if (scheme == std::string::npos) return {"", url};
    const auto path = url.find_first_of("/?", scheme + 3);
    if (path == std::string::npos) return {url, "/"};
    std::string target = url.substr(path);
    if (target.front() == '?') target = "/" + target;
    return {url.substr(0, path), target};
}

// A field of the wrong type, or a header pair shorter than two, throws a JSON exception, which
// readTrace counts as damage. "body" wins over "body_base64".
TracedExchange exchangeOf(const nlohmann::ordered_json& line, std::size_t number) {
    TracedExchange ex;
    ex.line = number;
    ex.server = line.value("server", "other");
    ex.newConnection = line.value("connection", "") == "new";
    ex.method = line.value("method", "GET");
    std::tie(ex.origin, ex.target) = originAndTarget(line.value("url", ""));
    ex.request = line.value("request", nlohmann::ordered_json::object());
    if (line.contains("status")) ex.status = line["status"].get<int>();
    if (line.contains("headers"))
        for (const auto& h : line["headers"]) ex.headers.emplace_back(h.at(0).get<std::string>(), h.at(1).get<std::string>());
    if (line.contains("body")) {
        ex.body = line["body"].get<std::string>();
    } else if (line.contains("body_base64")) {
        const auto bytes = base64Decode(line["body_base64"].get<std::string>());
        if (!bytes) throw std::runtime_error("line " + std::to_string(number) + ": body_base64 is not Base64");
        ex.body = *bytes;
    }
    if (line.contains("failure")) {
        ex.failure = line["failure"].value("kind", "other");
        ex.failureReason = line["failure"].value("reason", "");
    }
    return ex;
}

}  // namespace

TraceBook readTrace(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the trace " + file.string());
    TraceBook book;
    std::string text;
    std::size_t number = 0;
    while (std::getline(in, text)) {
        // Counted before empty lines are skipped, so numbers match the file's lines.
        ++number;
        if (text.empty()) continue;
        const auto line = nlohmann::ordered_json::parse(text, nullptr, false);
        if (line.is_discarded() || !line.is_object()) {
            book.damagedLines.push_back(number);
            continue;
        }
        const std::string kind = line.value("kind", "");
        // Only "start" lines are checked; a missing format counts as 0.
        if (kind == "start" && line.value("format", 0) > kKnownFormat)
            throw std::runtime_error("the trace is of format " + std::to_string(line.value("format", 0)) +
                                     ", newer than this simulator knows (" + std::to_string(kKnownFormat) + ")");
        if (kind != "http") continue;
        try {
            TracedExchange ex = exchangeOf(line, number);
            book.byServer[ex.server].push_back(std::move(ex));
        } catch (const nlohmann::ordered_json::exception&) {
            book.damagedLines.push_back(number);
        }
    }
    return book;
}

}  // namespace qvx::sim
