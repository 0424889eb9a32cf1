#include <gtest/gtest.h>

#include "platform/clock.h"
#include "util/byte_string.h"
#include "util/json_text.h"
#include "util/strings.h"
#include "util/utf8.h"

namespace qvx {
namespace {

struct JsonCase {
    const char* input;    // JSON text as the Konnektor might send it
    const char* compact;  // the one-line form we write
};

TEST(CompactJson, MatchesTheHandCheckedForms) {
    const JsonCase cases[] = {
        {R"({"a":1,"b":[true,false,null],"c":{}})", R"({"a": 1, "b": [true, false, null], "c": {}})"},
        {R"({"z":1,"a":2})", R"({"z": 1, "a": 2})"},  // member order is kept
        {R"({"name":"Müller"})", R"({"name": "M\u00fcller"})"},
        {R"({"url":"https://x/y"})", R"({"url": "https://x/y"})"},  // the slash stays
        {R"(["\"\\\n\r\t\b\f"])", R"(["\"\\\n\r\t\b\f"])"},
        {R"(["\u0001\u001f\u007f"])", R"(["\u0001\u001f\u007f"])"},
        {R"(["€ß"])", R"(["\u20ac\u00df"])"},
        {R"(["😀"])", R"(["\ud83d\ude00"])"},  // above U+FFFF: a surrogate pair, lower-case hex
        {R"({"n":-12,"f":1.5,"big":12345678901234567890,"e":1e100})",
         R"({"n": -12, "f": 1.5, "big": 12345678901234567890, "e": 1e+100})"},
        {"[]", "[]"},
        {R"({"x":[[],[{}]]})", R"({"x": [[], [{}]]})"},
    };
    for (const auto& c : cases) EXPECT_EQ(toCompactJson(parseJson(c.input)), c.compact) << c.input;
}

TEST(IndentedJson, FourBlanksPerLevelAsciiOnly) {
    const auto model = parseJson(R"({"A":[1,{"B":"ü"}],"E":[],"O":{}})");
    EXPECT_EQ(toIndentedJson(model),
              "{\n"
              "    \"A\": [\n"
              "        1,\n"
              "        {\n"
              "            \"B\": \"\\u00fc\"\n"
              "        }\n"
              "    ],\n"
              "    \"E\": [],\n"
              "    \"O\": {}\n"
              "}");
    EXPECT_EQ(toIndentedJson(parseJson("{}")), "{}");
    EXPECT_EQ(toIndentedJson(parseJson("\"x\"")), "\"x\"");
}

TEST(ByteString, EscapesLikeTheRawBodyLine) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "b''"},
        {"<html>OK</html>", "b'<html>OK</html>'"},
        {"a\tb\nc\rd\\e", "b'a\\tb\\nc\\rd\\\\e'"},
        {"it's", "b\"it's\""},              // single quote, no double quote: double delimiters
        {"it's \"x\"", "b'it\\'s \"x\"'"},  // both: single delimiters, \' inside
        {"say \"hi\"", "b'say \"hi\"'"},
        {std::string("\xc3\xbc\x00\x7f\x1b", 5), "b'\\xc3\\xbc\\x00\\x7f\\x1b'"},
    };
    for (const auto& [bytes, expected] : cases) EXPECT_EQ(toByteStringLiteral(bytes), expected);
}

TEST(Utf8, ValidatesAndReplaces) {
    EXPECT_TRUE(isValidUtf8("Grüße \xEF\xBF\xBD 😀"));
    EXPECT_FALSE(isValidUtf8("\xC3"));
    EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));  // an encoded surrogate
    EXPECT_FALSE(isValidUtf8("\xC0\xAF"));      // overlong
    EXPECT_EQ(decodeUtf8Replacing("a\xFF"
                                  "b\xE2\x82"),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
}

// The letters of names in European languages, each alphabet's block of capitals at both ends.
TEST(Utf8, LowerCaseOfEuropeanLetters) {
    const std::pair<std::string, std::string> cases[] = {
        {"PVS-Empfang 42", "pvs-empfang 42"},
        {"ÀÖØÞ", "àöøþ"},
        {"×", "×"},              // the multiplication sign among the Latin-1 capitals
        {"ĀāĮĲĶŊŶ", "āāįĳķŋŷ"},  // capital at even code points
        {"ĹŁŇŹŽž", "ĺłňźžž"},    // capital at odd code points
        {"ÄRZTEHAUS-ŁÓDŹ", "ärztehaus-łódź"},
        {"Ÿẞß", "ÿßß"},
        {"ΑΩ΢", "αω΢"},  // no capital final sigma
        {"АЯЀЏ", "аяѐџ"},
        {"ärzte 😀", "ärzte 😀"},
        {"a\xFF", "a\xEF\xBF\xBD"},  // not UTF-8: replaced
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(utf8Lower(text), expected) << text;
}

TEST(Rounding, TiesGoToTheEvenNeighbour) {
    const std::pair<double, long long> cases[] = {{0.5, 0},    {1.5, 2},    {2.5, 2}, {3.5, 4},
                                                  {2.4999, 2}, {2.5001, 3}, {0.0, 0}, {7.0, 7}};
    for (const auto& [value, expected] : cases) EXPECT_EQ(roundHalfEven(value), expected) << value;
}

// "(j/n)?" takes Enter as yes, "(j/N)?" as no; otherwise the first character decides.
TEST(Answers, EmptyIsYesOnlyWhereTheQuestionSaysSo) {
    struct Case {
        const char* answer;
        bool yes;
        bool explicitYes;
    };
    const Case cases[] = {{"", true, false},    {"j", true, true},   {"Ja", true, true},    {"y", true, true},
                          {"Y", true, true},    {"J", true, true},   {"n", false, false},   {"N", false, false},
                          {" j", false, false}, {"x", false, false}, {"nein", false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(isYes(c.answer), c.yes) << "'" << c.answer << "'";
        EXPECT_EQ(isExplicitYes(c.answer), c.explicitYes) << "'" << c.answer << "'";
    }
}

}  // namespace
}  // namespace qvx
