#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qvx
