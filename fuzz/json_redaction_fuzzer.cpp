// Whatever JSON text the trace is given, what it writes is JSON whenever the text was, holds no member
// under a secret name with a value other than "(verborgen)", and is left as it is when redacted again.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "trace/json_redaction.h"
#include "util/json.h"
#include "util/secret_names.h"

namespace {

bool nothingSecretShows(const qvx::Json& value) {
    if (value.is_object()) {
        for (const auto& [name, member] : value.items()) {
            if (qvx::isSecretName(name) && member != std::string(qvx::kHidden)) return false;
            if (!nothingSecretShows(member)) return false;
        }
    } else if (value.is_array()) {
        for (const auto& item : value)
            if (!nothingSecretShows(item)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(qvx::fuzz::asText(data, size));
    const auto redacted = qvx::redactedJson(text);
    // The library ends its reading at a NUL byte as at the end of the text; a body holds none.
    const bool valid = text.find('\0') == std::string::npos && qvx::Json::accept(text);
    // Never stricter than the library the program reads its answers with.
    if (valid) QVX_FUZZ_CHECK(redacted.has_value());
    if (!redacted) return 0;
    QVX_FUZZ_CHECK(qvx::redactedJson(*redacted) == redacted);
    if (!valid) return 0;
    const qvx::Json value = qvx::Json::parse(*redacted, nullptr, false);
    QVX_FUZZ_CHECK(!value.is_discarded());
    QVX_FUZZ_CHECK(nothingSecretShows(value));
    return 0;
}
