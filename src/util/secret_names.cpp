#include "util/secret_names.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "util/strings.h"

namespace qvx {
namespace {

constexpr std::array<std::string_view, 10> kSecretWords = {"PASSWORD", "PASSWORT", "PASSWD", "PWD",   "PIN",
                                                           "SECRET",   "KEY",      "PSK",    "TOKEN", "PASSPHRASE"};

bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }

bool isSecretWord(std::string_view part) {
    const std::string upper = asciiUpper(part);
    return std::find(kSecretWords.begin(), kSecretWords.end(), upper) != kSecretWords.end();
}

// True when one run of neighbouring camel-case pieces of `segment` is a secret word.
bool segmentHoldsSecret(std::string_view segment) {
    std::vector<std::size_t> starts = {0};
    for (std::size_t i = 1; i < segment.size(); ++i)
        if (isLower(segment[i - 1]) && isUpper(segment[i])) starts.push_back(i);
    starts.push_back(segment.size());
    for (std::size_t first = 0; first + 1 < starts.size(); ++first)
        for (std::size_t last = first + 1; last < starts.size(); ++last)
            if (isSecretWord(segment.substr(starts[first], starts[last] - starts[first]))) return true;
    return false;
}

}  // namespace

bool isSecretName(std::string_view name) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = name.find('_', start);
        if (segmentHoldsSecret(name.substr(start, end - start))) return true;
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

}  // namespace qvx
