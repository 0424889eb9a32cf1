#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "http_frontend.h"
#include "trace_book.h"

namespace qvx::sim {

// What a trace holds where a secret was; in a comparison it stands for any value.
inline constexpr std::string_view kHidden = "(verborgen)";

// How a request that came in differs from the one the trace holds, one text per difference (method, path, body);
// empty when it matches. Bodies are compared as the trace holds them: secrets ("(verborgen)") match anything, a
// value that carries a date or time matches another of the same form, a multipart form is compared part by part
// (its boundary aside), an uploaded certificate by its form and every other file by size and SHA-256.
std::vector<std::string> requestDifferences(const TracedExchange& traced, const Exchange& incoming);

// Whether the text matches the pattern, in which "(verborgen)" stands for any run of characters and dates and times
// match their form.
bool matchesTraced(std::string_view pattern, std::string_view text);

// The text with the digits of every date and time (31.12.2026, 23:59:58, 2026-12-31T23:59:58.123Z,
// 31_12_2026_23_59_58) replaced by '#'.
std::string timesAsForms(std::string_view text);

}  // namespace qvx::sim
