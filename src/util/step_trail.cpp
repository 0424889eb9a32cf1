#include "util/step_trail.h"

#include <algorithm>
#include <exception>

namespace qvx {
namespace {

std::vector<std::string> g_unwound;  // innermost first

}  // namespace

Step::Step(std::string name) : name_(std::move(name)), uncaughtAtStart_(std::uncaught_exceptions()) {
    // Normal work goes on, so whatever was noted before has been handled.
    if (uncaughtAtStart_ == 0) g_unwound.clear();
}

Step::~Step() {
    if (std::uncaught_exceptions() > uncaughtAtStart_) {
        try {
            g_unwound.push_back(name_);
        } catch (...) {  // out of memory while unwinding: the report just names fewer steps
        }
    } else {
        g_unwound.clear();
    }
}

std::vector<std::string> takeFailureTrail() {
    std::vector<std::string> trail(g_unwound.rbegin(), g_unwound.rend());
    g_unwound.clear();
    return trail;
}

}  // namespace qvx
