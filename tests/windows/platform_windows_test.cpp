#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/Quorvex.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/open_file.h"
#include "platform/process.h"
#include "platform/services.h"
#include "platform/settings.h"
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
    EXPECT_EQ(narrow(widen("a\xff"
                           "b")),
              "a\xef\xbf\xbd"
              "b");  // invalid UTF-8 becomes U+FFFD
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

// A copy of the helper under another name, removed again at the end.
class ProgramCopy {
public:
    ProgramCopy(const fs::path& from, fs::path to) : path_(std::move(to)) { fs::copy_file(from, path_); }
    ~ProgramCopy() {
        std::error_code ec;
        fs::remove(path_, ec);
    }
    ProgramCopy(const ProgramCopy&) = delete;
    ProgramCopy& operator=(const ProgramCopy&) = delete;

private:
    fs::path path_;
};

// Left to itself the system would take a tool named on a command line from beside the running
// program before the working directory; every way of starting takes the one found first.
TEST_F(WindowsProcess, TheToolOfTheWorkingDirectoryRunsNotACopyBesideTheProgram) {
    const ProgramCopy beside(utf8Path(helper()), executableDirectory() / "tessel.exe");
    const ProgramCopy here(utf8Path(helper()), dir.path() / "tessel.exe");
    const std::string workingDirectory = utf8Text(fs::current_path());
    const std::string line = R"(tessel.exe swrp quorvex config konnektorB64="S29ubmVrdG9yLTE=" ip=10.0.0.1 tls=true )"
                             R"(clientp12="./PVS Empfang.p12" errorlog="errorlog.txt")";
    EXPECT_EQ(runCommandLineDiscardingOutput(line), 8);
    EXPECT_EQ(dir.read("started_from"), workingDirectory);
    EXPECT_EQ(dir.read("received"),
              "swrp|quorvex|config|konnektorB64=S29ubmVrdG9yLTE=|ip=10.0.0.1|tls=true|clientp12=./PVS Empfang.p12|"
              "errorlog=errorlog.txt|");
    for (const auto run : {runProgram, runProgramDiscardingOutput}) {
        fs::remove(dir.path() / "started_from");
        EXPECT_EQ(run({"tessel.exe", "getinfo"}), 1);
        EXPECT_EQ(dir.read("started_from"), workingDirectory);
    }
}

// PowerShell comes from the system directory; one in the working directory (often the practice
// software's folder) is never started. Wine's own stands in for it there.
TEST_F(WindowsProcess, KimDiagnosisNeverRunsAPowerShellOfTheWorkingDirectory) {
    const ProgramCopy fake(utf8Path(helper()), dir.path() / "powershell.exe");
    dir.write("KIM-Debug.ps1", "Write-Host lokal\r\n");
    ASSERT_TRUE(findSystemProgram("WindowsPowerShell\\v1.0\\powershell.exe"));
    EXPECT_TRUE(startKIMdebug());
    EXPECT_FALSE(dir.exists("received"));
    EXPECT_FALSE(findSystemProgram("keine-solche-datei-qvx.exe"));
}

TEST_F(WindowsProcess, TheConfiguredOpenerGetsTheFileName) {
    const test::ScopedEnv opener({{"QUORVEX_OPEN", helper()}, {"ARGS_TO_FILE_EXIT", "0"}});
    EXPECT_EQ(openWithAssociatedApp("Quorvex-Protokoll Müller.html"), OpenOutcome::Opened);
    EXPECT_EQ(dir.read("received"), "Quorvex-Protokoll Müller.html|");
    const test::ScopedEnv missing({{"QUORVEX_OPEN", std::string("keine-solche-datei-qvx.exe")}});
    EXPECT_EQ(openWithAssociatedApp("Quorvex-Protokoll.html"), OpenOutcome::NoOpener);
}

// The C runtime's narrow environment is in the ANSI code page, which has no "√" and, in many
// code pages, no "ü" either; the values arrive as the UTF-16 the system holds.
TEST(WindowsEnvironment, ValuesArriveAsUtf8WhateverTheCodePage) {
    struct Case {
        std::wstring name;
        std::optional<std::wstring> value;  // nothing: not set
    };
    const Case cases[] = {
        {L"QVX_TEST_CA_BUNDLE", L"C:\\Zertifikate M\u00fcller\\Praxis \u221a.pem"},
        {L"QVX_TEST_LONG", std::wstring(1000, L'\u00e4')},  // longer than a first guess at the size
        {L"QVX_TEST_EMPTY", L""},                           // set but empty, as QUORVEX_OPEN= is
        {L"QVX_TEST_UNSET", std::nullopt},
    };
    for (const auto& c : cases) {
        if (c.value) {
            ASSERT_TRUE(SetEnvironmentVariableW(c.name.c_str(), c.value->c_str()));
        }
        const std::string name = narrow(c.name);
        const auto expected = c.value ? std::optional<std::string>(narrow(*c.value)) : std::nullopt;
        EXPECT_EQ(settings::environment(name.c_str()), expected) << name;
        if (name == "QVX_TEST_CA_BUNDLE") {
            EXPECT_EQ(settings::environment(name.c_str()), "C:\\Zertifikate Müller\\Praxis √.pem");
        }
        SetEnvironmentVariableW(c.name.c_str(), nullptr);
    }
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
