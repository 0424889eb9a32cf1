#include "konnektor/terminal_ids.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string_view>
#include <utility>

#include "util/json_text.h"
#include "util/record_names.h"

namespace qvx {
namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// Texts up to this length are kept in the table itself: an ID is shorter, and a lookup then reads
// the table rather than following pointers into the map's scattered nodes.
constexpr std::size_t kInline = 16;

// A text kept for the table: in place when short, else through a pointer into the map.
class KeptText {
public:
    KeptText() = default;
    explicit KeptText(const std::string& text) {
        if (text.size() <= kInline) {
            size_ = static_cast<std::uint8_t>(text.size());
            std::copy(text.begin(), text.end(), inline_.begin());
        } else {
            size_ = kLong;
            long_ = &text;
        }
    }
    std::string_view view() const { return size_ == kLong ? std::string_view(*long_) : std::string_view(inline_.data(), size_); }
    bool operator==(std::string_view other) const { return view() == other; }

private:
    static constexpr std::uint8_t kLong = kInline + 1;
    union {
        std::array<char, kInline> inline_{};
        const std::string* long_;
    };
    std::uint8_t size_ = 0;
};

// What the remapping needs to know of a text: the text it becomes, and, when that is a new ID, the
// slot that marks it as taken in the object being rebuilt. Only a new ID can be taken twice: the
// other names of an object differ from each other and stay as they are.
struct IdEntry {
    KeptText text;                  // an old ID, or a new ID that is no old one
    KeptText becomes;               // its new ID when it changes
    std::uint32_t ownSlot = kNone;  // the text's slot when it is a new ID
    std::uint32_t slot = kNone;     // the slot of what it becomes
    bool changes = false;           // false: it stays as it is
};

// The map's old and new IDs in one open-addressed table, built once per remapping from a single
// pass over the map: a lookup reads a bucket of a small flat array and then the one entry it names,
// which holds the texts themselves. Most texts of a model cannot be an ID by their length alone and
// are not looked up at all.
class IdTable {
public:
    explicit IdTable(const TerminalIdMap& oldToNew) {
        std::size_t capacity = 16;
        while (capacity < 4 * oldToNew.size()) capacity *= 2;  // old and new IDs fill it half at most
        buckets_.assign(capacity, Bucket{});
        entries_.reserve(2 * oldToNew.size());
        for (const auto& [old, fresh] : oldToNew) {
            const std::uint32_t from = indexOf(old);
            const std::uint32_t to = indexOf(fresh);
            if (entries_[to].ownSlot == kNone) entries_[to].ownSlot = slots_++;
            entries_[from].changes = true;
            entries_[from].becomes = KeptText(fresh);
            entries_[from].slot = entries_[to].ownSlot;
        }
        for (IdEntry& entry : entries_)
            if (!entry.changes) entry.slot = entry.ownSlot;
    }

    // The entry for `text`, or null when it is neither an old nor a new ID.
    const IdEntry* find(std::string_view text) const {
        if (text.size() < shortest_ || text.size() > longest_) return nullptr;
        const std::uint32_t at = find(text, hashOf(text));
        return at == kNone ? nullptr : &entries_[at];
    }

    std::uint32_t slots() const { return slots_; }

private:
    struct Bucket {
        std::uint32_t hash = 0;
        std::uint32_t entry = kNone;
    };

    static std::uint32_t hashOf(std::string_view text) { return static_cast<std::uint32_t>(std::hash<std::string_view>{}(text)); }

    std::size_t mask() const { return buckets_.size() - 1; }

    std::uint32_t find(std::string_view text, std::uint32_t hash) const {
        for (std::size_t at = hash & mask();; at = (at + 1) & mask()) {
            const Bucket& bucket = buckets_[at];
            if (bucket.entry == kNone) return kNone;
            if (bucket.hash == hash && entries_[bucket.entry].text == text) return bucket.entry;
        }
    }

    // The entry of `text`, made when there is none yet.
    std::uint32_t indexOf(const std::string& text) {
        const std::uint32_t hash = hashOf(text);
        std::size_t at = hash & mask();
        for (; buckets_[at].entry != kNone; at = (at + 1) & mask())
            if (buckets_[at].hash == hash && entries_[buckets_[at].entry].text == text) return buckets_[at].entry;
        buckets_[at] = {hash, static_cast<std::uint32_t>(entries_.size())};
        IdEntry& entry = entries_.emplace_back();
        entry.text = KeptText(text);
        shortest_ = std::min(shortest_, text.size());
        longest_ = std::max(longest_, text.size());
        return buckets_[at].entry;
    }

    std::vector<Bucket> buckets_;
    std::vector<IdEntry> entries_;
    std::uint32_t slots_ = 0;
    std::size_t shortest_ = std::string::npos;
    std::size_t longest_ = 0;
};

// One pass over the model. An object's member names are settled before its values are rebuilt: an
// object inside uses the same slots for its own names.
class Remapping {
public:
    Remapping(const IdTable& ids, std::vector<RepeatedName>* repeated) : ids_(ids), marks_(ids.slots(), 0), repeated_(repeated) {}

    Json operator()(const Json& model) { return remapped(model); }

private:
    Json remapped(const Json& model) {
        if (model.is_string()) {
            const IdEntry* id = ids_.find(model.get_ref<const std::string&>());
            return id && id->changes ? Json(std::string(id->becomes.view())) : model;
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
        std::size_t at = 0;
        for (const auto& [key, value] : in) {
            const IdEntry* id = ids_.find(key);
            const bool renamed = id && id->changes;
            if (id && id->slot != kNone && std::exchange(marks_[id->slot], mark) == mark) {
                leftOut.push_back({at++, {key, renamed ? std::string(id->becomes.view()) : key}});
                continue;
            }
            members.emplace_back(renamed ? std::string(id->becomes.view()) : key, nullptr);
            ++at;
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
