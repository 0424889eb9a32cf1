#include "konnektor/terminal_ids.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string_view>
#include <utility>

#include "konnektor/id_table.h"
#include "util/json_text.h"
#include "util/record_names.h"

namespace qvx {
namespace {

constexpr std::uint32_t kNone = IdTable::kNone;

// One pass over the model. An object's member names are settled before its values are rebuilt: an
// object inside uses the same slots for its own names.
class Remapping {
public:
    Remapping(const IdTable& ids, std::vector<RepeatedName>* repeated) : ids_(ids), marks_(ids.size(), 0), repeated_(repeated) {}

    Json operator()(const Json& model) { return remapped(model); }

private:
    Json remapped(const Json& model) {
        if (model.is_string()) {
            const std::uint32_t id = ids_.find(model.get_ref<const std::string&>());
            if (id == kNone || ids_.target(id) == id) return model;
            return Json(std::string(ids_.text(ids_.target(id))));
        }
        if (model.is_array()) {
            Json out = Json::array();
            auto& elements = out.get_ref<Json::array_t&>();
            elements.reserve(model.size());
            for (const auto& element : model) elements.push_back(remapped(element));
            return out;
        }
        if (model.is_object()) return remappedObject(model.get_ref<const Json::object_t&>());
        return model;
    }

    // Appended at the end rather than through operator[], which searches the members written so far:
    // a wide object would take quadratic time.
    Json remappedObject(const Json::object_t& in) {
        Json out = Json::object();
        auto& members = out.get_ref<Json::object_t&>();
        members.reserve(in.size());
        const std::uint32_t mark = nextMark();
        std::vector<std::pair<std::size_t, RepeatedName>> leftOut;  // by member position; rarely any
        // The names a group of members at a time, so that the table's reads for a group overlap.
        std::array<std::string_view, IdTable::kGroup> keys{};
        std::array<std::uint32_t, IdTable::kGroup> ids{};
        std::size_t at = 0;
        for (auto member = in.begin(); member != in.end();) {
            std::size_t count = 0;
            for (auto ahead = member; ahead != in.end() && count < IdTable::kGroup; ++ahead) keys[count++] = ahead->first;
            ids_.findGroup(std::span(keys).first(count), ids);
            for (std::size_t m = 0; m < count; ++m, ++at, ++member) {
                const std::string& key = member->first;
                if (ids[m] == kNone) {
                    members.emplace_back(key, nullptr);
                    continue;
                }
                const std::uint32_t target = ids_.target(ids[m]);
                std::string name = target == ids[m] ? key : std::string(ids_.text(target));
                if (std::exchange(marks_[target], mark) == mark) {
                    leftOut.push_back({at, {key, std::move(name)}});
                    continue;
                }
                members.emplace_back(std::move(name), nullptr);
            }
        }
        // The values in member order; a member left out is reported in its place, after what the
        // values before it reported, as a single pass would have it.
        auto next = leftOut.begin();
        auto member = members.begin();
        at = 0;
        for (const auto& [key, value] : in) {
            if (next != leftOut.end() && next->first == at++) {
                if (repeated_) repeated_->push_back(std::move(next->second));
                ++next;
                continue;
            }
            (member++)->second = remapped(value);
        }
        return out;
    }

    // A mark of its own for each object, so that the slots never need clearing.
    std::uint32_t nextMark() {
        if (++lastMark_ == 0) {
            std::fill(marks_.begin(), marks_.end(), 0);
            lastMark_ = 1;
        }
        return lastMark_;
    }

    const IdTable& ids_;
    std::vector<std::uint32_t> marks_;
    std::uint32_t lastMark_ = 0;
    std::vector<RepeatedName>* repeated_;
};

}  // namespace

Json remapTerminalIds(const Json& model, const TerminalIdMap& oldToNew, std::vector<RepeatedName>* repeated) {
    const IdTable ids(oldToNew);
    return Remapping(ids, repeated)(model);
}

std::optional<std::string> missingTerminalField(const Json& row) {
    static constexpr std::array<const char*, 4> kTerminalFields = {field::ctid, field::ipAdress, field::macAdress,
                                                                   field::correlation};
    for (const char* field : kTerminalFields)
        if (!row.is_object() || !row.contains(field)) return field;
    return std::nullopt;
}

std::optional<Json> completeTerminalRows(const Json& cardterminals) {
    const Json* rows = findMember(cardterminals, field::rows);
    if (!rows || !rows->is_array()) return std::nullopt;
    const bool complete =
        std::none_of(rows->begin(), rows->end(), [](const Json& row) { return missingTerminalField(row).has_value(); });
    if (!complete) return std::nullopt;
    return *rows;
}

TerminalIdMap newIdsByOldId(const Json& oldRows, const Json& newRows) {
    std::map<std::string, std::string> newIdByMac;
    for (const auto& row : newRows) newIdByMac.emplace(displayText(row.at(field::macAdress)), displayText(row.at(field::ctid)));
    std::map<std::string, std::string> lastOldIdByMac;
    for (const auto& old : oldRows) lastOldIdByMac[displayText(old.at(field::macAdress))] = displayText(old.at(field::ctid));

    TerminalIdMap map;
    for (const auto& old : oldRows) {
        const std::string mac = displayText(old.at(field::macAdress));
        const auto fresh = newIdByMac.find(mac);
        map[displayText(old.at(field::ctid))] = fresh != newIdByMac.end() ? fresh->second : lastOldIdByMac.at(mac);
    }
    return map;
}

Json terminalHostnames(const Json& cardterminals) {
    Json hostnames = Json::array();
    const Json* rows = findMember(cardterminals, field::rows);
    if (!rows || !rows->is_array()) return hostnames;
    for (const auto& terminal : *rows)
        if (const Json* hostname = findMember(terminal, field::hostname)) hostnames.push_back(*hostname);
    return hostnames;
}

}  // namespace qvx
