#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/open_file.h"
#include "platform/process.h"
#include "platform/services.h"
#include "platform/wide_text.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace qvx {
namespace {
namespace fs = std::filesystem;
using Args = std::vector<std::string>;

TEST(WideText, TravelsBetweenUtf8AndUtf16) {
    struct Case {
        const char* utf8;
        const wchar_t* utf16;
    };
    const Case cases[] = {
        {"", L""},
        {"Praxis", L"Praxis"},
        {"Müller Weiß", L"M\u00fcller Wei\u00df"},
        {"Ärzte €", L"\u00c4rzte \u20ac"},
        {"😀", L"\U0001F600"},  // beyond the basic plane: a surrogate pair
    };
    for (const auto& c : cases) {
        EXPECT_EQ(widen(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(narrow(c.utf16), c.utf8) << c.utf8;
        EXPECT_EQ(utf8Path(c.utf8).native(), c.utf16) << c.utf8;
        EXPECT_EQ(utf8Text(fs::path(c.utf16)), c.utf8) << c.utf8;
    }
    EXPECT_EQ(narrow(widen("a\xff" "b")), "a\xef\xbf\xbd" "b");  // invalid UTF-8 becomes U+FFFD
}

TEST(WindowsFiles, NamesWithUmlautsAreTheSameFilesForTheSystem) {
    test::InTempDir dir;
    const fs::path name = utf8Path("Praxis Müller.p12");
    writeFileAtomically(name, "erster");
    EXPECT_TRUE(fs::exists(dir.path() / L"Praxis M\u00fcller.p12"));
    EXPECT_EQ(readWholeFile(name), "erster");
    writeSuperseding(name, "zweiter");
    EXPECT_EQ(readWholeFile(name), "zweiter");
    const fs::path kept = supersededName(name, modificationTime(dir.path() / L"Praxis M\u00fcller.p12"));
    EXPECT_TRUE(utf8Text(kept).starts_with("Praxis Müller_")) << utf8Text(kept);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

// The programs are started beside this test: args_to_file writes what it received to "received".
class WindowsProcess : public ::testing::Test {
protected:
    std::string helper() const { return utf8Text(executableDirectory() / "args_to_file.exe"); }
    test::InTempDir dir;
};

TEST_F(WindowsProcess, ProgramsBesideTheExecutableAreFound) {
    EXPECT_TRUE(fs::is_regular_file(executableDirectory() / "windows_unit_tests.exe"));
    EXPECT_EQ(findProgram(helper()), fs::path(widen(helper())));
    EXPECT_FALSE(findProgram("keine-solche-datei-qvx"));
    EXPECT_TRUE(findProgram("cmd.exe"));  // through the system's search path
}

TEST_F(WindowsProcess, ArgumentListsArriveAsTheyWere) {
    const Args cases[] = {
        {},
        {"swrp", "a b", "", "c\"d", "e\\", "Müller Praxis", "tab\there"},
        {"clientp12=./PVS Empfang.p12", "errorlog=errorlog.txt"},
    };
    for (const auto& args : cases) {
        Args line{helper()};
        line.insert(line.end(), args.begin(), args.end());
        std::string expected;
        for (const auto& a : args) expected += a + "|";
        EXPECT_EQ(runProgramDiscardingOutput(line), static_cast<int>(args.size()));
        EXPECT_EQ(dir.read("received"), expected);
        EXPECT_EQ(runProgram(line), static_cast<int>(args.size()));
        EXPECT_EQ(dir.read("received"), expected);
    }
    EXPECT_THROW(runProgramDiscardingOutput({"keine-solche-datei-qvx"}), std::runtime_error);
    EXPECT_THROW(runProgram({"keine-solche-datei-qvx"}), std::runtime_error);
}

TEST_F(WindowsProcess, CommandLinesReachTheProgramSplitAsHereWithoutAShell) {
    const std::string lines[] = {
        R"(swrp "a b" c\"d "" e\\"f g" ./x.p12)",
        R"(konnektorB64="S29ubmVrdG9yLTE=" clientp12="./Praxis Müller.p12" a&b|c %PATH%)",
    };
    for (const auto& rest : lines) {
        const std::string line = "\"" + helper() + "\" " + rest;
        auto args = splitWindowsCommandLine(line);
        args.erase(args.begin());
        std::string expected;
        for (const auto& a : args) expected += a + "|";
        EXPECT_EQ(runCommandLineDiscardingOutput(line), static_cast<int>(args.size())) << line;
        EXPECT_EQ(dir.read("received"), expected) << line;
    }
    EXPECT_THROW(runCommandLineDiscardingOutput("\"keine solche datei\" a"), std::runtime_error);
}

TEST_F(WindowsProcess, TheConfiguredOpenerGetsTheFileName) {
    const test::ScopedEnv opener({{"QUORVEX_OPEN", helper()}, {"ARGS_TO_FILE_EXIT", "0"}});
    EXPECT_EQ(openWithAssociatedApp("Quorvex-Protokoll Müller.html"), OpenOutcome::Opened);
    EXPECT_EQ(dir.read("received"), "Quorvex-Protokoll Müller.html|");
    const test::ScopedEnv missing({{"QUORVEX_OPEN", std::string("keine-solche-datei-qvx.exe")}});
    EXPECT_EQ(openWithAssociatedApp("Quorvex-Protokoll.html"), OpenOutcome::NoOpener);
}

TEST(WindowsServices, TheServiceManagerListsTheInstalledServices) {
    const auto names = listServices();
    EXPECT_FALSE(names.empty());
    for (const auto& n : names) EXPECT_FALSE(n.empty());
    // A service the manager does not know neither stops nor starts; nothing is thrown.
    EXPECT_EQ(serviceState("QuorvexKeinSolcherDienst"), ServiceState::Unknown);
    EXPECT_FALSE(stopService("QuorvexKeinSolcherDienst"));
    EXPECT_FALSE(startService("QuorvexKeinSolcherDienst"));
}

// "net start" ends with an error for a service that already runs; the manager's answer counts.
TEST(WindowsServices, AServiceAlreadyRunningCountsAsStarted) {
    std::string running;
    for (const auto& name : listServices())
        if (running.empty() && serviceState(name) == ServiceState::Running) running = name;
    ASSERT_FALSE(running.empty()) << "no running service to ask about";
    EXPECT_TRUE(startService(running)) << running;
    EXPECT_EQ(serviceState(running), ServiceState::Running) << running;
}

TEST(WindowsConsole, RedirectedOutputIsNoTerminal) {
    EXPECT_FALSE(stdoutIsTerminal());
    EXPECT_NO_THROW(enableConsoleColours());  // the console calls fail when redirected: normal
    EXPECT_NO_THROW(setConsoleTitle("Quorvex v0.9 – Müller"));
}

TEST(WindowsInterrupt, PausesEndAtOnceAfterCtrlC) {
    installInterruptHandler();
    ASSERT_NE(interruptWakeEvent(), nullptr);
    SetEvent(static_cast<HANDLE>(interruptWakeEvent()));  // what the handler does besides the flag
    EXPECT_NO_THROW(pauseFor(std::chrono::milliseconds(1)));
    clearInterrupt();
    EXPECT_FALSE(interruptRequested());
}

}  // namespace
}  // namespace qvx
