#include <gtest/gtest.h>

#include "ais/QVX_AIS_Dispatcher.h"
#include "ais/QVX_AIS_NoAIS.h"

namespace qvx {
namespace {

int g_created = 0;

// Adapter kinds whose environment test is fixed, to watch the selection.
template <bool Passes>
struct FakeKind : NoAIS {
    FakeKind() { ++g_created; }
    static bool checkEnvironment() { return Passes; }
};

AisKind kind(const char* name, bool (*check)(), std::unique_ptr<AIS_Interface> (*create)()) {
    return AisKind{name, check, create};
}

TEST(AisSelection, FirstPassingKindWinsAndIsCreatedOnce) {
    g_created = 0;
    const std::vector<AisKind> choices = {
        kind("A", &FakeKind<false>::checkEnvironment, [] { return std::unique_ptr<AIS_Interface>(new FakeKind<false>); }),
        kind("B", &FakeKind<true>::checkEnvironment, [] { return std::unique_ptr<AIS_Interface>(new FakeKind<true>); }),
        kind("C", &NoAIS::checkEnvironment, [] { return std::unique_ptr<AIS_Interface>(new NoAIS); }),
    };
    AIS_Dispatcher dispatcher(choices);
    EXPECT_EQ(dispatcher.getAISname(), "B");
    EXPECT_EQ(g_created, 1);
}

TEST(AisSelection, NoPassingKindIsAnError) {
    const std::vector<AisKind> choices = {
        kind("A", &FakeKind<false>::checkEnvironment, [] { return std::unique_ptr<AIS_Interface>(new FakeKind<false>); })};
    try {
        AIS_Dispatcher dispatcher(choices);
        FAIL() << "expected an error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No AIS passes the environment check!");
    }
}

TEST(AisSelection, StandaloneIsTheLastChoice) {
    ASSERT_FALSE(AIS_CHOICES().empty());
    EXPECT_STREQ(AIS_CHOICES().back().FRIENDLY_NAME, "Einzelbetrieb");
}

TEST(StandaloneAdapter, BehavesAsSpecifiedForEveryOperation) {
    AIS_Dispatcher dispatcher;  // a directory without practice software
    KonnektorInfo info = Json::object();
    EXPECT_EQ(dispatcher.getAISname(), "Einzelbetrieb");
    EXPECT_EQ(dispatcher.gatherInformation("10.0.0.1", info), Json::object());
    EXPECT_EQ(dispatcher.check().dump(), R"({"Standalone ausgeführt":"Ja"})");
    EXPECT_EQ(dispatcher.getClientCertificateName(), std::nullopt);
    EXPECT_NO_THROW(dispatcher.configureAIS("10.0.0.1", info, std::nullopt));
    const std::string html = dispatcher.renderHTML(Json(false));
    EXPECT_NE(html.find("<div class='bigcard'><h2>AIS / ZIS</h2>"), std::string::npos);
    EXPECT_NE(html.find("<h3>Quorvex wurde ohne Spezifizierung eines AIS/ZIS ausgeführt.</h3>"), std::string::npos);
    EXPECT_EQ(html.substr(html.size() - 6), "</div>");
}

TEST(AdapterInterface, UnimplementedOperationsFailWithTheirText) {
    struct Bare : AIS_Interface {};
    Bare bare;
    KonnektorInfo info;
    try {
        bare.check();
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Diese Methode muss von der AIS Klasse implementiert werden!");
    }
    EXPECT_THROW(bare.gatherInformation("x", info), NotImplementedByAdapter);
    EXPECT_THROW(bare.getClientCertificateName(), NotImplementedByAdapter);
    EXPECT_THROW(AIS_Interface::checkEnvironment(), NotImplementedByAdapter);
}

}  // namespace
}  // namespace qvx
