// The decisions behind the platform layer's system calls, each a table of cases: they hold on
// every system, and the Windows build runs them under Wine as well.
#include <gtest/gtest.h>

#include <cstdint>

#include "net/http_session.h"
#include "net/transfer_failure.h"
#include "platform/administrator_rights.h"
#include "platform/console.h"
#include "platform/inherited_handles.h"
#include "platform/open_file.h"

namespace qvx {
namespace {

TEST(AdministratorRights, MissingOnlyWithoutFullRightsAndAfterARefusal) {
    using A = Access;
    // elevated says whether the program started with full rights. answers lists, in order, what
    // each access check returned.
    struct Case {
        const char* what;
        bool elevated;
        std::vector<Access> answers;
        bool missing;
    };
    // Rights are missing only when the program was not elevated and some answer was Denied. With
    // full rights nothing is missing. No answers, all Granted, or only Unknown answers also count
    // as present.
    const Case cases[] = {
        {"started as administrator, the service refused", true, {A::Denied}, false},
        {"started as administrator, nothing to ask", true, {}, false},
        {"double-clicked, the service refused", false, {A::Denied}, true},
        {"double-clicked, a protected folder refused", false, {A::Granted, A::Granted, A::Denied}, true},
        {"double-clicked, the service and the folders granted", false, {A::Granted, A::Granted}, false},
        {"double-clicked, nothing that needs an administrator", false, {}, false},
        {"double-clicked, the answers unclear", false, {A::Unknown, A::Unknown}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(administratorRightsMissing(c.elevated, c.answers), c.missing) << c.what;
}

TEST(ConsoleOutput, KindFollowsWhatTheSystemAnswered) {
    // The two answers map to three kinds. Both true is a terminal, both false is redirected
    // output, and true then false is the plain console.
    EXPECT_EQ(classifyConsoleOutput(false, false), ConsoleOutput::Redirected);
    EXPECT_EQ(classifyConsoleOutput(true, true), ConsoleOutput::Terminal);
    EXPECT_EQ(classifyConsoleOutput(true, false), ConsoleOutput::Plain);  // the legacy console
}

TEST(ConsoleOutput, PlainConsoleGetsTheTextWithoutItsSequences) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Only complete "ESC [" sequences are removed: the colours and the line erase "\033[K". A
    // carriage return stays. An "ESC ]" title sequence and a sequence cut off before its final
    // letter are passed through unchanged.
    const Case cases[] = {
        {"\033[31m[X] Fehler (F301)!\033[0m", "[X] Fehler (F301)!"},
        {"\033[33mPrüfen Sie Müller\033[0m\n", "Prüfen Sie Müller\n"},
        {"\r\033[K   | Lade TSL.xml ... 3 s", "\r   | Lade TSL.xml ... 3 s"},
        {"\033]0;Quorvex v0.9\007", "\033]0;Quorvex v0.9\007"},  // not a colour sequence: left to the console
        {"Rest \033[31", "Rest \033[31"},                        // cut short: no sequence after all
        {"ohne Farbe", "ohne Farbe"},
    };
    for (const auto& c : cases) EXPECT_EQ(withoutControlSequences(c.in), c.out) << c.in;
}

// Turns a number into a handle-sized value. The tests only compare such values and never use them
// as real handles.
void* handle(std::uintptr_t value) { return reinterpret_cast<void*>(value); }

TEST(InheritedHandles, EachHandleOnceAndNoneThatIsNoHandle) {
    // All bits set: the value the function treats as no handle.
    void* const invalid = handle(~std::uintptr_t{0});
    struct Case {
        const char* what;
        std::initializer_list<void*> in;
        std::vector<void*> out;
    };
    // A duplicate keeps its first place. Null and the all-ones value are dropped, so three empty
    // inputs give an empty list.
    const Case cases[] = {
        {"three different handles", {handle(4), handle(8), handle(12)}, {handle(4), handle(8), handle(12)}},
        {"output and error the same", {handle(4), handle(8), handle(8)}, {handle(4), handle(8)}},
        {"no input", {nullptr, handle(8), handle(8)}, {handle(8)}},
        {"an invalid handle", {invalid, handle(8), handle(12)}, {handle(8), handle(12)}},
        {"nothing at all", {nullptr, nullptr, invalid}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(inheritedHandleList(c.in), c.out) << c.what;
}

TEST(ProtocolOpener, EmptyOrDashMeansDoNotOpen) {
    // Only the exact texts "" and "-" decline. "--" counts as the name of a program to open the
    // file with.
    EXPECT_TRUE(openingDeclined(""));
    EXPECT_TRUE(openingDeclined("-"));
    EXPECT_FALSE(openingDeclined("firefox"));
    EXPECT_FALSE(openingDeclined("--"));
}

TEST(ServerTrust, ACaFileDecidesAloneElseTheSystemsTrust) {
    struct Case {
        const char* what;
        SessionOptions options;
        bool systemBuildsChains;
        ServerTrust trust;
    };
    // Without peer verification nothing is checked, CA file or not. A CA file decides alone on any
    // system. Otherwise the result depends on whether the system builds chains itself: SystemChain
    // if so, SystemStore if not.
    const Case cases[] = {
        {"the Konnektor", {.verifyPeer = false, .useProxy = false, .caFile = {}}, true, ServerTrust::NotChecked},
        {"a CA file on Windows",
         {.verifyPeer = true, .useProxy = true, .caFile = "C:\\Praxis\\ca.pem"},
         true,
         ServerTrust::CaFile},
        {"a CA file elsewhere", {.verifyPeer = true, .useProxy = true, .caFile = "/etc/ca.pem"}, false, ServerTrust::CaFile},
        {"no CA file on Windows", {.verifyPeer = true, .useProxy = true, .caFile = {}}, true, ServerTrust::SystemChain},
        {"no CA file elsewhere", {.verifyPeer = true, .useProxy = true, .caFile = {}}, false, ServerTrust::SystemStore},
    };
    for (const auto& c : cases) EXPECT_EQ(serverTrustFor(c.options, c.systemBuildsChains), c.trust) << c.what;
}

TEST(TransferFailure, OnlyAProxyThatAsksForALoginIsNamed) {
    const std::string login = " Grund: Proxy verlangt Anmeldung (407)";
    // Only status 407 is named, whether it arrives inside a transport error or as an HTTP
    // response. A 403 tunnel refusal and a failed connect give an empty reason. The reason starts
    // with a blank so that it can be appended to a message.
    EXPECT_EQ(failureReason(TransportError(56, "CONNECT tunnel failed, response 407", 407)), login);
    EXPECT_EQ(failureReason(TransportError(56, "CONNECT tunnel failed, response 403", 403)), "");
    EXPECT_EQ(failureReason(TransportError(7, "Couldn't connect to server")), "");
    EXPECT_EQ(failureReason(HttpResponse{.status = 407, .headers = {}, .body = {}}), login);
    EXPECT_EQ(failureReason(HttpResponse{.status = 404, .headers = {}, .body = {}}), "");
}

}  // namespace
}  // namespace qvx
