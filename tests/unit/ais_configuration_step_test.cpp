// Step 2i asks the adapter for its rights before anything is made: without them it stops at once,
// not done, so that no certificate is made whose passphrase would be lost.
#include <gtest/gtest.h>

#include "ais/QVX_AIS_Dispatcher.h"
#include "ais/QVX_AIS_NoAIS.h"
#include "app/setup_steps.h"
#include "captured_console.h"
#include "report/QVX_Logging.h"
#include "temp_dir.h"

namespace qvx {
namespace {

int g_asked = 0;
int g_configured = 0;

// A practice software that needs a service stopped and finds the program without the rights.
struct WithoutRights : NoAIS {
    bool administratorRightsMissing() override { return true; }
    std::optional<std::string> getClientCertificateName() override {
        ++g_asked;
        return "PVS";
    }
    bool configureAIS(const std::string&, KonnektorInfo&, const AisHandover&) override {
        ++g_configured;
        return true;
    }
};

TEST(AisConfigurationStep, WithoutAdministratorRightsNothingIsMadeOrChanged) {
    test::InTempDir dir;
    AIS_Dispatcher ais({AisKind{"PVS", &NoAIS::checkEnvironment,
                                [] { return std::unique_ptr<AIS_Interface>(std::make_unique<WithoutRights>()); }}});
    // Never logged in: the step must not reach the Konnektor at all.
    Konnektor konnektor("127.0.0.1", "admin", "Konnektor-Demo-1");
    SetupState state;
    state.snapshot = Json::object();
    StepContext context{konnektor, ais, state};
    StepOutcome outcome = StepOutcome::Done;
    const std::string shown = test::capturedConsole([&] { outcome = findSetupStep("2i")->run(context); });
    EXPECT_EQ(outcome, StepOutcome::NotDone);
    EXPECT_EQ(shown, "\n" +
                         red("[X] Quorvex läuft ohne Administratorrechte! Bitte beenden Sie Quorvex, starten Sie es per "
                             "Rechtsklick mit 'Als Administrator ausführen' und wählen Sie Schritt 2i erneut.") +
                         "\n");
    EXPECT_EQ(g_asked, 0);
    EXPECT_EQ(g_configured, 0);
    EXPECT_FALSE(dir.exists("server_cert.pem"));
}

}  // namespace
}  // namespace qvx
