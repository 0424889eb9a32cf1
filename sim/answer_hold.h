#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace qvx::sim {

// Holds back the answer to one chosen request of the web administration: the request is carried out and journaled
// as usual, but its answer waits until the test releases it. A test can so end the client at the very moment the
// Konnektor has acted and the client has not yet heard of it. Requests count as the journal records them, and one
// answer at most is held at a time.
class AnswerHold {
public:
    // Holds the answer to the n-th request journaled from now on (1: the next one); nullopt disarms. False, and
    // nothing changes, while an answer is held.
    bool arm(std::optional<long long> n);

    // Told of every journaled request in journal order; true when its answer is the one to hold.
    bool claim(long long seq, const std::string& method, const std::string& path);

    // Until release() or stop(): called by the thread that owes the answer to request `seq`.
    void waitForRelease(long long seq);
    void release();  // the held answer goes out as it is
    void stop();     // the simulator ends: no wait lasts any longer

    // {"armed": {"request": n} | null, "held": {"seq", "method", "path"} | null}, n counting from now as arm() does.
    // Waits up to `wait` for an answer to be held first.
    nlohmann::ordered_json status(std::chrono::milliseconds wait);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    long long journaled_ = 0;
    std::optional<long long> target_;  // the value of journaled_ whose request is held
    nlohmann::ordered_json held_;      // null while no answer is held
    bool stopped_ = false;
};

}  // namespace qvx::sim
