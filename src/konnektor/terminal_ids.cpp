#include "konnektor/terminal_ids.h"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>
#include <unordered_set>

#include "util/json_text.h"
#include "util/record_names.h"

namespace qvx {
namespace {

// Most texts of a model cannot be an old ID by their length alone; only the rest are looked up.
class IdLookup {
public:
    explicit IdLookup(const TerminalIdMap& oldToNew) : oldToNew_(oldToNew) {
        for (const auto& [old, fresh] : oldToNew) {
            shortest_ = std::min(shortest_, old.size());
            longest_ = std::max(longest_, old.size());
        }
    }

    const std::string& operator()(const std::string& id) const {
        if (id.size() < shortest_ || id.size() > longest_) return id;
        const auto hit = oldToNew_.find(id);
        return hit == oldToNew_.end() ? id : hit->second;
    }

private:
    const TerminalIdMap& oldToNew_;
    std::size_t shortest_ = std::string::npos;
    std::size_t longest_ = 0;
};

Json remapped(const Json& model, const IdLookup& mapped, std::vector<RepeatedName>* repeated) {
    if (model.is_string()) return mapped(model.get_ref<const std::string&>());
    if (model.is_array()) {
        Json out = Json::array();
        out.get_ref<Json::array_t&>().reserve(model.size());
        for (const auto& element : model) out.push_back(remapped(element, mapped, repeated));
        return out;
    }
    if (model.is_object()) {
        // Appended at the end rather than through operator[], which searches the members written so
        // far: a wide object would take quadratic time. The names point into the model or the map,
        // both of which outlive this call.
        Json out = Json::object();
        auto& members = out.get_ref<Json::object_t&>();
        members.reserve(model.size());
        std::unordered_set<std::string_view> written;
        written.reserve(model.size());
        for (const auto& [key, value] : model.get_ref<const Json::object_t&>()) {
            const std::string& name = mapped(key);
            if (!written.insert(name).second) {
                if (repeated) repeated->push_back({key, name});
                continue;
            }
            members.emplace_back(name, remapped(value, mapped, repeated));
        }
        return out;
    }
    return model;
}

}  // namespace

Json remapTerminalIds(const Json& model, const TerminalIdMap& oldToNew, std::vector<RepeatedName>* repeated) {
    return remapped(model, IdLookup(oldToNew), repeated);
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
