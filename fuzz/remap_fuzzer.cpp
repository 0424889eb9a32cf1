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
// member whose mapped name repeats an earlier one is left out and listed in `repeated`, in the
// order of a walk through `in`), other values equal.
void checkRemapped(const Json& in, const Json& out, const TerminalIdMap& map, std::vector<qvx::RepeatedName>& repeated) {
    QVX_FUZZ_CHECK(in.type() == out.type());
    if (in.is_string()) {
        const auto& text = in.get_ref<const std::string&>();
        QVX_FUZZ_CHECK(out.get_ref<const std::string&>() == mapped(text, map));
        if (!map.contains(text)) QVX_FUZZ_CHECK(out == in);
    } else if (in.is_array()) {
        QVX_FUZZ_CHECK(in.size() == out.size());
        for (std::size_t i = 0; i < in.size(); ++i) checkRemapped(in[i], out[i], map, repeated);
    } else if (in.is_object()) {
        // Walked in the order of `in`, as the remapping reports its repeats.
        std::set<std::string> written;
        auto next = out.begin();
        for (const auto& [key, value] : in.items()) {
            const std::string& name = mapped(key, map);
            if (!written.insert(name).second) {
                repeated.push_back({key, name});
                continue;
            }
            QVX_FUZZ_CHECK(next != out.end());
            QVX_FUZZ_CHECK(next.key() == name);
            checkRemapped(value, next.value(), map, repeated);
            ++next;
        }
        QVX_FUZZ_CHECK(out.size() == written.size());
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
    std::vector<qvx::RepeatedName> reported;
    const Json result = qvx::remapTerminalIds(model, map, &reported);
    std::vector<qvx::RepeatedName> expected;
    checkRemapped(model, result, map, expected);
    QVX_FUZZ_CHECK(reported.size() == expected.size());
    for (std::size_t i = 0; i < reported.size() && i < expected.size(); ++i)
        QVX_FUZZ_CHECK(reported[i].original == expected[i].original && reported[i].name == expected[i].name);
    QVX_FUZZ_CHECK(qvx::remapTerminalIds(model, {}) == model);
    if (map.empty()) QVX_FUZZ_CHECK(result == model);
    return 0;
}
