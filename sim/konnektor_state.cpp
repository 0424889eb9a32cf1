#include "konnektor_state.h"

#include "encoding.h"

#include <utility>

namespace qvx::sim {

KonnektorState::KonnektorState(nlohmann::ordered_json endpoints, std::string token)
    : endpoints_(std::move(endpoints)), token_(std::move(token)) {}

std::optional<nlohmann::ordered_json> KonnektorState::read(const std::string& endpoint) const {
    std::lock_guard lock(mutex_);
    const auto it = endpoints_.find(endpoint);
    if (it == endpoints_.end()) return std::nullopt;
    return *it;
}

bool KonnektorState::store(const std::string& endpoint, nlohmann::ordered_json value, const std::vector<std::string>& unapplied) {
    std::lock_guard lock(mutex_);
    const auto it = endpoints_.find(endpoint);
    if (it == endpoints_.end()) return false;
    for (const auto& member : unapplied) {
        // A kept member that was sent keeps the place the client gave it; one that was left out joins the end.
        if (it->is_object() && it->contains(member)) {
            value[member] = it->at(member);
        } else {
            value.erase(member);
        }
    }
    *it = std::move(value);
    return true;
}

std::string KonnektorState::openSession() {
    std::string id = randomHex(16, false);
    std::lock_guard lock(mutex_);
    sessions_[id] = false;
    return id;
}

bool KonnektorState::hasSession(const std::string& id) const {
    std::lock_guard lock(mutex_);
    return sessions_.count(id) > 0;
}

bool KonnektorState::logIn(const std::string& id) {
    std::lock_guard lock(mutex_);
    const auto it = sessions_.find(id);
    if (it == sessions_.end()) return false;
    it->second = true;
    return true;
}

bool KonnektorState::isLoggedIn(const std::string& id) const {
    std::lock_guard lock(mutex_);
    const auto it = sessions_.find(id);
    return it != sessions_.end() && it->second;
}

nlohmann::ordered_json KonnektorState::snapshot() const {
    std::lock_guard lock(mutex_);
    std::size_t loggedIn = 0;
    for (const auto& [id, in] : sessions_) loggedIn += in ? 1 : 0;
    nlohmann::ordered_json s;
    s["endpoints"] = endpoints_;
    s["token"] = token_;
    s["logged_in_sessions"] = loggedIn;
    for (const auto& [key, value] : books_.items()) s[key] = value;
    return s;
}

}  // namespace qvx::sim
