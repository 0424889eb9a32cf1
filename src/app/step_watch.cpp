/*
 * Holds one process-wide watcher; each mark goes to it when set and is dropped otherwise.
 */
#include "app/step_watch.h"

namespace qvx {
namespace {

SetupProgressWatcher g_watcher = nullptr;

}  // namespace

void watchSetupProgress(SetupProgressWatcher watcher) { g_watcher = watcher; }

void markSetupProgress(std::string_view mark) {
    if (g_watcher) g_watcher(mark);
}

}  // namespace qvx
