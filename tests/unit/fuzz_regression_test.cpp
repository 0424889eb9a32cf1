// Inputs the fuzz targets under fuzz/ found mishandled, kept as cases of their own.
#include <gtest/gtest.h>

#include <string>

#include "util/json_text.h"

namespace qvx {
namespace {

std::string nestedArrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string nestedObjects(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "{\"a\": ";
    text += "1";
    return text + std::string(depth, '}');
}

TEST(ParseJson, RefusesNestingTooDeepToWalk) {
    // Our writers recurse per level; this depth used to overflow the stack in toCompactJson.
    EXPECT_THROW(parseJson(nestedArrays(100000)), Json::parse_error);
    EXPECT_THROW(parseJson(nestedObjects(100000)), Json::parse_error);
    EXPECT_THROW(parseJson(nestedArrays(kMaxJsonDepth + 1)), Json::parse_error);
    EXPECT_THROW(parseJson("{\"x\": " + nestedObjects(kMaxJsonDepth) + "}"), Json::parse_error);
}

TEST(ParseJson, AcceptsNestingUpToTheLimit) {
    for (const std::string& text : {nestedArrays(kMaxJsonDepth), nestedObjects(kMaxJsonDepth)}) {
        const Json value = parseJson(text);
        EXPECT_EQ(parseJson(toCompactJson(value)), value);
        EXPECT_EQ(parseJson(toIndentedJson(value)), value);
    }
    // Long but shallow lists are no nesting.
    std::string wide = "[";
    for (int i = 0; i < 10 * kMaxJsonDepth; ++i) wide += "[], ";
    wide += "{}]";
    EXPECT_EQ(parseJson(wide).size(), static_cast<std::size_t>(10 * kMaxJsonDepth + 1));
}

TEST(ParseJson, NumberBeyondDoubleIsAParseError) {
    // It used to escape as out_of_range past callers that catch parse_error for bad answers.
    for (const char* text : {"1e400", "-1e400", R"({"n": [1, 2e99999]})"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(parseJson(text), Json::parse_error);
    }
    EXPECT_EQ(toCompactJson(parseJson("[1e308, -1e308, 5e-324, 1e-400]")), "[1e+308, -1e+308, 5e-324, 0.0]");
}

}  // namespace
}  // namespace qvx
