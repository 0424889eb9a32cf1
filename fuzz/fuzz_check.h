#pragma once
// What the fuzz targets share: a failed property stops the run with the input saved by libFuzzer.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace qvx::fuzz {

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property violated: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

inline std::string_view asText(const unsigned char* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

inline bool isPrintableAscii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
    return true;
}

}  // namespace qvx::fuzz

#define QVX_FUZZ_CHECK(condition) ((condition) ? static_cast<void>(0) : ::qvx::fuzz::fail(#condition, __FILE__, __LINE__))
