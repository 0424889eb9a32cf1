#include "platform/console_record.h"

#include <atomic>

namespace qvx {
namespace {

std::atomic<ConsoleObserver*> installed{nullptr};

// The question under way on this thread; questions are asked on the main thread only, but a
// background thread's writes must never be taken for a prompt.
thread_local const ConsoleQuestion* asking = nullptr;

// A waiting line or countdown starts at the beginning of its line again ("\r") each time it is drawn;
// the window's title is a sequence of its own (ESC ]). Neither is text the technician reads.
bool drawnInPlace(std::string_view text) { return text.starts_with('\r') || text.starts_with("\033]"); }

}  // namespace

void observeConsole(ConsoleObserver* observer) { installed.store(observer); }

void noteShown(std::string_view text) {
    ConsoleObserver* observer = installed.load();
    if (!observer || asking || drawnInPlace(text)) return;
    observer->shown(text);
}

ConsoleQuestion::ConsoleQuestion(std::string_view prompt, bool masked)
    : prompt_(prompt), masked_(masked), outermost_(asking == nullptr) {
    if (outermost_) asking = this;
}

ConsoleQuestion::~ConsoleQuestion() {
    if (outermost_) asking = nullptr;
}

std::string ConsoleQuestion::answered(std::string answer) {
    if (!outermost_) return answer;
    if (ConsoleObserver* observer = installed.load()) observer->answered(prompt_, answer, masked_);
    return answer;
}

}  // namespace qvx
