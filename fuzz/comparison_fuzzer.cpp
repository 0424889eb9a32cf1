// Comparing a new Konnektor's answers with a snapshot never fails on their shape and shows every
// value cut on a character boundary.
//
// Input: the snapshot's record as JSON, a line holding only "---", the new Konnektor's record.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "konnektor/configuration_comparison.h"
#include "util/json_text.h"
#include "util/utf8.h"

namespace {

using qvx::Json;

constexpr std::size_t kLongestShown = 80;  // "…" included

void checkShown(const std::string& text) {
    QVX_FUZZ_CHECK(qvx::isValidUtf8(text));
    QVX_FUZZ_CHECK(qvx::codePointCount(text) <= kLongestShown);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = qvx::fuzz::asText(data, size);
    const auto separator = input.find("\n---\n");
    if (separator == std::string_view::npos) return 0;
    Json saved;
    Json now;
    try {
        saved = qvx::parseJson(std::string(input.substr(0, separator)));
        now = qvx::parseJson(std::string(input.substr(separator + 5)));
    } catch (const Json::parse_error&) {
        return 0;
    }
    for (const bool reference : {false, true}) {
        const auto result = qvx::compareWithSnapshot(saved, now, {.referenceEnvironment = reference, .unreadNow = {}});
        for (const auto* list : {&result.deviations, &result.expectedChanges})
            for (const auto& d : *list) {
                checkShown(d.reference);
                checkShown(d.now);
            }
    }
    return 0;
}
