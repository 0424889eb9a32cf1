/*
 * Draws wait lines and countdowns in place on a terminal: each redraw starts with a carriage
 * return and erase to end of line, so it overwrites the previous one. Off a terminal nothing is
 * drawn and pauses simply elapse. readableBytes turns byte counts into short text.
 */
#include "platform/progress.h"

#include <algorithm>
#include <cstdio>

#include "platform/console.h"
#include "platform/interrupt.h"

namespace qvx {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kShowAfter = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(250);
constexpr const char* kClearLine = "\r\033[K";

// Drawn in place with "\r" and ESC[K: only where the console interprets the sequence.
bool drawsInPlace() { return consoleOutput() == ConsoleOutput::Terminal; }

}  // namespace

// The decision to draw is made once, at construction.
WaitIndicator::WaitIndicator(std::string label) : label_(std::move(label)), start_(Clock::now()), enabled_(drawsInPlace()) {}

// Only a line that was actually drawn is cleared.
WaitIndicator::~WaitIndicator() {
    if (shown_) writeConsole(kClearLine);
}

void WaitIndicator::tick(std::string_view detail) {
    if (!enabled_) return;
    const auto now = Clock::now();
    // The first draw comes at 1 s, since lastDrawn_ starts at the clock's epoch; after that, at
    // most every 250 ms.
    if (now - start_ < kShowAfter || now - lastDrawn_ < kRedrawEvery) return;
    lastDrawn_ = now;
    static constexpr char spinner[] = {'|', '/', '-', '\\'};
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - start_).count();
    std::string line = kClearLine;
    line += "   ";
    line += spinner[frame_++ % 4];
    line += ' ' + label_ + " ... " + std::to_string(seconds) + " s";
    if (!detail.empty()) {
        line += " (";
        line += detail;
        line += ')';
    }
    writeConsole(line);
    shown_ = true;
}

void pauseWithCountdown(std::chrono::milliseconds duration) {
    const bool show = drawsInPlace() && duration >= kShowAfter;
    auto left = duration;
    while (left.count() > 0) {
        if (show) {
            // Seconds are rounded up: 1500 ms left shows "2 s".
            const auto seconds = (left.count() + 999) / 1000;
            writeConsole(std::string(kClearLine) + "   Bitte warten ... " + std::to_string(seconds) + " s");
        }
        const auto step = std::min(left, std::chrono::milliseconds(1000));
        // An interrupted pause clears the countdown line before the exception goes on.
        try {
            pauseFor(step);
        } catch (...) {
            if (show) writeConsole(kClearLine);
            throw;
        }
        left -= step;
    }
    if (show) writeConsole(kClearLine);
}

std::string readableBytes(long long bytes) {
    // Each form fits the buffer whatever the number: snprintf cannot fail or cut it short.
    char text[48];
    // 999 gives "999 B", 12345 gives "12 kB", 3456789 gives "3.5 MB".
    if (bytes < 1000) (void)std::snprintf(text, sizeof text, "%lld B", bytes);
    else if (bytes < 1000LL * 1000) (void)std::snprintf(text, sizeof text, "%lld kB", bytes / 1000);
    else (void)std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

}  // namespace qvx
