#include <gtest/gtest.h>

#include <cstdio>

#include "konnektor/terminal_ids.h"
#include "util/json_text.h"

namespace qvx {
namespace {

TEST(TerminalIdRemapping, OnlyWholeReferencesChangeAndAllAtOnce) {
    const Json model = parseJson(R"({
      "KARTENTERMINALS": [{"ID": "CT_1", "NAME": "Terminal CT_1 am Empfang"}, {"ID": "CT_12"}, {"ID": "CT_2"}],
      "KT2M": [{"ID_L": "M1", "ID_R": "CT_1"}, {"ID_L": "M1", "ID_R": "CT_2"}],
      "BY_ID": {"CT_1": {"SLOTS": 4}, "CT_2": {"SLOTS": 2}, "ANDERES": "CT_1x"},
      "NUMBERS": [1, 2.5, true, null]
    })");
    // CT_1 and CT_2 swap their IDs; CT_12 is a longer ID that starts like CT_1 and is not mapped.
    const TerminalIdMap map = {{"CT_1", "CT_2"}, {"CT_2", "CT_1"}};
    EXPECT_EQ(toCompactJson(remapTerminalIds(model, map)),
              R"({"KARTENTERMINALS": [{"ID": "CT_2", "NAME": "Terminal CT_1 am Empfang"}, {"ID": "CT_12"}, {"ID": "CT_1"}], )"
              R"("KT2M": [{"ID_L": "M1", "ID_R": "CT_2"}, {"ID_L": "M1", "ID_R": "CT_1"}], )"
              R"("BY_ID": {"CT_2": {"SLOTS": 4}, "CT_1": {"SLOTS": 2}, "ANDERES": "CT_1x"}, )"
              R"("NUMBERS": [1, 2.5, true, null]})");
}

TEST(TerminalIdRemapping, EmptyMapAndEmptyModelStayUnchanged) {
    const Json model = parseJson(R"({"A": ["CT_1"], "B": {}})");
    EXPECT_EQ(remapTerminalIds(model, {}), model);
    EXPECT_EQ(remapTerminalIds(Json::object(), {{"CT_1", "CT_9"}}), Json::object());
}

// Member names that the remapping makes equal: the first member keeps the name, a later one is left
// out and reported instead of overwriting the first.
TEST(TerminalIdRemapping, MembersNeverCollapseIntoOne) {
    struct Case {
        const char* what;
        const char* model;
        TerminalIdMap map;
        const char* expected;
        std::vector<std::pair<std::string, std::string>> repeated;  // original name, new name
    };
    const Case cases[] = {
        {"two old IDs map to one new ID",
         R"({"BY_ID": {"CT_1": {"SLOTS": 4}, "X": 0, "CT_2": {"SLOTS": 2}}, "KT2M": [{"ID_R": "CT_1"}, {"ID_R": "CT_2"}]})",
         {{"CT_1", "CT_9"}, {"CT_2", "CT_9"}},
         R"({"BY_ID": {"CT_9": {"SLOTS": 4}, "X": 0}, "KT2M": [{"ID_R": "CT_9"}, {"ID_R": "CT_9"}]})",
         {{"CT_2", "CT_9"}}},
        {"an old ID maps onto a name the object already has",
         R"({"CT_A": 1, "CT_B": 2, "CT_C": 3})",
         {{"CT_A", "CT_B"}},
         R"({"CT_B": 1, "CT_C": 3})",
         {{"CT_B", "CT_B"}}},
        {"the name it maps onto comes first",
         R"({"CT_B": 2, "CT_A": 1})",
         {{"CT_A", "CT_B"}},
         R"({"CT_B": 2})",
         {{"CT_A", "CT_B"}}},
        {"names are counted per object, nested objects too",
         R"({"A": {"CT_1": 1, "CT_2": 2}, "B": [{"CT_1": 3}, {"CT_2": 4}], "CT_1": {"CT_2": 5}})",
         {{"CT_1", "CT_2"}},
         R"({"A": {"CT_2": 1}, "B": [{"CT_2": 3}, {"CT_2": 4}], "CT_2": {"CT_2": 5}})",
         {{"CT_2", "CT_2"}}},
        {"swapped IDs do not collide",
         R"({"CT_1": 1, "CT_2": 2})",
         {{"CT_1", "CT_2"}, {"CT_2", "CT_1"}},
         R"({"CT_2": 1, "CT_1": 2})",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<RepeatedName> repeated;
        EXPECT_EQ(toCompactJson(remapTerminalIds(parseJson(c.model), c.map, &repeated)), c.expected);
        std::vector<std::pair<std::string, std::string>> names;
        for (const auto& r : repeated) names.emplace_back(r.original, r.name);
        EXPECT_EQ(names, c.repeated);
        // without a list to report to, the model comes out the same
        EXPECT_EQ(toCompactJson(remapTerminalIds(parseJson(c.model), c.map)), c.expected);
    }
}

// Each object's names are settled on their own, whatever the objects around it hold; what is left
// out is reported in the order of the model.
TEST(TerminalIdRemapping, LeftOutMembersAreReportedInModelOrder) {
    const Json model = parseJson(R"({"A": {"CT_1": 1, "CT_2": 2}, "CT_3": 3, "CT_4": 4, "B": {"CT_5": 5, "CT_6": 6}})");
    const TerminalIdMap map = {{"CT_1", "CT_X"}, {"CT_2", "CT_X"}, {"CT_3", "CT_Y"},
                               {"CT_4", "CT_Y"}, {"CT_5", "CT_Z"}, {"CT_6", "CT_Z"}};
    std::vector<RepeatedName> repeated;
    EXPECT_EQ(toCompactJson(remapTerminalIds(model, map, &repeated)), R"({"A": {"CT_X": 1}, "CT_Y": 3, "B": {"CT_Z": 5}})");
    std::vector<std::pair<std::string, std::string>> names;
    for (const auto& r : repeated) names.emplace_back(r.original, r.name);
    EXPECT_EQ(names, (std::vector<std::pair<std::string, std::string>>{{"CT_2", "CT_X"}, {"CT_4", "CT_Y"}, {"CT_6", "CT_Z"}}));
}

// Thousands of terminals, every one renumbered, as member names of one object and as values.
TEST(TerminalIdRemapping, WideObjectKeepsEveryMemberInItsPlace) {
    constexpr int kTerminals = 5000;
    const auto id = [](int n) {
        char text[16];
        std::snprintf(text, sizeof text, "CT_ID_%04d", n);
        return std::string(text);
    };
    TerminalIdMap map;
    Json wide = Json::object();
    Json expected = Json::object();
    Json list = Json::array();
    Json expectedList = Json::array();
    for (int t = 1; t <= kTerminals; ++t) {
        map[id(t)] = id(t % kTerminals + 1);
        wide.get_ref<Json::object_t&>().emplace_back(id(t), t);
        expected.get_ref<Json::object_t&>().emplace_back(id(t % kTerminals + 1), t);
        list.push_back(id(t));
        expectedList.push_back(id(t % kTerminals + 1));
    }
    std::vector<RepeatedName> repeated;
    const Json remapped = remapTerminalIds(Json{{"BY_ID", wide}, {"KT", list}}, map, &repeated);
    EXPECT_TRUE(remapped == (Json{{"BY_ID", expected}, {"KT", expectedList}}));
    EXPECT_TRUE(repeated.empty());
}

// New IDs that are no old ones (the table grows as it fills), IDs longer than a short text, and a
// repeated name far down a wide object: each member is still named as a lookup one by one names it.
TEST(TerminalIdRemapping, ManyFreshAndLongIdsRemapLikeFewOnes) {
    constexpr int kTerminals = 300;
    const auto id = [](const char* prefix, int n) { return prefix + std::to_string(n); };
    TerminalIdMap map;
    Json wide = Json::object();
    Json expected = Json::object();
    for (int t = 1; t <= kTerminals; ++t) {
        const std::string fresh = t % 3 == 0 ? id("KARTENTERMINAL_NEU_", t) : id("NEU_", t);
        map[id("ALT_", t)] = t == 250 ? id("NEU_", 20) : fresh;
        wide.get_ref<Json::object_t&>().emplace_back(id("ALT_", t), t);
        if (t != 250) expected.get_ref<Json::object_t&>().emplace_back(map[id("ALT_", t)], t);
    }
    std::vector<RepeatedName> repeated;
    const Json remapped = remapTerminalIds(Json{{"BY_ID", wide}, {"ID", id("ALT_", 3)}}, map, &repeated);
    EXPECT_TRUE(remapped == (Json{{"BY_ID", expected}, {"ID", id("KARTENTERMINAL_NEU_", 3)}}));
    ASSERT_EQ(repeated.size(), 1U);
    EXPECT_EQ(repeated[0].original, "ALT_250");
    EXPECT_EQ(repeated[0].name, "NEU_20");
}

}  // namespace
}  // namespace qvx
