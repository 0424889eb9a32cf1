#pragma once
// The lines of a trace, one JSON object each (the format is described in the README's part for
// developers). Every secret and a patient's data are hidden here, before a line exists.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "net/wire_observer.h"
#include "util/json.h"

namespace qvx {

// The format's number, in each start line; a reader that knows an older one refuses a newer.
inline constexpr int kTraceFormat = 1;

std::string serverName(ServerKind server);
std::string failureKindName(WireFailureKind kind);

// "2026-12-17T09:11:12.345Z": the moment in UTC with milliseconds (ISO 8601).
std::string traceTime(std::chrono::system_clock::time_point moment);

// A program start: the program and version, whether colours are on, and the proxies the
// environment names (with any credentials in their URLs hidden).
Json startLine(std::string_view program, std::chrono::system_clock::time_point moment);

// One request on the wire with its answer, or the failure that took its place.
Json exchangeLine(const WireExchange& exchange);

// One question on the console: the text shown since the question before, the prompt and the
// answer given (hidden when it was typed unseen).
Json consoleLine(std::string_view shown, std::string_view prompt, std::string_view answer, bool masked,
                 std::chrono::system_clock::time_point moment);

// The program's end: the text shown after the last question, and its exit status when known.
Json endLine(std::string_view shown, std::optional<int> exitStatus, std::chrono::system_clock::time_point moment);

// The line as written: compact JSON, UTF-8, one line feed at its end.
std::string lineText(const Json& line);

}  // namespace qvx
