#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "konnektor/terminal_ids.h"

namespace qvx {

// A text the table keeps: in place when short (every terminal ID is), else through a pointer into
// the map the table was built from.
class KeptText {
public:
    static constexpr std::size_t kInline = 16;

    KeptText() = default;
    explicit KeptText(const std::string& text);

    std::string_view view() const { return size_ == kLong ? std::string_view(*long_) : std::string_view(inline_.data(), size_); }

private:
    static constexpr std::uint8_t kLong = kInline + 1;
    union {
        std::array<char, kInline> inline_{};
        const std::string* long_;
    };
    std::uint8_t size_ = 0;
};

// The old and new IDs of a remapping, each text once, in an open-addressed table built in one pass
// over the map. A lookup reads a bucket of a small flat array and then the one entry it names, which
// holds the text itself; texts whose length no ID has are not looked up at all.
//
// Each entry names its target: the entry of the ID it becomes, or itself when it stays. Only a new
// ID can be taken twice in one object (the other names of an object differ from each other and stay
// as they are), so the target doubles as the slot that marks a name as taken.
//
// A table of many IDs outgrows the cache, and its reads, made at random, would each wait for memory
// in turn. So the table is looked up a group of texts at a time: first every bucket of the group is
// requested, then every entry, then the texts are compared, and the group's reads overlap. Both
// arrays are kept small for the same reason.
class IdTable {
public:
    static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    static constexpr std::size_t kGroup = 16;

    explicit IdTable(const TerminalIdMap& oldToNew);

    // The entry of `text`, or kNone when it is neither an old nor a new ID.
    std::uint32_t find(std::string_view text) const;

    // The entries of up to kGroup texts, as `find` gives them, into `ids`.
    void findGroup(std::span<const std::string_view> texts, std::span<std::uint32_t> ids) const;

    // The entry of the ID that the entry `at` becomes; `at` itself when it stays.
    std::uint32_t target(std::uint32_t at) const { return entries_[at].target; }
    std::string_view text(std::uint32_t at) const { return entries_[at].text.view(); }
    std::uint32_t size() const { return static_cast<std::uint32_t>(entries_.size()); }

private:
    struct Bucket {
        std::uint32_t hash = 0;
        std::uint32_t entry = kNone;
    };
    struct Entry {
        KeptText text;
        std::uint32_t hash;
        std::uint32_t target;
    };

    static std::uint32_t hashOf(std::string_view text);
    bool mayBeId(std::string_view text) const { return text.size() >= shortest_ && text.size() <= longest_; }
    std::size_t mask() const { return buckets_.size() - 1; }

    // Requests the buckets, then the entries, where the hashed texts would be.
    void prefetch(std::span<const std::uint32_t> hashes) const;
    std::uint32_t find(std::string_view text, std::uint32_t hash) const;
    std::uint32_t indexOf(const std::string& text, std::uint32_t hash);
    void resize(std::size_t entries);

    std::vector<Bucket> buckets_;
    std::vector<Entry> entries_;
    std::size_t shortest_ = std::string::npos;
    std::size_t longest_ = 0;
};

}  // namespace qvx
