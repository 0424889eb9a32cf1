/*
 * Reduces a handle list to its distinct, usable entries in first-seen order; a linear search suits
 * the few standard handles passed in.
 */
#include "platform/inherited_handles.h"

#include <algorithm>
#include <cstdint>

namespace qvx {

std::vector<void*> inheritedHandleList(std::initializer_list<void*> handles) {
    std::vector<void*> list;
    for (void* handle : handles) {
        if (handle == nullptr || reinterpret_cast<std::uintptr_t>(handle) == ~std::uintptr_t{0}) continue;
        // The first occurrence is kept, so output and error sharing one handle give one entry.
        if (std::find(list.begin(), list.end(), handle) == list.end()) list.push_back(handle);
    }
    return list;
}

}  // namespace qvx
