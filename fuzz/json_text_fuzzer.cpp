// Any JSON text we accept must come out of both writers as ASCII that reads back as the same value;
// any we refuse gets a place and a reason.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "util/json_text.h"

using qvx::Json;
using qvx::fuzz::isPrintableAscii;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(qvx::fuzz::asText(data, size));
    Json value;
    try {
        value = qvx::parseJson(text);
    } catch (const Json::parse_error& e) {
        // Every refusal can be told to the technician: a place within the text and a reason.
        const qvx::JsonTextFault fault = qvx::describeJsonFault(text, e);
        QVX_FUZZ_CHECK(fault.character <= text.size());
        QVX_FUZZ_CHECK(!fault.reason.empty());
        return 0;
    }

    const std::string compact = qvx::toCompactJson(value);
    QVX_FUZZ_CHECK(isPrintableAscii(compact));
    const Json compactBack = qvx::parseJson(compact);
    QVX_FUZZ_CHECK(compactBack == value);
    QVX_FUZZ_CHECK(qvx::toCompactJson(compactBack) == compact);

    const std::string indented = qvx::toIndentedJson(value);
    // Line ends are the indented form's only characters outside the printable range.
    std::string flattened = indented;
    for (char& c : flattened)
        if (c == '\n') c = ' ';
    QVX_FUZZ_CHECK(isPrintableAscii(flattened));
    QVX_FUZZ_CHECK(qvx::parseJson(indented) == value);

    (void)qvx::displayText(value);
    return 0;
}
