#pragma once
#include <initializer_list>
#include <vector>

namespace qvx {

// The handles a started program is to inherit, in the form the system's list of inherited
// handles takes them: each once, in their order, without null or invalid ones (INVALID_HANDLE_VALUE,
// all bits set); the system refuses the whole list for one such entry. Standard output and error
// are often one and the same handle.
std::vector<void*> inheritedHandleList(std::initializer_list<void*> handles);

}  // namespace qvx
