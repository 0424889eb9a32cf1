#include "util/secret_names.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "util/utf8.h"

namespace qvx {
namespace {

// A word for a secret, with the plurals that are more than the word and "S".
struct SecretWord {
    std::string_view word;
    std::array<std::string_view, 3> otherPlurals = {};
};

// The one table of the words for a secret, English and German, as Konnektors and their
// administrators name them.
constexpr std::array<SecretWord, 15> kSecretWords = {{
    {"PASSWORD"},
    {"PASSWD"},
    {"PWD"},
    {"PASS", {"PASSES"}},
    {"PASSPHRASE"},
    {"PASSWORT", {"PASSWÖRTER", "PASSWOERTER", "PASSWORTE"}},
    {"KENNWORT", {"KENNWÖRTER", "KENNWOERTER", "KENNWORTE"}},
    {"SECRET"},
    {"GEHEIMNIS", {"GEHEIMNISSE"}},
    {"PIN"},
    {"PUK"},
    {"PSK"},
    {"KEY"},
    {"TOKEN"},
    {"CREDENTIAL"},
}};

enum class Kind { Separator, Digit, Lower, Upper };

// Letters are those of the Latin, Greek and Cyrillic alphabets; every other character that is no
// digit separates words.
Kind kindOf(char32_t c) {
    if (c >= '0' && c <= '9') return Kind::Digit;
    if (c >= 'a' && c <= 'z') return Kind::Lower;
    if (c >= 'A' && c <= 'Z') return Kind::Upper;
    const bool letter = (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || (c >= 0x370 && c <= 0x4FF);
    if (!letter) return Kind::Separator;
    std::string encoded;
    appendUtf8(encoded, c);
    return utf8Lower(encoded) == encoded ? Kind::Lower : Kind::Upper;
}

struct Character {
    char32_t code;
    Kind kind;
};

// The word in lower case with any digits at its end taken off.
std::string lowerWithoutTrailingDigits(std::string_view word) {
    std::size_t end = word.size();
    while (end > 0 && word[end - 1] >= '0' && word[end - 1] <= '9') --end;
    return utf8Lower(word.substr(0, end));
}

bool isSecretWord(std::string_view word) {
    const std::string candidate = lowerWithoutTrailingDigits(word);
    if (candidate.empty()) return false;
    return std::any_of(kSecretWords.begin(), kSecretWords.end(), [&](const SecretWord& secret) {
        const std::string base = utf8Lower(secret.word);
        if (candidate == base || candidate == base + "s") return true;
        return std::any_of(secret.otherPlurals.begin(), secret.otherPlurals.end(),
                           [&](std::string_view plural) { return !plural.empty() && candidate == utf8Lower(plural); });
    });
}

// Whether a new word begins at `i` of a run of letters and digits.
bool wordStartsAt(const std::vector<Character>& run, std::size_t i) {
    const Kind before = run[i - 1].kind;
    const Kind here = run[i].kind;
    if (here != Kind::Upper) return false;
    if (before == Kind::Lower || before == Kind::Digit) return true;
    if (before != Kind::Upper || i + 1 >= run.size() || run[i + 1].kind != Kind::Lower) return false;
    // "VPNPassword": the last capital of a run begins the word in lower case after it, but a single
    // "s" after capitals is their plural ("PSKs", "PINs").
    const bool loneS = run[i + 1].code == 's' && (i + 2 >= run.size() || run[i + 2].kind != Kind::Lower);
    return !loneS;
}

// True when one word of the run, or several neighbouring ones together, is a word for a secret.
bool runHoldsSecret(const std::vector<Character>& run) {
    std::vector<std::string> words(1);
    for (std::size_t i = 0; i < run.size(); ++i) {
        if (i > 0 && wordStartsAt(run, i)) words.emplace_back();
        appendUtf8(words.back(), run[i].code);
    }
    for (std::size_t first = 0; first < words.size(); ++first) {
        std::string joined;
        for (std::size_t last = first; last < words.size(); ++last) {
            joined += words[last];
            if (isSecretWord(joined)) return true;
        }
    }
    return false;
}

}  // namespace

bool isSecretName(std::string_view name) {
    std::vector<Character> run;
    bool secret = false;
    const auto endRun = [&] {
        if (!run.empty() && runHoldsSecret(run)) secret = true;
        run.clear();
    };
    forEachCodePoint(name, [&](char32_t c) {
        const Kind kind = kindOf(c);
        if (kind == Kind::Separator) endRun();
        else run.push_back({c, kind});
    });
    endRun();
    return secret;
}

bool isSecretPath(std::string_view path) { return isSecretName(path); }

}  // namespace qvx
