#include <gtest/gtest.h>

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
    stopService("kim;touch hacked");
    startService("$(touch hacked)");
    EXPECT_FALSE(work.exists("hacked"));
    EXPECT_EQ(systemctl.calls(), (std::vector<std::string>{"list-units --type=service --all --plain --no-legend",
                                                           "stop kim;touch hacked", "start $(touch hacked)"}));
}

TEST(Services, MissingServiceManagerIsAnError) {
    test::TempDir empty;
    const ScopedEnv env({{"PATH", empty.path().string()}});
    EXPECT_THROW(listServices(), std::runtime_error);
    EXPECT_THROW(stopService("x.service"), std::runtime_error);
}

}  // namespace
}  // namespace qvx
