#include "util/random.h"

#include <openssl/rand.h>

#include <limits>
#include <stdexcept>

namespace qvx {
namespace {

std::uint64_t randomWord() {
    unsigned char bytes[8];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("Der Zufallsgenerator liefert keine Zufallszahlen");
    std::uint64_t word = 0;
    for (const unsigned char b : bytes) word = word << 8 | b;
    return word;
}

}  // namespace

std::uint64_t uniformRandom(std::uint64_t lowest, std::uint64_t highest) {
    if (highest < lowest) throw std::invalid_argument("uniformRandom: leerer Bereich");
    const std::uint64_t span = highest - lowest;
    if (span == std::numeric_limits<std::uint64_t>::max()) return randomWord();
    const std::uint64_t count = span + 1;
    // The largest multiple of `count` that fits: words at or above it would make the low
    // remainders one draw more likely than the high ones.
    const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() - std::numeric_limits<std::uint64_t>::max() % count;
    for (;;) {
        const std::uint64_t word = randomWord();
        if (word < limit) return lowest + word % count;
    }
}

std::string randomString(std::size_t length, std::string_view alphabet) {
    if (alphabet.empty()) throw std::invalid_argument("randomString: leeres Alphabet");
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) out += alphabet[uniformRandom(0, alphabet.size() - 1)];
    return out;
}

}  // namespace qvx
