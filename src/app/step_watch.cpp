#include "app/step_watch.h"

namespace qvx {
namespace {

SetupStepWatcher g_watcher = nullptr;

}  // namespace

void watchSetupSteps(SetupStepWatcher watcher) { g_watcher = watcher; }

void setupStepStarting(std::string_view id) {
    if (g_watcher) g_watcher(id);
}

}  // namespace qvx
