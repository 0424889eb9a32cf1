/*
 * Holds one watcher and runs it whenever a write step ends, if set.
 */
#include "platform/write_steps.h"

namespace qvx {
namespace {

WriteStepWatcher g_watcher = nullptr;

}  // namespace

void watchWriteSteps(WriteStepWatcher watcher) { g_watcher = watcher; }

void writeStepDone() {
    if (g_watcher) g_watcher();
}

}  // namespace qvx
