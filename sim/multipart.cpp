/*
 * Splits header values into a leading token and `key=value` parameters, and takes
 * multipart/form-data bodies apart into named parts. parseHeaderValue serves both the request's
 * Content-Type, through multipartBoundary, and each part's Content-Disposition inside
 * parseMultipart, with readParamValue reading each value. A single malformed part rejects the
 * whole body, so callers get every part or none.
 */
#include "multipart.h"

#include "encoding.h"

#include <cctype>

namespace qvx::sim {

namespace {

// The cast through unsigned char matters because std::tolower is undefined for negative values,
// which bytes above 0x7F are where char is signed.
std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Reads a token or quoted-string starting at `pos`; advances `pos` past it.
std::string readParamValue(std::string_view s, std::size_t& pos) {
    std::string out;
    // A quoted-string. A backslash takes the next character literally, so the quoted text x\"y
    // reads as x"y.
    if (pos < s.size() && s[pos] == '"') {
        ++pos;
        while (pos < s.size() && s[pos] != '"') {
            if (s[pos] == '\\' && pos + 1 < s.size()) ++pos;
            out += s[pos++];
        }
        // An unterminated quote is not an error: the value simply runs to the end of the input.
        if (pos < s.size()) ++pos;  // closing quote
        return out;
    }
    while (pos < s.size() && s[pos] != ';') out += s[pos++];
    return std::string(trim(out));
}

}  // namespace

// Linear search in header order, so the first of duplicate keys wins. The match is exact, and
// since keys are stored lower-cased, callers must ask in lower case.
std::optional<std::string> HeaderValue::param(std::string_view key) const {
    for (const auto& [k, v] : params) {
        if (k == key) return v;
    }
    return std::nullopt;
}

// Each loop round starts on a ';'. A segment with no '=' before the next ';' is skipped, so in
// `form-data; flag; name="x"` only name=x is kept.
HeaderValue parseHeaderValue(std::string_view raw) {
    HeaderValue hv;
    std::size_t pos = raw.find(';');
    hv.value = std::string(trim(raw.substr(0, pos)));
    while (pos != std::string_view::npos && pos < raw.size()) {
        ++pos;  // the ';'
        while (pos < raw.size() && (raw[pos] == ' ' || raw[pos] == '\t')) ++pos;
        const auto eq = raw.find('=', pos);
        const auto semi = raw.find(';', pos);
        if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
            pos = semi;
            continue;
        }
        std::string key = lower(trim(raw.substr(pos, eq - pos)));
        pos = eq + 1;
        while (pos < raw.size() && (raw[pos] == ' ' || raw[pos] == '\t')) ++pos;
        std::string value = readParamValue(raw, pos);
        hv.params.emplace_back(std::move(key), std::move(value));
        // Anything between a quoted value's closing quote and the next ';' is ignored. npos ends
        // the loop.
        pos = raw.find(';', pos);
    }
    return hv;
}

std::optional<std::string> multipartBoundary(std::string_view contentType) {
    const auto hv = parseHeaderValue(contentType);
    // The media type is compared case-insensitively. An empty boundary, or one longer than 200
    // characters, gives no boundary.
    if (!iequals(hv.value, "multipart/form-data")) return std::nullopt;
    auto boundary = hv.param("boundary");
    if (!boundary || boundary->empty() || boundary->size() > 200) return std::nullopt;
    return boundary;
}

// Parts are separated by CRLF followed by "--boundary". The CRLF belongs to the separator, not to
// the content before it. With boundary b, the body `--b` CRLF `Content-Disposition: form-data;
// name="x"` CRLF CRLF `hi` CRLF `--b--` yields one part named x with content "hi".
std::optional<std::vector<MultipartPart>> parseMultipart(std::string_view body, std::string_view boundary) {
    const std::string delimiter = "--" + std::string(boundary);
    const std::string separator = "\r\n" + delimiter;

    // Anything before the first delimiter is preamble and carries no parts.
    std::size_t pos;
    // A body may open directly with the delimiter. Otherwise any preamble is skipped by finding
    // the first separator.
    if (body.substr(0, delimiter.size()) == delimiter) {
        pos = delimiter.size();
    } else {
        pos = body.find(separator);
        if (pos == std::string_view::npos) return std::nullopt;
        pos += separator.size();
    }

    std::vector<MultipartPart> parts;
    for (;;) {
        // "--" right after a delimiter closes the body. Any epilogue is ignored, and a close with
        // no parts before it gives an empty vector rather than no value.
        if (body.substr(pos, 2) == "--") return parts;  // closing delimiter
        while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t')) ++pos;
        if (body.substr(pos, 2) != "\r\n") return std::nullopt;
        pos += 2;

        // Each part must be followed by another delimiter. A part left open at the end of the body
        // fails the whole parse.
        const auto end = body.find(separator, pos);
        if (end == std::string_view::npos) return std::nullopt;
        const std::string_view raw = body.substr(pos, end - pos);
        pos = end + separator.size();

        std::size_t headerEnd;
        std::string_view headers;
        // A part that starts with CRLF has no headers. It then fails the Content-Disposition check
        // below.
        if (raw.substr(0, 2) == "\r\n") {
            headerEnd = 2;
        } else {
            const auto blank = raw.find("\r\n\r\n");
            if (blank == std::string_view::npos) return std::nullopt;
            headers = raw.substr(0, blank);
            headerEnd = blank + 4;
        }

        MultipartPart part;
        bool disposition = false;
        // Header lines are split on CRLF with no folding. Headers other than the two below are
        // ignored, and a repeated one overwrites the earlier value.
        while (!headers.empty()) {
            const auto eol = headers.find("\r\n");
            const auto line = headers.substr(0, eol);
            headers = eol == std::string_view::npos ? std::string_view{} : headers.substr(eol + 2);
            const auto colon = line.find(':');
            if (colon == std::string_view::npos) return std::nullopt;
            const auto name = trim(line.substr(0, colon));
            const auto value = trim(line.substr(colon + 1));
            if (iequals(name, "Content-Disposition")) {
                const auto hv = parseHeaderValue(value);
                if (!iequals(hv.value, "form-data")) return std::nullopt;
                auto fieldName = hv.param("name");
                if (!fieldName) return std::nullopt;
                part.name = *fieldName;
                part.filename = hv.param("filename");
                disposition = true;
            } else if (iequals(name, "Content-Type")) {
                part.contentType = std::string(value);
            }
        }
        if (!disposition) return std::nullopt;
        // The content is kept byte for byte, from after the blank line up to the separator.
        part.content = std::string(raw.substr(headerEnd));
        parts.push_back(std::move(part));
    }
}

}  // namespace qvx::sim
