// Replacing terminal IDs keeps the model's shape and touches nothing but exact old IDs.
//
// Input: the first line is the map, up to four "old=new" pairs separated by ","; the rest is the
// model as JSON.
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "fuzz_check.h"
#include "konnektor/terminal_ids.h"
#include "util/json_text.h"

namespace {

using qvx::Json;
using qvx::TerminalIdMap;

TerminalIdMap mapFrom(std::string_view line) {
    TerminalIdMap map;
    while (!line.empty() && map.size() < 4) {
        const auto comma = line.find(',');
        const std::string_view pair = line.substr(0, comma);
        line = comma == std::string_view::npos ? std::string_view() : line.substr(comma + 1);
        const auto equals = pair.find('=');
        if (equals == std::string_view::npos) continue;
        map.emplace(std::string(pair.substr(0, equals)), std::string(pair.substr(equals + 1)));
    }
    return map;
}

const std::string& mapped(const std::string& text, const TerminalIdMap& map) {
    const auto hit = map.find(text);
    return hit == map.end() ? text : hit->second;
}

// `out` is `in` with the map applied: same kinds, same array lengths, member names mapped (a later
// member whose mapped name repeats an earlier one takes that one's place), other values equal.
void checkRemapped(const Json& in, const Json& out, const TerminalIdMap& map) {
    QVX_FUZZ_CHECK(in.type() == out.type());
    if (in.is_string()) {
        const auto& text = in.get_ref<const std::string&>();
        QVX_FUZZ_CHECK(out.get_ref<const std::string&>() == mapped(text, map));
        if (!map.contains(text)) QVX_FUZZ_CHECK(out == in);
    } else if (in.is_array()) {
        QVX_FUZZ_CHECK(in.size() == out.size());
        for (std::size_t i = 0; i < in.size(); ++i) checkRemapped(in[i], out[i], map);
    } else if (in.is_object()) {
        std::vector<std::pair<std::string, const Json*>> expected;
        for (const auto& [key, value] : in.items()) {
            const std::string& name = mapped(key, map);
            bool replaced = false;
            for (auto& member : expected) {
                if (member.first == name) {
                    member.second = &value;
                    replaced = true;
                }
            }
            if (!replaced) expected.emplace_back(name, &value);
        }
        QVX_FUZZ_CHECK(out.size() == expected.size());
        std::size_t i = 0;
        for (const auto& [key, value] : out.items()) {
            QVX_FUZZ_CHECK(key == expected[i].first);
            checkRemapped(*expected[i].second, value, map);
            ++i;
        }
    } else {
        QVX_FUZZ_CHECK(out == in);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = qvx::fuzz::asText(data, size);
    const auto lineEnd = input.find('\n');
    if (lineEnd == std::string_view::npos) return 0;
    const TerminalIdMap map = mapFrom(input.substr(0, lineEnd));
    Json model;
    try {
        model = qvx::parseJson(std::string(input.substr(lineEnd + 1)));
    } catch (const Json::parse_error&) {
        return 0;
    }
    const Json result = qvx::remapTerminalIds(model, map);
    checkRemapped(model, result, map);
    QVX_FUZZ_CHECK(qvx::remapTerminalIds(model, {}) == model);
    if (map.empty()) QVX_FUZZ_CHECK(result == model);
    return 0;
}
