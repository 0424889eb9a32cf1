/*
 * Reads a dBASE III feature table into FeatureRow values. readFeatureTable loads the whole file,
 * and DbfTable's constructor checks the header, the field descriptors and the total size once.
 * After that the accessors index records without further checks, because field lookup, the
 * deletion flag and value slicing all rest on offsets the constructor has already validated. Every
 * failure therefore surfaces as DbfUnreadable before any record is read.
 */
#include "ais/dbf_features.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/files.h"
#include "util/strings.h"

namespace qvx {
namespace {

constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kDescriptorSize = 32;
// Ends the descriptor list; it sits where the next descriptor would begin.
constexpr char kDescriptorEnd = 0x0D;
constexpr char kDeleted = '*';

struct Field {
    std::string name;
    char type;
    std::size_t offset;  // within a record, after the deletion flag
    std::size_t length;
};

// Reads `width` bytes from `at` with the least significant byte first: bytes 0x61 0x00 give 97.
std::uint32_t littleEndian(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::string trimmed(std::string_view text) {
    // Blank covers the space padding of character fields as well as NUL bytes.
    const auto isBlank = [](char c) { return c == ' ' || c == '\0' || c == '\t'; };
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// The dBASE III layout: a 32-byte header (record count, header length, record length), 32-byte
// field descriptors up to 0x0D, then fixed-length records each led by its deletion flag. Every
// length is checked against the file before it is used: the file comes from another program and
// may be cut short or damaged.
class DbfTable {
public:
    explicit DbfTable(std::string bytes) : bytes_(std::move(bytes)) {
        if (bytes_.size() < kHeaderSize) throw DbfUnreadable("Datei kürzer als der Kopf");
        records_ = littleEndian(bytes_, 4, 4);
        headerLength_ = littleEndian(bytes_, 8, 2);
        recordLength_ = littleEndian(bytes_, 10, 2);
        if (headerLength_ <= kHeaderSize || headerLength_ > bytes_.size() || recordLength_ < 1)
            throw DbfUnreadable("Kopf widersprüchlich");
        // Offsets start at 1 because each record's first byte is its deletion flag: with fields of
        // 20 and 1 bytes, FREI lands at 21 and the record needs length 22.
        std::size_t offset = 1;
        for (std::size_t at = kHeaderSize; at + kDescriptorSize <= headerLength_ && bytes_[at] != kDescriptorEnd;
             at += kDescriptorSize) {
            // The name takes 11 bytes and is cut at its first NUL; the type is byte 11 and the
            // length is byte 16 of the descriptor.
            const std::string_view name(bytes_.data() + at, 11);
            Field field{std::string(name.substr(0, name.find('\0'))), bytes_[at + 11], offset,
                        static_cast<unsigned char>(bytes_[at + 16])};
            offset += field.length;
            if (offset > recordLength_) throw DbfUnreadable("Feld reicht über den Datensatz hinaus");
            fields_.push_back(std::move(field));
        }
        // Widened to 64 bits so that a huge record count times the record length cannot wrap round
        // and pass the check.
        if (static_cast<std::uint64_t>(headerLength_) + static_cast<std::uint64_t>(records_) * recordLength_ > bytes_.size())
            throw DbfUnreadable("Datei kürzer als ihre Datensätze");
    }

    std::size_t records() const { return records_; }

    const Field& field(std::string_view name, char type) const {
        const auto found = std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) {
            // Names match ignoring case; the type must match exactly.
            return asciiLower(f.name) == asciiLower(std::string(name)) && f.type == type;
        });
        if (found == fields_.end()) throw DbfUnreadable("Feld " + std::string(name) + " fehlt");
        return *found;
    }

    bool deleted(std::size_t record) const { return bytes_[start(record)] == kDeleted; }

    std::string_view value(std::size_t record, const Field& field) const {
        return std::string_view(bytes_).substr(start(record) + field.offset, field.length);
    }

private:
    // Valid only for record indices below records(), which the constructor checked against the
    // file size.
    std::size_t start(std::size_t record) const { return headerLength_ + record * recordLength_; }

    std::string bytes_;
    std::size_t records_ = 0;
    std::size_t headerLength_ = 0;
    std::size_t recordLength_ = 0;
    std::vector<Field> fields_;
};

bool isTrue(std::string_view logical) {
    const std::string value = trimmed(logical);
    // Logical values T, t, Y or y count as true; F, N, '?' or a blank field count as false.
    return !value.empty() && std::string_view("TtYy").find(value.front()) != std::string_view::npos;
}

}  // namespace

std::vector<FeatureRow> readFeatureTable(const std::filesystem::path& path) {
    std::string bytes;
    try {
        bytes = readWholeFile(path);
    } catch (const std::runtime_error& e) {
        throw DbfUnreadable(e.what());
    }
    const DbfTable table(std::move(bytes));
    const Field& feature = table.field("FEATURE", 'C');
    const Field& unlocked = table.field("FREI", 'L');
    std::vector<FeatureRow> rows;
    for (std::size_t r = 0; r < table.records(); ++r) {
        if (table.deleted(r)) continue;
        rows.push_back(FeatureRow{asciiLower(trimmed(table.value(r, feature))), isTrue(table.value(r, unlocked))});
    }
    return rows;
}

}  // namespace qvx
