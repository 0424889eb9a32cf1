#pragma once
// Secrets and a patient's data taken out of a JSON text that is kept otherwise byte for byte, so
// that a record of an answer reads, and replays, as the answer did.
#include <optional>
#include <string>
#include <string_view>

#include "util/secret_names.h"  // kHidden: what stands in a record where a secret or a patient's data was

namespace qvx {

// The text with the value of every member under a secret name (isSecretName: a value of any kind,
// everything below it included) and, in the entry of a patient's card (an eGK, or the older KVK,
// by its "TYPE"), the holder's name and the card number each replaced by the JSON string
// "(verborgen)"; every other byte as it was. Nothing when the text is no JSON (a body of another
// kind, or one cut short).
std::optional<std::string> redactedJson(std::string_view text);

}  // namespace qvx
