#include "trace/redaction.h"

#include <algorithm>
#include <cctype>

#include "crypto/sha256.h"
#include "trace/json_redaction.h"
#include "trace/multipart_form.h"
#include "trace/secret_values.h"
#include "util/base64.h"
#include "util/secret_names.h"
#include "util/strings.h"
#include "util/utf8.h"

namespace qvx {
namespace {

constexpr std::string_view kTokenMarker = "X-TOKEN=";

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    const std::string lower = asciiLower(name);
    for (const auto n : names)
        if (lower == asciiLower(n)) return true;
    return false;
}

// A header named like a secret ("X-Auth-Token", "X-Api-Key"): the name as a whole, or one of its
// parts between dashes, is a secret name.
bool isSecretHeader(std::string_view name) {
    if (isSecretName(name)) return true;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = name.find('-', start);
        if (isSecretName(name.substr(start, end - start))) return true;
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

// "a=1; b=2" with every value hidden: each cookie of a Cookie header.
std::string cookiesHidden(std::string_view value) {
    std::string out;
    while (!value.empty()) {
        const std::size_t semi = value.find(';');
        const std::string_view pair = trimmed(value.substr(0, semi));
        value = semi == std::string_view::npos ? std::string_view{} : value.substr(semi + 1);
        if (pair.empty()) continue;
        if (!out.empty()) out += "; ";
        out += std::string(pair.substr(0, pair.find('='))) + "=" + std::string(kHidden);
    }
    return out;
}

// "name=value; Path=/; Secure": the value hidden, the attributes kept.
std::string setCookieHidden(std::string_view value) {
    const std::size_t semi = value.find(';');
    const std::string_view pair = trimmed(value.substr(0, semi));
    std::string out = std::string(pair.substr(0, pair.find('='))) + "=" + std::string(kHidden);
    if (semi != std::string_view::npos) out += std::string(value.substr(semi));
    return redactedHeaderValue("", out);  // an attribute could still carry a token
}

std::string tokensHidden(std::string_view value) {
    std::string out;
    std::size_t at = 0;
    for (std::size_t pos = value.find(kTokenMarker); pos != std::string_view::npos; pos = value.find(kTokenMarker, at)) {
        std::size_t end = pos + kTokenMarker.size();
        while (end < value.size() && (std::isalnum(static_cast<unsigned char>(value[end])) || value[end] == '-')) ++end;
        out.append(value, at, pos + kTokenMarker.size() - at);
        if (end > pos + kTokenMarker.size()) out += kHidden;
        at = end;
    }
    out.append(value, at, std::string_view::npos);
    return out;
}

std::string privateKeysHidden(std::string text) {
    static constexpr std::string_view kBegin = "-----BEGIN ";
    static constexpr std::string_view kKeyEnd = "PRIVATE KEY-----";
    static constexpr std::string_view kEnd = "-----END ";
    std::size_t from = 0;
    for (;;) {
        const std::size_t begin = text.find(kBegin, from);
        if (begin == std::string::npos) return text;
        const std::size_t lineEnd = text.find('\n', begin);
        const std::string_view head(text.data() + begin, (lineEnd == std::string::npos ? text.size() : lineEnd) - begin);
        if (head.find(kKeyEnd) == std::string_view::npos) {
            from = begin + kBegin.size();
            continue;
        }
        const std::size_t endMark = text.find(kEnd, begin + kBegin.size());
        const std::size_t close = endMark == std::string::npos ? std::string::npos : text.find(kKeyEnd, endMark);
        const std::size_t stop = close == std::string::npos ? text.size() : close + kKeyEnd.size();
        text.replace(begin, stop - begin, kHidden);
        from = begin + std::string_view(kHidden).size();
    }
}

std::string formDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string headerOf(const HeaderPairs& headers, std::string_view name) {
    for (const auto& [n, v] : headers)
        if (isOneOf(n, {name})) return v;
    return {};
}

std::string kindOfFile(std::string_view content) {
    if (content.starts_with("-----BEGIN CERTIFICATE-----")) return "pem-certificate";
    const auto first = content.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    if (first != std::string_view::npos && content[first] == '<') return "xml";
    return isValidUtf8(content) ? "text" : "binary";
}

Json describedPart(const FormPart& part) {
    Json out = Json::object();
    out["name"] = part.name;
    if (part.fileName) out["filename"] = *part.fileName;
    if (part.contentType) out["content_type"] = *part.contentType;
    if (part.fileName || !isValidUtf8(part.content)) {
        out["size"] = part.content.size();
        out["sha256"] = sha256Hex(part.content);
        out["form"] = kindOfFile(part.content);
    } else {
        out["value"] = isSecretName(part.name) ? std::string(kHidden) : redactedText(part.content);
    }
    return out;
}

// Only a text that begins as JSON does is read as JSON; everything else is free text.
bool mayBeJson(std::string_view body) {
    const auto first = body.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return false;
    const char c = body[first];
    return c == '{' || c == '[' || c == '"' || c == '-' || (c >= '0' && c <= '9') || c == 't' || c == 'f' || c == 'n';
}

}  // namespace

std::string redactedHeaderValue(std::string_view name, std::string_view value) {
    if (isOneOf(name, {"Cookie"})) return cookiesHidden(value);
    if (isOneOf(name, {"Set-Cookie"})) return setCookieHidden(value);
    if (isOneOf(name, {"X-TOKEN", "Authorization", "Proxy-Authorization"}) || isSecretHeader(name)) return std::string(kHidden);
    return withoutSecretValues(tokensHidden(value));
}

HeaderPairs redactedHeaders(const HeaderPairs& headers) {
    HeaderPairs out;
    out.reserve(headers.size());
    for (const auto& [name, value] : headers) out.emplace_back(name, redactedHeaderValue(name, value));
    return out;
}

std::string redactedUrl(std::string_view url) {
    std::string out(url);
    const std::size_t scheme = out.find("://");
    if (scheme != std::string::npos) {
        const std::size_t hostStart = scheme + 3;
        const std::size_t pathStart = out.find_first_of("/?#", hostStart);
        const std::size_t at = out.rfind('@', pathStart == std::string::npos ? std::string::npos : pathStart);
        if (at != std::string::npos && at >= hostStart) out.replace(hostStart, at - hostStart, kHidden);
    }
    const std::size_t query = out.find('?');
    if (query != std::string::npos) {
        const std::size_t end = std::min(out.find('#', query), out.size());
        const std::string params = redactedForm(std::string_view(out).substr(query + 1, end - query - 1));
        out.replace(query + 1, end - query - 1, params);
    }
    return withoutSecretValues(out);
}

std::string redactedForm(std::string_view body) {
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = body.find('&', start);
        const std::string_view field = body.substr(start, end == std::string_view::npos ? end : end - start);
        const std::size_t eq = field.find('=');
        if (eq != std::string_view::npos && isSecretName(formDecoded(field.substr(0, eq)))) {
            out += std::string(field.substr(0, eq + 1)) + std::string(kHidden);
        } else {
            out += field;
        }
        if (end == std::string_view::npos) break;
        out += '&';
        start = end + 1;
    }
    return withoutSecretValues(out);
}

std::string redactedText(std::string_view text) { return privateKeysHidden(withoutSecretValues(text)); }

Json describedBody(std::string_view body, const HeaderPairs& headers) {
    Json out = Json::object();
    const std::string contentType = headerOf(headers, "Content-Type");
    if (const auto boundary = multipartBoundary(contentType)) {
        if (const auto parts = formParts(body, *boundary)) {
            Json described = Json::array();
            for (const auto& part : *parts) described.push_back(describedPart(part));
            out["upload"] = std::move(described);
            return out;
        }
    }
    if (!isValidUtf8(body)) {
        out["body_base64"] = toBase64(withoutSecretValues(body));
        return out;
    }
    if (mayBeJson(body)) {
        if (auto json = redactedJson(body)) {
            out["body"] = withoutSecretValues(*json);
            return out;
        }
    }
    if (asciiLower(contentType).starts_with("application/x-www-form-urlencoded")) {
        out["body"] = redactedForm(body);
        return out;
    }
    out["body"] = redactedText(body);
    return out;
}

}  // namespace qvx
