/*
 * Builds and searches IdTable's open-addressed table. The constructor walks the old-to-new map
 * once, eight pairs at a time: it hashes both IDs of each pair, prefetches their buckets, gives
 * each ID an entry and points the old ID's entry at the new one's. Lookups probe linearly from the
 * hash's low bits and compare the stored hash before the text, and findGroup prefetches up to
 * kGroup texts before searching any.
 */
#include "konnektor/id_table.h"

#include <algorithm>
#include <functional>

namespace qvx {

// Lengths 0 to 16 fit in place, and size_ set to kLong (17), which no kept length equals, marks a
// text held by pointer. Such a text is read through the map's own string, so that string must
// outlive the table.
KeptText::KeptText(const std::string& text) {
    if (text.size() <= kInline) {
        size_ = static_cast<std::uint8_t>(text.size());
        std::copy(text.begin(), text.end(), inline_.begin());
    } else {
        size_ = kLong;
        long_ = &text;
    }
}

IdTable::IdTable(const TerminalIdMap& oldToNew) {
    entries_.reserve(oldToNew.size());
    resize(oldToNew.size());
    // A group of pairs at a time: both texts of each pair hashed and their places requested first.
    std::array<const TerminalIdMap::value_type*, kGroup / 2> pairs{};
    std::array<std::uint32_t, kGroup> hashes{};
    auto next = oldToNew.begin();
    while (next != oldToNew.end()) {
        std::size_t count = 0;
        for (; count < pairs.size() && next != oldToNew.end(); ++count, ++next) {
            pairs[count] = &*next;
            hashes[2 * count] = hashOf(next->first);
            hashes[2 * count + 1] = hashOf(next->second);
        }
        prefetch(std::span(hashes).first(2 * count));
        for (std::size_t p = 0; p < count; ++p) {
            const std::uint32_t from = indexOf(pairs[p]->first, hashes[2 * p]);
            // Since C++17 the right side of = runs first, so entries_[from] is indexed only after
            // indexOf may have grown entries_ and moved it.
            entries_[from].target = indexOf(pairs[p]->second, hashes[2 * p + 1]);
        }
    }
}

std::uint32_t IdTable::find(std::string_view text) const { return mayBeId(text) ? find(text, hashOf(text)) : kNone; }

void IdTable::findGroup(std::span<const std::string_view> texts, std::span<std::uint32_t> ids) const {
    std::array<std::uint32_t, kGroup> hashes{};
    // A text whose length no ID has gets hash 0; it costs only a prefetch and is never searched.
    for (std::size_t t = 0; t < texts.size(); ++t) hashes[t] = mayBeId(texts[t]) ? hashOf(texts[t]) : 0;
    prefetch(std::span(hashes).first(texts.size()));
    for (std::size_t t = 0; t < texts.size(); ++t) ids[t] = mayBeId(texts[t]) ? find(texts[t], hashes[t]) : kNone;
}

std::uint32_t IdTable::hashOf(std::string_view text) { return static_cast<std::uint32_t>(std::hash<std::string_view>{}(text)); }

void IdTable::prefetch(std::span<const std::uint32_t> hashes) const {
    for (const std::uint32_t hash : hashes) __builtin_prefetch(&buckets_[hash & mask()]);
    for (const std::uint32_t hash : hashes)
        if (const std::uint32_t entry = buckets_[hash & mask()].entry; entry != kNone) __builtin_prefetch(&entries_[entry]);
}

std::uint32_t IdTable::find(std::string_view text, std::uint32_t hash) const {
    // Ends because the table stays at most half full, so some bucket is empty.
    for (std::size_t at = hash & mask();; at = (at + 1) & mask()) {
        const Bucket& bucket = buckets_[at];
        if (bucket.entry == kNone) return kNone;
        if (bucket.hash == hash && entries_[bucket.entry].text.view() == text) return bucket.entry;
    }
}

// The entry of `text`, made when there is none yet; a new entry is its own target.
std::uint32_t IdTable::indexOf(const std::string& text, std::uint32_t hash) {
    std::size_t at = hash & mask();
    for (; buckets_[at].entry != kNone; at = (at + 1) & mask())
        if (buckets_[at].hash == hash && entries_[buckets_[at].entry].text.view() == text) return buckets_[at].entry;
    const auto entry = static_cast<std::uint32_t>(entries_.size());
    entries_.push_back({KeptText(text), hash, entry});
    shortest_ = std::min(shortest_, text.size());
    longest_ = std::max(longest_, text.size());
    // The new entry is already in entries_, so a rebuild places it; setting buckets_[at] as well
    // would place it twice. With 16 buckets, the ninth entry gives 18 > 16 and a rebuild to 64
    // buckets.
    if (2 * entries_.size() > buckets_.size()) {
        resize(2 * entries_.size());
    } else {
        buckets_[at] = {hash, entry};
    }
    return entry;
}

// Buckets for at least twice `entries` texts, the entries so far placed in them: a table at most
// half full finds a text, or its absence, within a bucket or two.
void IdTable::resize(std::size_t entries) {
    std::size_t capacity = 16;
    while (capacity < 2 * entries) capacity *= 2;
    buckets_.assign(capacity, Bucket{});
    for (std::uint32_t e = 0; e < entries_.size(); ++e) {
        std::size_t at = entries_[e].hash & mask();
        while (buckets_[at].entry != kNone) at = (at + 1) & mask();
        buckets_[at] = {entries_[e].hash, e};
    }
}

}  // namespace qvx
