#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qvx::sim {

// Lets a handler that waits on purpose (an injected delay) end its wait as soon as the simulator is told to stop,
// so SIGTERM is honoured without waiting out the delay.
class StopSignal {
public:
    void request() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        cv_.notify_all();
    }

    // True when the full duration passed, false when the stop came first.
    bool sleepFor(std::chrono::milliseconds duration) {
        std::unique_lock lock(mutex_);
        return !cv_.wait_for(lock, duration, [this] { return stopped_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stopped_ = false;
};

}  // namespace qvx::sim
