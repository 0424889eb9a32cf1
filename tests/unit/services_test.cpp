#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/services.h"
#include "scoped_env.h"
#include "stand_in_systemctl.h"
#include "temp_dir.h"

namespace qvx {
namespace {

using test::ScopedEnv;
using test::StandInSystemctl;

TEST(Services, ListedInTheSystemsOrderAndSwitchedWithoutAShell) {
    StandInSystemctl systemctl({
        "cron.service                      loaded    active   running Regular background program processing daemon",
        "\u25CF plymouth-quit.service      not-found inactive dead    plymouth-quit.service",
        "TAVU_KIM_ClientModule_2.service   loaded    active   running KIM client module",
        "",
        "ssh.service                       loaded    active   running OpenBSD Secure Shell server",
    });
    test::InTempDir work;
    const ScopedEnv env({{"PATH", systemctl.pathVariable()}});

    EXPECT_EQ(listServices(), (std::vector<std::string>{"cron.service", "plymouth-quit.service",
                                                        "TAVU_KIM_ClientModule_2.service", "ssh.service"}));
    // a name full of shell syntax reaches the program as one argument and does nothing else
    EXPECT_TRUE(stopService("kim;touch hacked"));
    EXPECT_TRUE(startService("$(touch hacked)"));
    EXPECT_FALSE(work.exists("hacked"));
    EXPECT_EQ(systemctl.calls(),
              (std::vector<std::string>{"list-units --type=service --all --plain --no-legend", "stop kim;touch hacked",
                                        "is-active kim;touch hacked", "start $(touch hacked)", "is-active $(touch hacked)"}));
}

// Without the service manager's program there is no list, but a stop or start is only a failure,
// never an exception: the caller goes on and says that the service did not stop or start.
TEST(Services, MissingServiceManager) {
    test::TempDir empty;
    const ScopedEnv env({{"PATH", empty.path().string()}});
    EXPECT_THROW(listServices(), std::runtime_error);
    EXPECT_EQ(serviceState("x.service"), ServiceState::Unknown);
    EXPECT_FALSE(runServiceCommand(ServiceCommand::Stop, "x.service"));
    EXPECT_FALSE(stopService("x.service"));
    EXPECT_FALSE(startService("x.service"));
}

TEST(Services, StatesOfTheServiceManager) {
    const struct {
        const char* answer;
        ServiceState state;
    } cases[] = {
        {"active", ServiceState::Running},      {"reloading", ServiceState::Running},
        {"inactive", ServiceState::Stopped},    {"failed", ServiceState::Stopped},
        {"activating", ServiceState::Starting}, {"deactivating", ServiceState::Stopping},
        {"maintenance", ServiceState::Unknown}, {"", ServiceState::Unknown},
    };
    StandInSystemctl systemctl({});
    const ScopedEnv env({{"PATH", systemctl.pathVariable()}});
    for (const auto& c : cases) {
        systemctl.answer("start", 0, {c.answer});
        ASSERT_TRUE(runServiceCommand(ServiceCommand::Start, "kim.service"));
        EXPECT_EQ(serviceState("kim.service"), c.state) << c.answer;
    }
}

// Only the state that the service manager reports in the end counts, after waiting while the
// service is on its way; the tool's exit code alone decides nothing.
TEST(Services, StoppedOrRunningOnlyWhenTheServiceManagerSaysSo) {
    const struct {
        const char* name;
        const char* verb;
        int exitCode;
        std::vector<std::string> statesAfter;
        bool reached;
    } cases[] = {
        {"stopped", "stop", 0, {"inactive"}, true},
        {"stopping, then stopped", "stop", 0, {"deactivating", "deactivating", "inactive"}, true},
        {"ended by a failure of its own", "stop", 0, {"failed"}, true},
        {"stop refused", "stop", 1, {"active"}, false},
        {"tool content, service still running", "stop", 0, {"active"}, false},
        {"never done stopping", "stop", 0, {"deactivating"}, false},
        {"started", "start", 0, {"active"}, true},
        {"starting, then running", "start", 0, {"activating", "activating", "active"}, true},
        {"already running, the tool complaining", "start", 2, {"active"}, true},
        {"start fails", "start", 1, {"failed"}, false},
        {"start leaves it stopped", "start", 0, {"inactive"}, false},
        {"never done starting", "start", 0, {"activating"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandInSystemctl systemctl({});
        systemctl.answer(c.verb, c.exitCode, c.statesAfter);
        const ScopedEnv env({{"PATH", systemctl.pathVariable()}, {"QUORVEX_PAUSE_SCALE", "0"}});
        const bool stop = std::string(c.verb) == "stop";
        EXPECT_EQ(stop ? stopService("kim.service") : startService("kim.service"), c.reached);

        const auto calls = systemctl.calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front(), std::string(c.verb) + " kim.service");
        for (std::size_t i = 1; i < calls.size(); ++i) EXPECT_EQ(calls[i], "is-active kim.service");
        const std::size_t looks = calls.size() - 1;
        if (c.statesAfter.size() > 1) {
            EXPECT_EQ(looks, c.statesAfter.size());  // asked until it settled
        }
        if (c.statesAfter.back().ends_with("ing")) {
            // a service that stays on its way is looked at again and again, and given up on after
            // a bounded number of looks (30 s of half-second pauses)
            constexpr std::size_t kMostLooks = 60;
            EXPECT_GT(looks, 2u);
            EXPECT_LE(looks, kMostLooks);
        }
        if (c.statesAfter.size() == 1 && !c.statesAfter.back().ends_with("ing")) {
            EXPECT_EQ(looks, 1u);
        }
    }
}

// The console window closed while a service is held: its start is asked for once it is no longer
// stopping, and not at all when it runs already or none is held. (Windows alone calls this; the
// decision is the same everywhere.)
TEST(Services, AHeldServiceIsStartedOnceItsStopHasEnded) {
    const struct {
        const char* name;
        bool held;
        std::vector<std::string> statesAfterStop;
        std::vector<std::string> calls;
    } cases[] = {
        {"stopped", true, {"inactive"}, {"is-active kim.service", "start --no-block kim.service"}},
        {"stopping, then stopped",
         true,
         {"deactivating", "deactivating", "inactive"},
         {"is-active kim.service", "is-active kim.service", "is-active kim.service", "start --no-block kim.service"}},
        {"running again already", true, {"active"}, {"is-active kim.service"}},
        {"none held", false, {"inactive"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandInSystemctl systemctl({});
        systemctl.answer("stop", 0, c.statesAfterStop);
        const ScopedEnv env({{"PATH", systemctl.pathVariable()}});
        ASSERT_TRUE(runServiceCommand(ServiceCommand::Stop, "kim.service"));
        if (c.held) holdStoppedService("kim.service");
        startHeldService();
        releaseStoppedService();
        auto calls = systemctl.calls();
        calls.erase(calls.begin());  // the stop
        EXPECT_EQ(calls, c.calls);
    }
}

TEST(Services, TheProgramKnowsWhenItIsStartedAsTheHelperForAStoppingService) {
    const std::string option(kStartOnceStoppedOption);
    const struct {
        std::vector<std::string> args;
        std::optional<std::string> service;
    } cases[] = {
        {{"quorvex", option, "TAVU_KIM_ClientModule"}, "TAVU_KIM_ClientModule"},
        {{"quorvex"}, std::nullopt},
        {{"quorvex", option}, std::nullopt},
        {{"quorvex", "--version"}, std::nullopt},
        {{"quorvex", option, "a", "b"}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::vector<char*> argv;
        for (const auto& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
        EXPECT_EQ(serviceToStartOnceStopped(static_cast<int>(argv.size()), argv.data()), c.service) << c.args.size();
    }
}

}  // namespace
}  // namespace qvx
