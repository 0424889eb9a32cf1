#include "konnektor/terminal_ids.h"

namespace qvx {
namespace {

const std::string& mapped(const std::string& id, const TerminalIdMap& oldToNew) {
    const auto hit = oldToNew.find(id);
    return hit == oldToNew.end() ? id : hit->second;
}

}  // namespace

Json remapTerminalIds(const Json& model, const TerminalIdMap& oldToNew) {
    if (model.is_string()) return mapped(model.get_ref<const std::string&>(), oldToNew);
    if (model.is_array()) {
        Json out = Json::array();
        out.get_ref<Json::array_t&>().reserve(model.size());
        for (const auto& element : model) out.push_back(remapTerminalIds(element, oldToNew));
        return out;
    }
    if (model.is_object()) {
        Json out = Json::object();
        for (const auto& [key, value] : model.items()) out[mapped(key, oldToNew)] = remapTerminalIds(value, oldToNew);
        return out;
    }
    return model;
}

}  // namespace qvx
