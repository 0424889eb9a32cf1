/*
 * Keeps the process-wide observer in an atomic pointer that any thread may swap or read.
 */
#include "net/wire_observer.h"

#include <atomic>

namespace qvx {
namespace {

std::atomic<WireObserver*> installed{nullptr};

}  // namespace

void observeWire(WireObserver* observer) { installed.store(observer); }

WireObserver* wireObserver() { return installed.load(); }

}  // namespace qvx
