/*
 * Lets a test hold back one answer. arm() sets a target journal count, and claim() is called for
 * each journaled request and marks the one that reaches it as held. The thread owing that answer
 * then blocks in waitForRelease() until release() or stop(). All state sits under one mutex, and
 * each change a waiter may be waiting on is followed by notify_all on the single condition
 * variable.
 */
#include "answer_hold.h"

namespace qvx::sim {

using json = nlohmann::ordered_json;

bool AnswerHold::arm(std::optional<long long> n) {
    std::lock_guard lock(mutex_);
    if (!held_.is_null()) return false;
    target_.reset();
    // With 7 requests journaled and n = 1, the target is 8, so the next claim holds.
    if (n) target_ = journaled_ + *n;
    return true;
}

bool AnswerHold::claim(long long seq, const std::string& method, const std::string& path) {
    bool hold = false;
    {
        std::lock_guard lock(mutex_);
        ++journaled_;
        // The target is cleared on a hit, so one arm() holds at most one answer.
        hold = target_ && journaled_ == *target_;
        if (hold) {
            target_.reset();
            held_ = {{"seq", seq}, {"method", method}, {"path", path}};
        }
    }
    if (hold) cv_.notify_all();
    return hold;
}

void AnswerHold::waitForRelease(long long seq) {
    std::unique_lock lock(mutex_);
    // Also returns when a different request is now held, since held_ then carries another seq.
    cv_.wait(lock, [&] { return stopped_ || held_.is_null() || held_.at("seq") != seq; });
}

void AnswerHold::release() {
    {
        std::lock_guard lock(mutex_);
        held_ = nullptr;
    }
    cv_.notify_all();
}

void AnswerHold::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    cv_.notify_all();
}

json AnswerHold::status(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, wait, [&] { return stopped_ || !held_.is_null(); });
    json armed = nullptr;
    // The remaining count, in arm()'s terms: target 8 with 7 journaled reports request 1.
    if (target_) armed = {{"request", *target_ - journaled_}};
    return {{"armed", armed}, {"held", held_}};
}

}  // namespace qvx::sim
