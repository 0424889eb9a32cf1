#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qvx::sim {

// Lets a handler that waits on purpose (an injected delay) end its wait as soon as the simulator is told to stop,
// so SIGTERM is honoured without waiting out the delay, or when a test releases the waits under way (a client
// that gave up no longer holds one of the server's threads).
class StopSignal {
public:
    void request() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        cv_.notify_all();
    }

    // Ends the waits under way; later ones wait again.
    void releaseWaits() {
        {
            std::lock_guard lock(mutex_);
            ++releases_;
        }
        cv_.notify_all();
    }

    // True when the deadline passed, false when the stop or a release came first.
    bool sleepUntil(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        const unsigned long releasesBefore = releases_;
        return !cv_.wait_until(lock, deadline, [&] { return stopped_ || releases_ != releasesBefore; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stopped_ = false;
    unsigned long releases_ = 0;
};

}  // namespace qvx::sim
