/*
 * Holds the Konnektor's endpoints, bookkeeping, admin sessions and token behind one mutex, which
 * each public method takes before touching them. The helpers endSessionsLocked, durable and
 * saveIfChanged expect that lock to be held already. Every change to the endpoints or the
 * bookkeeping ends in saveIfChanged, which passes the durable part to the save callback only when
 * its text differs from what was last saved. Ending sessions moves each session id into ended_
 * along with the chosen answer and replaces the token.
 */
#include "konnektor_state.h"

#include "encoding.h"

#include <cstdio>
#include <exception>
#include <utility>

namespace qvx::sim {

KonnektorState::KonnektorState(nlohmann::ordered_json endpoints, std::string token)
    : endpoints_(std::move(endpoints)), token_(std::move(token)) {}

std::string KonnektorState::token() const {
    std::lock_guard lock(mutex_);
    return token_;
}

void KonnektorState::endSessions(EndedAnswer answer) {
    std::lock_guard lock(mutex_);
    endSessionsLocked(answer);
}

// Every session, logged in or not, goes into ended_, so a later request carrying its cookie gets
// the chosen answer. Any pending countdown is dropped, and the new token makes the old one
// worthless.
void KonnektorState::endSessionsLocked(EndedAnswer answer) {
    for (const auto& [id, in] : sessions_) ended_[id] = answer;
    sessions_.clear();
    sessionEndsIn_.reset();
    token_ = randomHex(16, true);
}

void KonnektorState::endSessionsAfter(int requests, EndedAnswer answer) {
    std::lock_guard lock(mutex_);
    sessionEndsIn_ = requests;
    endsWith_ = answer;
}

void KonnektorState::countSessionRequest() {
    std::lock_guard lock(mutex_);
    if (!sessionEndsIn_) return;
    // With endSessionsAfter(2), the first counted request moves 2 to 1 and the second moves 1 to
    // 0, which ends the sessions. A count of zero or less ends them on the next counted request.
    if (--*sessionEndsIn_ <= 0) endSessionsLocked(endsWith_);
}

std::optional<KonnektorState::EndedAnswer> KonnektorState::endedAnswerFor(const std::string& id) const {
    std::lock_guard lock(mutex_);
    const auto it = ended_.find(id);
    if (it == ended_.end()) return std::nullopt;
    return it->second;
}

void KonnektorState::resetTo(const nlohmann::ordered_json& factory) {
    std::lock_guard lock(mutex_);
    // Sessions end before factory.at runs, so a factory without "endpoints" throws
    // std::out_of_range with the sessions already ended and the data unchanged.
    endSessionsLocked(EndedAnswer::Forbidden);
    endpoints_ = factory.at("endpoints");
    books_ = nlohmann::ordered_json::object();
    for (const auto& [key, value] : factory.items())
        if (key != "endpoints") books_[key] = value;
    saveIfChanged();
}

nlohmann::ordered_json KonnektorState::durableCopy() const {
    std::lock_guard lock(mutex_);
    return durable();
}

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
    // Current {"a":1,"b":2}, value {"b":5,"c":3}, unapplied ["b","c"]: b goes back to 2 in its
    // sent place, and c is erased because the current value has none.
    for (const auto& member : unapplied) {
        // A kept member that was sent keeps the place the client gave it; one that was left out joins the end.
        if (it->is_object() && it->contains(member)) {
            value[member] = it->at(member);
        } else {
            value.erase(member);
        }
    }
    *it = std::move(value);
    saveIfChanged();
    return true;
}

std::string KonnektorState::openSession() {
    // The id is made before the lock is taken, so the lock covers only the map insert.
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

nlohmann::ordered_json KonnektorState::durable() const {
    nlohmann::ordered_json d;
    d["endpoints"] = endpoints_;
    for (const auto& [key, value] : books_.items()) d[key] = value;
    return d;
}

void KonnektorState::restore(const nlohmann::ordered_json& saved) {
    std::lock_guard lock(mutex_);
    // Nothing is saved here; the next change or saveWith passes the merged state on.
    for (const auto& [key, value] : saved.items()) {
        if (key != "endpoints") books_[key] = value;
    }
    if (const auto endpoints = saved.find("endpoints"); endpoints != saved.end()) {
        for (const auto& [name, value] : endpoints->items()) endpoints_[name] = value;
    }
}

void KonnektorState::saveWith(std::function<void(const std::string&)> save) {
    std::lock_guard lock(mutex_);
    save_ = std::move(save);
    // Emptying saved_ makes the saveIfChanged below hand over the text even when it equals what an
    // earlier callback received.
    saved_.clear();
    saveIfChanged();
}

// saved_ changes only after save_ returns, so a save that throws is tried again on the next
// change. Errors are logged and swallowed, which keeps store and transact's destructor from
// throwing here.
void KonnektorState::saveIfChanged() noexcept {
    if (!save_) return;
    try {
        std::string text = durable().dump(2);
        if (text == saved_) return;
        save_(text);
        saved_ = std::move(text);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "konnektor-sim: saving the state failed: %s\n", e.what());
    }
}

}  // namespace qvx::sim
