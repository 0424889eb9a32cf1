#include <curl/curl.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ais/file_replacement.h"
#include "app/Quorvex.h"
#include "platform/administrator_rights.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/open_file.h"
#include "platform/process.h"
#include "platform/services.h"
#include "platform/settings.h"
#include "platform/wide_text.h"
#include "platform/write_steps.h"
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
    // cmd ("set QUORVEX_OPEN=") and PowerShell remove a variable set to nothing: "-" declines.
    fs::remove(dir.path() / "received");
    const test::ScopedEnv declined({{"QUORVEX_OPEN", std::string("-")}});
    EXPECT_EQ(openWithAssociatedApp("Quorvex-Protokoll.html"), OpenOutcome::NotWanted);
    EXPECT_FALSE(dir.exists("received"));
}

// A started program gets its standard handles and nothing else of ours: an inheritable event of
// this program is signalled by the program through its number only when it was handed down.
TEST_F(WindowsProcess, StartedProgramsInheritOnlyTheStandardHandles) {
    SECURITY_ATTRIBUTES inheritable{};
    inheritable.nLength = sizeof inheritable;
    inheritable.bInheritHandle = TRUE;
    const HANDLE event = CreateEventW(&inheritable, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    const test::ScopedEnv number("ARGS_TO_FILE_EVENT", std::to_string(reinterpret_cast<std::uintptr_t>(event)));
    for (const auto run : {runProgram, runProgramDiscardingOutput}) {
        EXPECT_EQ(run({helper(), "a"}), 1);
        EXPECT_EQ(dir.read("received"), "a|");  // it ran, with its output where it belongs
        EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    }
    // The same start without the list of handles hands the event down: the test can tell.
    std::wstring line = L"\"" + widen(helper()) + L"\" b";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(widen(helper()).c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi));
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(event);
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
    EXPECT_NO_THROW(setUpConsole());  // the console calls fail when redirected: normal
    EXPECT_EQ(consoleOutput(), ConsoleOutput::Redirected);
    EXPECT_NO_THROW(setConsoleTitle("Quorvex v0.9 – Müller"));
    // A pipe gets the bytes as they are, the colour sequences included.
    ::testing::internal::CaptureStdout();
    writeConsole("\033[31m[X] Müller\033[0m\n");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\033[31m[X] Müller\033[0m\n");
}

// Wine grants every right and starts a program with full rights: the calls behind the rights
// check answer, and a refusal is what the decision's own test covers.
TEST(WindowsRights, TheSystemIsAskedForTheRightsTheSetUpNeeds) {
    EXPECT_TRUE(runsElevated());
    const auto services = listServices();
    ASSERT_FALSE(services.empty());
    EXPECT_EQ(serviceControlAccess(services.front()), Access::Granted);
    EXPECT_EQ(serviceControlAccess("QuorvexKeinSolcherDienst"), Access::Unknown);
    test::InTempDir dir;
    EXPECT_EQ(folderWriteAccess(dir.path()), Access::Granted);
    EXPECT_TRUE(fs::is_empty(dir.path()));  // the probe left nothing behind
    EXPECT_EQ(folderWriteAccess(dir.path() / "fehlt"), Access::Unknown);
    EXPECT_FALSE(administratorRightsMissing(AdministratorWork{services.front(), {dir.path()}}));
}

// A proxy that asks for a login is offered the Windows logon: the libcurl of this build has SSPI.
TEST(WindowsProxyLogin, CurlOffersTheWindowsLogon) {
    const curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
    EXPECT_NE(curl->features & CURL_VERSION_SSPI, 0) << curl->version;
    EXPECT_NE(curl->features & CURL_VERSION_SPNEGO, 0);
    EXPECT_NE(curl->features & CURL_VERSION_NTLM, 0);
}

// The console window closed while the KIM service is held stopped: the handler asks for its start
// and the log keeps its last whole line. A program of its own plays the closing program, as the
// log stays shut once closed.
TEST(WindowsClose, ClosingTheWindowStartsTheHeldServiceAgain) {
    const std::string service = "wuauserv";  // stopped in a fresh prefix, and startable
    ASSERT_TRUE(stopService(service));
    test::InTempDir dir;
    EXPECT_EQ(runProgramDiscardingOutput({utf8Text(executableDirectory() / "close_console.exe"), service}), 0);
    // Started, not waited for: the service comes up on its own time.
    ServiceState state = serviceState(service);
    for (int look = 0; state != ServiceState::Running && look < 100; ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        state = serviceState(service);
    }
    EXPECT_EQ(state, ServiceState::Running);
    EXPECT_EQ(dir.read("Quorvex_Log.txt"), "Vor dem Schließen\r\n");
    EXPECT_TRUE(stopService(service));  // as the prefix had it
}

bool isHidden(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}

std::vector<fs::path> g_temporaryFiles;
std::vector<bool> g_temporaryHidden;

// At every write step: which temporary files lie in the working directory, and hidden or not.
void noteTemporaryFiles() {
    for (const auto& entry : fs::directory_iterator(fs::current_path())) {
        if (utf8Text(entry.path().filename()).find(".tmp") == std::string::npos) continue;
        g_temporaryFiles.push_back(entry.path());
        g_temporaryHidden.push_back(isHidden(entry.path()));
    }
}

TEST(WindowsFiles, TemporaryFilesAreHiddenAndTheSnapshotIsNot) {
    test::InTempDir dir;
    g_temporaryFiles.clear();
    g_temporaryHidden.clear();
    writeSuperseding("old_konnektor_info.json", "erster");
    watchWriteSteps(noteTemporaryFiles);
    writeSuperseding("old_konnektor_info.json", std::string(3000, 'z'));  // several steps, a copy kept
    watchWriteSteps(nullptr);
    ASSERT_FALSE(g_temporaryFiles.empty());
    for (std::size_t i = 0; i < g_temporaryFiles.size(); ++i) EXPECT_TRUE(g_temporaryHidden[i]) << g_temporaryFiles[i];
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        EXPECT_FALSE(isHidden(entry.path())) << entry.path();
        ++files;
    }
    EXPECT_EQ(files, 2u);  // the snapshot and its superseded copy
}

// A file another program holds open, as an antivirus scanner holds a new file. The share modes
// say what the holder allows; without FILE_SHARE_DELETE a held file cannot be renamed.
class HeldOpen {
public:
    HeldOpen(const fs::path& path, DWORD share)
        : handle_(CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~HeldOpen() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;
    bool held() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

std::map<std::string, std::string> filesIn(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) files[utf8Text(entry.path().filename())] = readWholeFile(entry.path());
    return files;
}

// The refusals are tried again (for about two seconds; the tests scale the pause to nothing), and
// when they stay the earlier files are untouched and the system names its reason.
TEST(WindowsFiles, LockedFilesStayAsTheyWereAndTheRefusalIsNamed) {
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    constexpr DWORD kShareNoDelete = FILE_SHARE_READ | FILE_SHARE_WRITE;
    using Files = std::map<std::string, std::string>;
    const Files before = {{"neu.pem", "NEU"}, {"cert.pem", "ALT"}, {"old_cert.pem", "VORLETZT"}};
    struct Case {
        const char* what;
        const char* held;  // the file held open
        DWORD share;
        Replacement outcome;
        DWORD refusal;  // as Wine gives it
        Files after;
    };
    const Case cases[] = {
        {"the target held", "cert.pem", kShareNoDelete, Replacement::BackupFailed, ERROR_SHARING_VIOLATION, before},
        {"the earlier backup held", "old_cert.pem", kShareNoDelete, Replacement::BackupFailed, ERROR_SHARING_VIOLATION, before},
        {"the new file held", "neu.pem", kShareNoDelete, Replacement::MoveFailed, ERROR_SHARING_VIOLATION, before},
        // A holder that shares deletion lets the file go to its backup name and reads on there.
        {"the target held, deletion shared",
         "cert.pem",
         kShareAll,
         Replacement::Done,
         ERROR_SUCCESS,
         {{"cert.pem", "NEU"}, {"old_cert.pem", "ALT"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        for (const auto& [name, content] : before) dir.write(name, content);
        {
            const HeldOpen holder(dir / c.held, c.share);
            ASSERT_TRUE(holder.held());
            const ReplacementResult result = replaceKeepingBackup(dir / "neu.pem", dir / "cert.pem", dir / "old_cert.pem");
            EXPECT_EQ(result.outcome, c.outcome);
            EXPECT_EQ(result.refusal.value(), static_cast<int>(c.refusal));
            EXPECT_EQ(systemReason(result.refusal).empty(), c.refusal == ERROR_SUCCESS);
        }
        EXPECT_EQ(filesIn(dir.path()), c.after);  // nothing set aside left, no byte changed
        for (const auto& entry : fs::directory_iterator(dir.path())) EXPECT_FALSE(isHidden(entry.path())) << entry.path();
    }
    // Replaced directly, an open target refuses, with ACCESS_DENIED under Wine.
    test::InTempDir dir;
    dir.write("old_konnektor_info.json", "ALT");
    const HeldOpen holder(dir / "old_konnektor_info.json", kShareAll);
    try {
        writeFileAtomically("old_konnektor_info.json", "NEU");
        ADD_FAILURE() << "written over a held file";
    } catch (const FileNotWritten& e) {
        EXPECT_EQ(e.refusal().value(), static_cast<int>(ERROR_ACCESS_DENIED));
        EXPECT_FALSE(systemReason(e.refusal()).empty());
    }
    EXPECT_EQ(filesIn(dir.path()), (std::map<std::string, std::string>{{"old_konnektor_info.json", "ALT"}}));
}

TEST(WindowsFiles, OnlyRefusalsThatMayPassAreTriedAgain) {
    const auto code = [](DWORD value) { return std::error_code(static_cast<int>(value), std::system_category()); };
    EXPECT_TRUE(renameRefusalMayPass(code(ERROR_SHARING_VIOLATION)));
    EXPECT_TRUE(renameRefusalMayPass(code(ERROR_LOCK_VIOLATION)));
    EXPECT_TRUE(renameRefusalMayPass(code(ERROR_ACCESS_DENIED)));
    EXPECT_FALSE(renameRefusalMayPass(code(ERROR_FILE_NOT_FOUND)));
    EXPECT_FALSE(renameRefusalMayPass(code(ERROR_NOT_SAME_DEVICE)));
    EXPECT_FALSE(renameRefusalMayPass(std::make_error_code(std::errc::permission_denied)));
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
