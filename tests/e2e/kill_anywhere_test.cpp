// Phase 2 killed at any request and continued by a second run in the same working directory against
// the same Konnektor: the set-up ends as an uninterrupted one does, and nothing that must happen once
// happened twice.
#include <signal.h>

#include <map>
#include <set>

#include "interrupted_setup.h"
#include "setup_driver.h"

namespace qvx::test {
namespace {

using Json = nlohmann::ordered_json;

// The requests to the web administration in a whole phase 2 of each practice, from the login on:
// the table below kills the program at every one of them.
constexpr int kStandaloneRequests = 89;
constexpr int kVestrionRequests = 91;

struct Kill {
    Practice practice;
    int request;  // 0: not killed at all
};

class KillAnywhere : public InterruptedSetup, public ::testing::WithParamInterface<Kill> {};

// One uninterrupted run of each practice: the number of its requests is the size of the table.
TEST_P(KillAnywhere, ContinuedSetupEndsAsAnUninterruptedOne) {
    const Kill kill = GetParam();
    prepare(kill.practice);
    if (kill.request == 0) {
        const std::size_t before = sim->journal().size();
        EXPECT_EQ(verdictIn(runToTheEnd()), kVerdict);
        std::size_t administration = 0;
        const auto journal = sim->journal();
        for (std::size_t i = before; i < journal.size(); ++i)
            if (journal[i]["server"] == "admin") ++administration;
        EXPECT_EQ(static_cast<int>(administration),
                  kill.practice == Practice::Vestrion ? kVestrionRequests : kStandaloneRequests);
        return;
    }

    // The first run: killed while it waits for the answer to its request number `request`.
    sim->holdAnswer(kill.request);
    {
        auto q = start(environment());
        q->expect("Auswahl: ");
        std::string shown;
        const SetupStop stop = driveSetup(
            *q, sim->addr(), shown, {.stopWhen = [&] { return sim->waitUntilHeld(std::chrono::milliseconds(0)).has_value(); }});
        ASSERT_EQ(stop, SetupStop::Stopped) << "request " << kill.request << " never came:\n" << shown;
        ::kill(q->pid(), SIGKILL);
        q->waitExit();
    }
    sim->releaseHeld();

    // The second run continues and ends as an uninterrupted one.
    const std::string shown = runToTheEnd();
    EXPECT_EQ(verdictIn(shown), kVerdict) << shown;
    EXPECT_EQ(shown.find("(F999)"), std::string::npos) << shown;
    const SimCounters counters = sim->counters();
    EXPECT_EQ(counters.registrations, 1);
    for (const auto& [terminal, pairings] : counters.pairings) EXPECT_LE(pairings, 1) << terminal;
    for (const auto& [card, changes] : counters.pinChanges) EXPECT_LE(changes, 1) << card;
    const Json model = sim->state()["endpoints"]["infomodell"];
    for (const auto& [list, entries] : model.items()) {
        if (!entries.is_array()) continue;
        std::set<std::string> seen;
        for (const auto& entry : entries) EXPECT_TRUE(seen.insert(entry.dump()).second) << list << " twice: " << entry.dump();
    }
    EXPECT_EQ(work.read("old_konnektor_info.json"), snapshot_);
    EXPECT_FALSE(work.exists("phase2_progress.json"));
}

std::vector<Kill> kills() {
    std::vector<Kill> out;
    for (const auto& [practice, requests] :
         {std::pair{Practice::Standalone, kStandaloneRequests}, std::pair{Practice::Vestrion, kVestrionRequests}})
        for (int k = 0; k <= requests; ++k) out.push_back({practice, k});
    return out;
}

std::string killName(const ::testing::TestParamInfo<Kill>& info) {
    const std::string practice = info.param.practice == Practice::Vestrion ? "Vestrion" : "Standalone";
    return practice + (info.param.request == 0 ? "_uninterrupted" : "_request" + std::to_string(info.param.request));
}

INSTANTIATE_TEST_SUITE_P(Requests, KillAnywhere, ::testing::ValuesIn(kills()), killName);

}  // namespace
}  // namespace qvx::test
