/*
 * Locates, reads and rewrites the KIM client module's settings file. readKimConfig rejects
 * unreadable or non-UTF-8 content, and pointKimConfigAt rewrites the text line by line, changing
 * only the Konnektor address entries.
 */
#include "ais/peltis_kim_config.h"

#include <stdexcept>
#include <utility>

#include "platform/files.h"
#include "platform/wide_text.h"
#include "util/strings.h"
#include "util/utf8.h"

namespace qvx {
namespace fs = std::filesystem;

fs::path kimConfigFile(const fs::path& moduleDirectory) { return moduleDirectory / "conf" / "cm-config.properties"; }

std::string readKimConfig(const fs::path& file) {
    std::string content;
    try {
        content = readWholeFile(file);
    } catch (const std::runtime_error&) {
        throw KimConfigUnreadable(file);
    }
    if (!isValidUtf8(content)) throw std::runtime_error("'" + utf8Text(file) + "' ist kein gültiges UTF-8");
    return content;
}

std::string pointKimConfigAt(std::string_view content, std::string_view konnektorIp) {
    const std::string ip(konnektorIp);
    // In a properties file ':' and '\' are escaped: "\:" is a plain colon.
    const std::pair<std::string, std::string> entries[] = {
        {"KONNEKTOR_URI", "https\\://" + ip + "/connector.sds"},
        {"LDAP_URL", "ldaps\\://" + ip + "\\:636"},
        {"NTP_SERVER_ADDRESS", ip},
    };
    std::string out;
    out.reserve(content.size() + 64);
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find_first_of("\r\n", start);
        const std::string_view line = content.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (end == std::string_view::npos) {
            start = content.size();
        } else {
            // CR followed by LF counts as one ending, and a lone CR or LF as one each: for "a" CR
            // LF "b" the end is 1 and the next line starts at 3.
            start = end + (content[end] == '\r' && end + 1 < content.size() && content[end + 1] == '\n' ? 2 : 1);
        }
        bool replaced = false;
        // A plain prefix test on the line as it stands: KONNEKTOR_URI_ALT=... is overwritten as
        // well, while commented or indented keys stay the technician's.
        for (const auto& [key, value] : entries) {
            if (!startsWith(line, key)) continue;
            out += key;
            out += '=';
            out += value;
            replaced = true;
            break;
        }
        if (!replaced) out += line;
        // Also added after a last line that had no ending; empty content yields empty output.
        out += "\r\n";
    }
    return out;
}

}  // namespace qvx
