#include "util/base64.h"

#include <openssl/evp.h>

#include <climits>
#include <stdexcept>

namespace qvx {

std::string toBase64(std::string_view bytes) {
    // EVP_EncodeBlock takes an int length and writes a terminating NUL after the text.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX / 4 * 3)) throw std::length_error("toBase64: input too long");
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace qvx
