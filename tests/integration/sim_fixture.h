#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "captured_console.h"
#include "konnektor/QVX_Konnektor.h"
#include "sim_process.h"
#include "temp_dir.h"

namespace qvx::test {

inline constexpr const char* kUser = "admin";
inline constexpr const char* kPassword = "Konnektor-Demo-1";
inline constexpr const char* kToken = "3F9A0C17B2E4D5A6";

// For the time-out path: a short limit for each access request, and an answer delay of the
// simulator's that outlasts it (releaseDelays() ends the delayed answer early).
inline constexpr std::chrono::seconds kShortAccessTimeLimit{1};
inline constexpr int kDelayBeyondTheTimeLimitMs = 4000;

// A simulated Konnektor and a private working directory for the session log.
class SimFixture : public ::testing::Test {
protected:
    void startSim(SimOptions options = {}) { sim = std::make_unique<SimProcess>(std::move(options)); }

    // Runs f and returns what it printed.
    template <typename F>
    std::string console(F&& f) {
        return test::capturedConsole(std::forward<F>(f));
    }

    // A Konnektor session that has logged in to the simulator; the login's requests are
    // cleared from the journal.
    std::unique_ptr<Konnektor> connected(KonnektorOptions options = {}) {
        auto k = std::make_unique<Konnektor>(sim->addr(), kUser, kPassword, options);
        console([&] { EXPECT_TRUE(k->connect()); });
        sim->clearJournal();
        return k;
    }

    // The value of a header in a journal entry, or nothing.
    static std::optional<std::string> header(const nlohmann::ordered_json& entry, const std::string& name) {
        for (const auto& h : entry.at("headers")) {
            std::string n = h.at(0);
            if (strcasecmp(n.c_str(), name.c_str()) == 0) return h.at(1).get<std::string>();
        }
        return std::nullopt;
    }

    // What the technician types, for code that reads the console: standard input becomes a pipe
    // holding these lines (and then its end).
    static void typeAhead(const std::string& lines) { test::typeAhead(lines); }

    InTempDir dir;
    std::unique_ptr<SimProcess> sim;
};

}  // namespace qvx::test
