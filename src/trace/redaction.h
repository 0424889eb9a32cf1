#pragma once
// What of an exchange may stand in a record of it: every secret and a patient's data replaced by
// "(verborgen)", the rest as it was.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/json.h"

namespace qvx {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

// Cookie and Set-Cookie keep each cookie's name (and Set-Cookie its attributes) with the value
// hidden; X-TOKEN, Authorization, Proxy-Authorization and a header whose name holds a secret word
// are hidden whole; anywhere else a value after "X-TOKEN=" is hidden.
std::string redactedHeaderValue(std::string_view name, std::string_view value);
HeaderPairs redactedHeaders(const HeaderPairs& headers);

// A URL without the credentials before its host ("user:password@") and with the values of query
// parameters under a secret name hidden.
std::string redactedUrl(std::string_view url);

// An application/x-www-form-urlencoded body with the values of fields under a secret name hidden
// ("j_password").
std::string redactedForm(std::string_view body);

// Free text: the secret values known to the run hidden, and every PEM private key.
std::string redactedText(std::string_view text);

// A body as a record holds it, as the one member that fits it: "body" (UTF-8 text, JSON with its
// secrets and patient data hidden), "upload" (the parts of a multipart form: text fields by value,
// files by name, size, SHA-256 and kind) or "body_base64" (bytes that are no UTF-8). `headers` are
// the ones that came with the body (its Content-Type decides between form, upload and text).
Json describedBody(std::string_view body, const HeaderPairs& headers);

}  // namespace qvx
