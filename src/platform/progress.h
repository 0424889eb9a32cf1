#pragma once
#include <chrono>
#include <string>
#include <string_view>

namespace qvx {

// A line on the console that shows that the program is waiting: a spinner, the time waited and a
// detail such as the bytes transferred. It appears only on a terminal and only once the wait has
// lasted a second, is never logged, and clears its line when it goes, so the transcript holds the
// program's messages alone.
class WaitIndicator {
public:
    explicit WaitIndicator(std::string label);
    ~WaitIndicator();
    WaitIndicator(const WaitIndicator&) = delete;
    WaitIndicator& operator=(const WaitIndicator&) = delete;

    // Called often during the wait; redraws at most a few times a second.
    void tick(std::string_view detail = {});

private:
    std::string label_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDrawn_{};
    bool enabled_;
    bool shown_ = false;
    unsigned frame_ = 0;
};

// A fixed pause with a countdown on the console; Ctrl+C cuts it short (Interrupted).
void pauseWithCountdown(std::chrono::milliseconds duration);

// "12 kB", "3.4 MB": a byte count as a technician reads it.
std::string readableBytes(long long bytes);

}  // namespace qvx
