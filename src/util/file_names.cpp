/*
 * Checks that an outside name can serve as part of a file name, and makes any name printable by
 * showing its control bytes as \xNN.
 */
#include "util/file_names.h"

#include <cstdio>

#include "util/utf8.h"

namespace qvx {
namespace {

bool isControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    // DEL (0x7F) counts as a control character as well as the bytes below 0x20.
    return byte < 0x20 || byte == 0x7F;
}

}  // namespace

bool usableAsFileName(std::string_view name) {
    if (name.empty() || !isValidUtf8(name)) return false;
    // Any "..", even one inside a name such as "a..b", is refused.
    if (name.find_first_of("/\\:") != std::string_view::npos || name.find("..") != std::string_view::npos) return false;
    for (const char c : name)
        if (isControl(c)) return false;
    return true;
}

std::string printableName(std::string_view name) {
    std::string out;
    for (const char c : decodeUtf8Replacing(name)) {
        if (!isControl(c)) {
            out += c;
            continue;
        }
        char escaped[8];
        // cannot fail or be cut short: four characters and the terminator
        (void)std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
        out += escaped;
    }
    return out;
}

}  // namespace qvx
