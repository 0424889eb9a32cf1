#pragma once
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace qvx::sim {

// What the Konnektor holds while it runs: the data behind every endpoint and the admin sessions.
// Request threads share it, so every access locks. The endpoints and the bookkeeping are what a restart keeps (see
// saveWith()); the sessions and the token are not.
class KonnektorState {
public:
    KonnektorState(nlohmann::ordered_json endpoints, std::string token);

    std::string token() const;

    std::optional<nlohmann::ordered_json> read(const std::string& endpoint) const;
    // Replaces the endpoint's value with `value`, an object, except for the top-level members named in `unapplied`:
    // they keep their current value, or stay absent. False for an endpoint the Konnektor does not have.
    bool store(const std::string& endpoint, nlohmann::ordered_json value, const std::vector<std::string>& unapplied = {});

    std::string openSession();
    bool hasSession(const std::string& id) const;
    // Marks the session as having fetched the token; false when there is no such session.
    bool logIn(const std::string& id);
    bool isLoggedIn(const std::string& id) const;

    // How a request of a session that ended is answered: refused with 403, or with the login form.
    enum class EndedAnswer { Forbidden, LoginPage };
    // Ends every session now, as an idle logout or a restart of the Konnektor's services does: the cookies and the
    // token handed out so far are void (a new login gets a new token).
    void endSessions(EndedAnswer answer = EndedAnswer::Forbidden);
    // Ends them once `requests` more requests of a session have come in, the last of them included.
    void endSessionsAfter(int requests, EndedAnswer answer = EndedAnswer::Forbidden);
    // Counts a request of a session towards an end set with endSessionsAfter.
    void countSessionRequest();
    // The answer for a request with this session cookie, when it names a session that ended.
    std::optional<EndedAnswer> endedAnswerFor(const std::string& id) const;

    // Back to `factory` (as durable() gave it when the Konnektor was new) with every session ended: a Konnektor
    // reset to its factory state.
    void resetTo(const nlohmann::ordered_json& factory);
    // {"endpoints": {...}, ...the bookkeeping's members}: what a restart keeps.
    nlohmann::ordered_json durableCopy() const;

    // Runs f(endpoints, books) under the lock, for changes that read and write several places at once. `books` is
    // the simulator's own bookkeeping beside the endpoints (uploads, PIN states, pairings), an object whose members
    // snapshot() shows. f must not call back into the state.
    template <typename F>
    decltype(auto) transact(F&& f) {
        std::lock_guard lock(mutex_);
        // Saved after f, even when f throws, and before the lock is let go, so saves come in the order of changes.
        struct SaveAfterwards {
            KonnektorState& state;
            ~SaveAfterwards() { state.saveIfChanged(); }
        } save{*this};
        return std::forward<F>(f)(endpoints_, books_);
    }

    // {"endpoints": {...}, "token": "...", "logged_in_sessions": n, ...the bookkeeping's members}
    nlohmann::ordered_json snapshot() const;

    // Takes over a state saved earlier (as readStateFile() checked it): each endpoint and each bookkeeping member it
    // holds replaces the current one; the others stay.
    void restore(const nlohmann::ordered_json& saved);
    // Hands what a restart keeps, {"endpoints": {...}, ...the bookkeeping's members} as text, to `save` now and after
    // every change from now on, under the lock (so in order).
    void saveWith(std::function<void(const std::string&)> save);

private:
    nlohmann::ordered_json durable() const;  // with the lock held
    void saveIfChanged() noexcept;           // with the lock held

    mutable std::mutex mutex_;
    nlohmann::ordered_json endpoints_;
    nlohmann::ordered_json books_ = nlohmann::ordered_json::object();
    void endSessionsLocked(EndedAnswer answer);

    std::string token_;
    std::map<std::string, bool> sessions_;      // id -> logged in
    std::map<std::string, EndedAnswer> ended_;  // sessions that ended, and how their requests are answered
    std::optional<int> sessionEndsIn_;          // requests until the sessions end
    EndedAnswer endsWith_ = EndedAnswer::Forbidden;
    std::function<void(const std::string&)> save_;
    std::string saved_;  // the text last handed to save_
};

}  // namespace qvx::sim
