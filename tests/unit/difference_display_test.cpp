// How the two values of a setting that differs are shown: equal-looking values in their JSON form
// with what cannot be seen escaped, long values cut around their first difference, secrets hidden.
#include <gtest/gtest.h>

#include <string>

#include "konnektor/difference_display.h"
#include "util/json_text.h"

namespace qvx {
namespace {

// reference and now are JSON texts that are parsed before display. nullptr is a missing side,
// shown as "(fehlt)". secret asks for the values to be hidden.
struct Pair {
    const char* what;
    const char* reference;  // JSON; nullptr: missing
    const char* now;
    std::string shownReference;
    std::string shownNow;
    bool secret = false;
};

// The parsed values live in the caller's a and b. A missing side is passed as a null pointer, not
// as a parsed null.
ShownSides shown(const Pair& p, Json& a, Json& b) {
    if (p.reference) a = parseJson(p.reference);
    if (p.now) b = parseJson(p.now);
    return shownSides({p.reference ? &a : nullptr}, {p.now ? &b : nullptr}, p.secret);
}

TEST(DifferenceDisplay, ValuesThatWouldReadAlikeShowInTheirJsonForm) {
    const Pair pairs[] = {
        {"different texts stay as they are", R"("DISABLE")", R"("ENABLE")", "DISABLE", "ENABLE"},
        {"a zero-width space", R"("ENABLE")", "\"ENABLE\u200b\"", R"("ENABLE")", R"("ENABLE\u200b")"},
        {"a no-break space", "\"a b\"", "\"a\u00a0b\"", R"("a b")", R"("a\u00a0b")"},
        {"a trailing blank", R"("ENABLE")", R"("ENABLE ")", R"("ENABLE")", R"("ENABLE\u0020")"},
        {"trailing blanks, a leading one shows", R"(" a")", R"(" a  ")", R"(" a")", R"(" a\u0020\u0020")"},
        {"a byte-order mark and a soft hyphen", "\"\ufeffab\"", "\"a\u00adb\"", R"("\ufeffab")", R"("a\u00adb")"},
        {"a character beyond the basic plane", "\"x\"", "\"x\U000E0020\"", R"("x")", R"("x\udb40\udc20")"},
        {"visible characters stay", R"("Müller")", "\"M\u00fcller\u200b\"", R"("Müller")", R"("Müller\u200b")"},
        {"a number and its text", "300", R"("300")", "300", R"("300")"},
        {"null and the empty text", "null", R"("")", "null", R"("")"},
        {"a truth value against its text", "true", R"("true")", "true", R"("true")"},
        {"a truth value against another text", "true", R"("ENABLE")", "true", R"("ENABLE")"},
        {"a truth value against the text True", "false", R"("False")", "false", R"("False")"},
        {"a truth value against a number", "true", "1", "True", "1"},
        {"maps that read alike", R"({"A":"x"})", R"({"A":"x\u200b"})", R"({"A":"x"})", R"({"A":"x\u200b"})"},
        {"quotes and backslashes escaped", R"("a\"\\b")", R"("a\"\\b\u200b")", R"("a\"\\b")", R"("a\"\\b\u200b")"},
        {"a placeholder keeps its words", R"~("(fehlt)")~", nullptr, R"~("(fehlt)")~", "(fehlt)"},
        {"missing stays a placeholder", nullptr, R"("x")", "(fehlt)", "x"},
        {"secrets stay hidden although they look alike", R"("geheim")", R"("geheim ")", "(verborgen)", "(verborgen)", true},
        {"a secret missing on one side", R"("1234")", nullptr, "(verborgen)", "(fehlt)", true},
        {"secrets below a value", R"({"PIN":"1","A":1})", R"({"PIN":"2","A":2})", R"~({"PIN":"(verborgen)","A":1})~",
         R"~({"PIN":"(verborgen)","A":2})~"},
    };
    for (const auto& p : pairs) {
        Json a, b;
        const ShownSides sides = shown(p, a, b);
        EXPECT_EQ(sides.reference, p.shownReference) << p.what;
        EXPECT_EQ(sides.now, p.shownNow) << p.what;
        // The display must tell any two present, non-secret sides apart. Secrets are excluded
        // because both sides read "(verborgen)".
        if (p.reference && p.now && !p.secret) {
            EXPECT_NE(sides.reference, sides.now) << p.what;
        }
    }
}

std::string repeated(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

struct Cut {
    const char* what;
    std::string reference;
    std::string now;
    std::string shownReference;
    std::string shownNow;
    bool json = false;
};

// A display is at most 80 characters, counting each "…". "X" + 78 + "…" makes 80. A cut keeps up
// to 20 characters before the first difference: "…" + 20 + "X" + 57 + "…" makes 80. With
// 6-character escapes, only 3 whole ones (18) fit in those 20. "\"a" + 12 escapes + "…" makes 75,
// where 13 escapes would make 81.
TEST(DifferenceDisplay, LongValuesAreCutAroundTheirFirstDifference) {
    const std::string a100 = repeated("a", 100);
    const std::string a200 = repeated("a", 200);
    const Cut cuts[] = {
        {"short values whole", "abc", "abd", "abc", "abd"},
        {"exactly 80 whole", repeated("x", 80), repeated("x", 79) + "y", repeated("x", 80), repeated("x", 79) + "y"},
        {"difference at the start", "X" + a100, "Y" + a100, "X" + repeated("a", 78) + "…", "Y" + repeated("a", 78) + "…"},
        {"difference in the middle", a100 + "X" + a100, a100 + "Y" + a100,
         "…" + repeated("a", 20) + "X" + repeated("a", 57) + "…", "…" + repeated("a", 20) + "Y" + repeated("a", 57) + "…"},
        {"difference at the end", a200 + "X", a200 + "Y", "…" + repeated("a", 20) + "X", "…" + repeated("a", 20) + "Y"},
        {"difference beyond 80 characters", repeated("a", 85) + "X" + repeated("b", 30), repeated("a", 85) + "Y",
         "…" + repeated("a", 20) + "X" + repeated("b", 30), "…" + repeated("a", 20) + "Y"},
        {"one side a prefix of the other", a100, repeated("a", 150), "…" + repeated("a", 20), "…" + repeated("a", 70)},
        {"difference within the first 20", repeated("a", 10) + "X" + a100, repeated("a", 10) + "Y",
         repeated("a", 10) + "X" + repeated("a", 68) + "…", repeated("a", 10) + "Y"},
        {"multi-byte characters count as one and are never split", repeated("ü", 100) + "X", repeated("ü", 100) + "Y",
         "…" + repeated("ü", 20) + "X", "…" + repeated("ü", 20) + "Y"},
        {"emoji at the cut", repeated("😀", 90), repeated("😀", 89) + "!", "…" + repeated("😀", 21), "…" + repeated("😀", 20) + "!"},
        {"an escape is never split", "\"" + repeated("\\u00a0", 90) + "\"", "\"" + repeated("\\u00a0", 89) + "x\"",
         "…" + repeated("\\u00a0", 4) + "\"", "…" + repeated("\\u00a0", 3) + "x\"", true},
        {"escapes count their characters", "\"a" + repeated("\\u200b", 20) + "\"", "\"b" + repeated("\\u200b", 20) + "\"",
         "\"a" + repeated("\\u200b", 12) + "…", "\"b" + repeated("\\u200b", 12) + "…", true},
    };
    for (const auto& c : cuts) {
        // Each side gets its own JSON flag, and here both use c.json.
        const ShownSides sides = cutAroundFirstDifference(c.reference, c.json, c.now, c.json);
        EXPECT_EQ(sides.reference, c.shownReference) << c.what;
        EXPECT_EQ(sides.now, c.shownNow) << c.what;
    }
}

}  // namespace
}  // namespace qvx
