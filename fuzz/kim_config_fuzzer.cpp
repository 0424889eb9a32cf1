// Pointing the KIM module's properties at a Konnektor: line by line, only the address entries
// change, every line ends in CR LF, and doing it twice changes nothing more.
//
// Input: the first line is the Konnektor's address, the rest the properties file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ais/peltis_kim_config.h"
#include "fuzz_check.h"

namespace {

// The lines as the rewrite sees them: ended by CR LF, CR or LF; no empty line after the last end.
std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find_first_of("\r\n");
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + (text.substr(end).starts_with("\r\n") ? 2 : 1));
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = qvx::fuzz::asText(data, size);
    const auto firstEnd = input.find_first_of("\r\n");
    if (firstEnd == std::string_view::npos) return 0;
    const std::string_view address = input.substr(0, firstEnd);
    const std::string_view content = input.substr(firstEnd + 1);

    const std::string out = qvx::pointKimConfigAt(content, address);
    const std::vector<std::string_view> before = linesOf(content);
    QVX_FUZZ_CHECK(out.empty() == before.empty());
    if (!out.empty()) QVX_FUZZ_CHECK(out.ends_with("\r\n"));

    std::vector<std::string_view> after;
    for (std::string_view rest = out; !rest.empty();) {
        const auto end = rest.find("\r\n");
        QVX_FUZZ_CHECK(end != std::string_view::npos);
        after.push_back(rest.substr(0, end));
        rest.remove_prefix(end + 2);
    }
    QVX_FUZZ_CHECK(after.size() == before.size());
    constexpr std::string_view keys[] = {"KONNEKTOR_URI", "LDAP_URL", "NTP_SERVER_ADDRESS"};
    for (std::size_t i = 0; i < before.size(); ++i) {
        QVX_FUZZ_CHECK(before[i].find_first_of("\r\n") == std::string_view::npos);
        if (after[i] == before[i]) continue;
        bool isEntry = false;
        for (const auto key : keys) isEntry = isEntry || (before[i].starts_with(key) && after[i].starts_with(key));
        QVX_FUZZ_CHECK(isEntry);
        QVX_FUZZ_CHECK(after[i].find(address) != std::string_view::npos);
    }
    QVX_FUZZ_CHECK(qvx::pointKimConfigAt(out, address) == out);
    return 0;
}
