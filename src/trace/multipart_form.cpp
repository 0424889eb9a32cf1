/*
 * Parses multipart/form-data. multipartBoundary takes the boundary parameter from a Content-Type
 * value. formParts splits a body at "--boundary" lines into FormParts holding a name, an optional
 * file name, a content type and the raw content. Any break in the expected CRLF framing gives
 * nothing rather than a partial list.
 */
#include "trace/multipart_form.h"

#include "util/strings.h"

namespace qvx {
namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The value of `key` among the "; key=value" parameters of a header value; quotes taken off.
std::optional<std::string> parameter(std::string_view headerValue, std::string_view key) {
    // Scanning starts at the first ';', so the value before it (the media type or "form-data") is
    // never read as a parameter. Items are split at every ';', quoted or not.
    std::size_t pos = headerValue.find(';');
    while (pos != std::string_view::npos) {
        const std::size_t next = headerValue.find(';', pos + 1);
        const std::string_view item =
            trimmed(headerValue.substr(pos + 1, next == std::string_view::npos ? next : next - pos - 1));
        const auto eq = item.find('=');
        // Only the key side is lower-cased, so callers pass keys in lower case; the first match
        // wins.
        if (eq != std::string_view::npos && asciiLower(trimmed(item.substr(0, eq))) == key) {
            std::string_view value = trimmed(item.substr(eq + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
            return std::string(value);
        }
        pos = next;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> multipartBoundary(std::string_view contentType) {
    if (!asciiLower(trimmed(contentType)).starts_with("multipart/form-data")) return std::nullopt;
    return parameter(contentType, "boundary");
}

std::optional<std::vector<FormPart>> formParts(std::string_view body, std::string_view boundary) {
    const std::string delimiter = "--" + std::string(boundary);
    std::vector<FormPart> parts;
    std::size_t at = body.find(delimiter);
    if (at == std::string_view::npos) return std::nullopt;
    for (;;) {
        at += delimiter.size();
        // With boundary "x", "--x\r\n" opens a part and "--x--" ends the body with the parts read
        // so far; text before the first delimiter is skipped.
        if (body.substr(at, 2) == "--") return parts;  // the closing delimiter
        if (body.substr(at, 2) != "\r\n") return std::nullopt;
        at += 2;
        const std::size_t headersEnd = body.find("\r\n\r\n", at);
        if (headersEnd == std::string_view::npos) return std::nullopt;
        FormPart part;
        std::string_view headers = body.substr(at, headersEnd - at);
        while (!headers.empty()) {
            const std::size_t end = headers.find("\r\n");
            const std::string_view line = headers.substr(0, end);
            headers = end == std::string_view::npos ? std::string_view{} : headers.substr(end + 2);
            const auto colon = line.find(':');
            // A header line without a colon is ignored.
            if (colon == std::string_view::npos) continue;
            const std::string name = asciiLower(trimmed(line.substr(0, colon)));
            const std::string_view value = trimmed(line.substr(colon + 1));
            if (name == "content-disposition") {
                // Without a name parameter the name is empty; the file name stays absent unless
                // one is given.
                part.name = parameter(value, "name").value_or("");
                part.fileName = parameter(value, "filename");
            } else if (name == "content-type") {
                part.contentType = std::string(value);
            }
        }
        const std::size_t contentAt = headersEnd + 4;
        // The CRLF before the next delimiter belongs to that delimiter, not to the content.
        const std::size_t next = body.find("\r\n" + delimiter, contentAt);
        if (next == std::string_view::npos) return std::nullopt;
        part.content = std::string(body.substr(contentAt, next - contentAt));
        parts.push_back(std::move(part));
        // Skips that CRLF, so at points at the delimiter, whose length the loop adds next.
        at = next + 2;
    }
}

}  // namespace qvx
