/*
 * Tests how AIS_Dispatcher chooses an adapter kind from a list of name, static environment test
 * and factory, what the standalone adapter returns for each operation, that the base AIS_Interface
 * fails every operation, and which adapter types the CompleteAdapter concept accepts. The kinds
 * are fakes whose environment test returns a fixed value and whose constructor counts itself in
 * g_created, so a test sees which kinds were only tested and which were built.
 */
#include <gtest/gtest.h>

#include "ais/QVX_AIS_Dispatcher.h"
#include "ais/QVX_AIS_NoAIS.h"

namespace qvx {
namespace {

// Counts FakeKind constructions across tests; a test that reads it sets it to zero first.
int g_created = 0;

// Adapter kinds whose environment test is fixed, to watch the selection.
template <bool Passes>
struct FakeKind : NoAIS {
    FakeKind() { ++g_created; }
    static bool checkEnvironment() { return Passes; }
};

// The captureless lambdas at the call sites convert to the plain function pointer that create
// expects.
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
    // Only B was built, and only once: A failed its test and was not built, and C's NoAIS does not
    // count.
    EXPECT_EQ(g_created, 1);
}

TEST(AisSelection, NoPassingKindIsAnError) {
    const std::vector<AisKind> choices = {
        kind("A", &FakeKind<false>::checkEnvironment, [] { return std::unique_ptr<AIS_Interface>(new FakeKind<false>); })};
    try {
        AIS_Dispatcher dispatcher(choices);
        // Reached only if the constructor returns, so the test fails when no error is thrown.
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
    // The standalone adapter gathers an empty object and configures successfully with an empty
    // handover.
    EXPECT_EQ(dispatcher.gatherInformation("10.0.0.1", info), Json::object());
    EXPECT_EQ(dispatcher.check().dump(), R"({"Standalone ausgeführt":"Ja"})");
    EXPECT_EQ(dispatcher.getClientCertificateName(), std::nullopt);
    EXPECT_TRUE(dispatcher.configureAIS("10.0.0.1", info, AisHandover{}));
    const std::string html = dispatcher.renderHTML(Json(false));
    EXPECT_NE(html.find("<div class='bigcard'><h2>AIS / ZIS</h2>"), std::string::npos);
    EXPECT_NE(html.find("<h3>Quorvex wurde ohne Spezifizierung eines AIS/ZIS ausgeführt.</h3>"), std::string::npos);
    // The two finds above guarantee html is longer than six characters, so substr stays in range.
    EXPECT_EQ(html.substr(html.size() - 6), "</div>");
}

// An adapter that offers nothing of its own: each operation calls the base's definition, as an
// adapter does for an operation it cannot offer.
struct Forwarding : AIS_Interface {
    AisInfo gatherInformation(const std::string& ip, const KonnektorInfo& info) override {
        return AIS_Interface::gatherInformation(ip, info);
    }
    bool configureAIS(const std::string& ip, KonnektorInfo& info, const AisHandover& handover) override {
        return AIS_Interface::configureAIS(ip, info, handover);
    }
    Json check() override { return AIS_Interface::check(); }
    std::optional<std::string> getClientCertificateName() override { return AIS_Interface::getClientCertificateName(); }
    std::string renderHTML(const AisInfo& aisInfo) override { return AIS_Interface::renderHTML(aisInfo); }
};

TEST(AdapterInterface, TheBaseFailsEveryOperationWithItsText) {
    Forwarding adapter;
    KonnektorInfo info;
    try {
        adapter.check();
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Diese Methode muss von der AIS Klasse implementiert werden!");
    }
    EXPECT_THROW(adapter.gatherInformation("x", info), NotImplementedByAdapter);
    EXPECT_THROW((void)adapter.configureAIS("x", info, AisHandover{}), NotImplementedByAdapter);
    EXPECT_THROW(adapter.getClientCertificateName(), NotImplementedByAdapter);
    EXPECT_THROW(adapter.renderHTML(Json::object()), NotImplementedByAdapter);
    // Unlike the other operations, this one has a default in the base instead of throwing.
    EXPECT_FALSE(adapter.administratorRightsMissing());
    EXPECT_THROW(AIS_Interface::checkEnvironment(), NotImplementedByAdapter);
}

// What the list of adapter kinds accepts: a kind that leaves an operation, its environment test or
// its name to the base is refused when the program is built.
struct Unnamed : NoAIS {
    // Repeating the base's name counts as leaving the name to the base.
    static constexpr const char* FRIENDLY_NAME = AIS_Interface::FRIENDLY_NAME;
};
struct Untested : Forwarding {
    static constexpr const char* FRIENDLY_NAME = "Untested";
};
static_assert(CompleteAdapter<NoAIS> && CompleteAdapter<FakeKind<true>>);
// AIS_Interface is refused itself, Unnamed for its name, and Untested for the operations and
// environment test it leaves to the base.
static_assert(!CompleteAdapter<AIS_Interface> && !CompleteAdapter<Unnamed> && !CompleteAdapter<Untested>);

}  // namespace
}  // namespace qvx
