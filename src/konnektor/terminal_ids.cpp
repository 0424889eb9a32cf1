#include "konnektor/terminal_ids.h"

#include <algorithm>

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

Json remapped(const Json& model, const IdLookup& mapped) {
    if (model.is_string()) return mapped(model.get_ref<const std::string&>());
    if (model.is_array()) {
        Json out = Json::array();
        out.get_ref<Json::array_t&>().reserve(model.size());
        for (const auto& element : model) out.push_back(remapped(element, mapped));
        return out;
    }
    if (model.is_object()) {
        Json out = Json::object();
        for (const auto& [key, value] : model.items()) out[mapped(key)] = remapped(value, mapped);
        return out;
    }
    return model;
}

}  // namespace

Json remapTerminalIds(const Json& model, const TerminalIdMap& oldToNew) { return remapped(model, IdLookup(oldToNew)); }

}  // namespace qvx
