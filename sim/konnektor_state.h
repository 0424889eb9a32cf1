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

    const std::string& token() const { return token_; }

    std::optional<nlohmann::ordered_json> read(const std::string& endpoint) const;
    // Replaces the endpoint's value with `value`, an object, except for the top-level members named in `unapplied`:
    // they keep their current value, or stay absent. False for an endpoint the Konnektor does not have.
    bool store(const std::string& endpoint, nlohmann::ordered_json value, const std::vector<std::string>& unapplied = {});

    std::string openSession();
    bool hasSession(const std::string& id) const;
    // Marks the session as having fetched the token; false when there is no such session.
    bool logIn(const std::string& id);
    bool isLoggedIn(const std::string& id) const;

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
    const std::string token_;
    std::map<std::string, bool> sessions_;  // id -> logged in
    std::function<void(const std::string&)> save_;
    std::string saved_;  // the text last handed to save_
};

}  // namespace qvx::sim
