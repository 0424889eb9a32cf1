#pragma once
#include <memory>

namespace qvx {

// A unique_ptr that releases a C library's object with that library's own free function,
// e.g. Owned<X509, X509_free>.
template <auto Free>
struct FreeWith {
    template <typename T>
    void operator()(T* p) const {
        Free(p);
    }
};
template <typename T, auto Free>
using Owned = std::unique_ptr<T, FreeWith<Free>>;

}  // namespace qvx
