#include <curl/curl.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ais/QVX_AIS_PELTIS.h"
#include "ais/file_replacement.h"
#include "app/Quorvex.h"
#include "app/setup_progress.h"
#include "app/snapshot.h"
#include "konnektor/client_certificates.h"
#include "platform/administrator_rights.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/open_file.h"
#include "platform/owner_only_windows.h"
#include "platform/process.h"
#include "platform/services.h"
#include "platform/settings.h"
#include "platform/wide_text.h"
#include "platform/write_steps.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "util/snapshot_text.h"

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

// A console that would show colour sequences as garbage (Windows 10 1507, the legacy console) gets
// the text without them: written to a console screen buffer that does not interpret them, and
// read back from it, the characters hold no ESC.
// Wine gives a console only to a program started on a terminal: windows_console_test starts this one
// on a pseudo-terminal, with QVX_CONSOLE_EXPECTED set, and there a missing console is a failure.
TEST(WindowsConsole, TheColourlessWriterLeavesNoEscapeInTheConsole) {
    const bool expected = settings::environment("QVX_CONSOLE_EXPECTED").has_value();
    if (!GetConsoleWindow()) AllocConsole();
    const HANDLE buffer = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                    CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (buffer == INVALID_HANDLE_VALUE) {
        ASSERT_FALSE(expected) << "no console screen buffer (" << GetLastError() << ")";
        GTEST_SKIP() << "Wine offers no console screen buffer without a terminal (windows_console_test has one)";
    }
    // As the legacy console has it: no interpretation of the sequences.
    ASSERT_TRUE(SetConsoleMode(buffer, ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT));
    writeColourless(buffer, "\033[31m[X] Müller\033[0m \033[33mgelb\033[0m");
    std::wstring row(40, L' ');
    DWORD read = 0;
    ASSERT_TRUE(ReadConsoleOutputCharacterW(buffer, row.data(), static_cast<DWORD>(row.size()), COORD{0, 0}, &read));
    CloseHandle(buffer);
    row.resize(read);
    EXPECT_EQ(row.find(L'\x1b'), std::wstring::npos) << narrow(row);
    EXPECT_TRUE(row.starts_with(L"[X] M\u00fcller gelb")) << narrow(row);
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

// Waits, looking every 50 ms, until `done` holds or `limit` has passed; whether it holds.
template <typename Condition>
bool waitUntil(Condition done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The stand-in service (stand_in_service.exe), installed for one test and removed again. Once asked
// to stop it stays STOP_PENDING until the file `mayStop` exists.
class StandInService {
public:
    StandInService(const std::string& name, const fs::path& mayStop)
        : name_(name), mayStop_(mayStop), manager_(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)) {
        const std::wstring binary = L"\"" + (executableDirectory() / "stand_in_service.exe").native() + L"\" " + widen(name) +
                                    L" \"" + mayStop.native() + L"\"";
        if (manager_)
            service_ = CreateServiceW(manager_, widen(name).c_str(), widen(name).c_str(), SERVICE_ALL_ACCESS,
                                      SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, binary.c_str(),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    ~StandInService() {
        if (service_) {
            letStop();
            SERVICE_STATUS status{};
            ControlService(service_, SERVICE_CONTROL_STOP, &status);
            waitUntil([&] { return serviceState(name_) == ServiceState::Stopped; }, std::chrono::seconds(60));
            DeleteService(service_);
            CloseServiceHandle(service_);
        }
        if (manager_) CloseServiceHandle(manager_);
    }
    StandInService(const StandInService&) = delete;
    StandInService& operator=(const StandInService&) = delete;

    bool installed() const { return service_ != nullptr; }
    bool start() const { return StartServiceW(service_, 0, nullptr) != 0; }
    // What "net stop" asks of it: the stop begins.
    bool askToStop() const {
        SERVICE_STATUS status{};
        return ControlService(service_, SERVICE_CONTROL_STOP, &status) != 0;
    }
    void letStop() const { std::ofstream touch(mayStop_); }
    bool reaches(ServiceState state) const {
        return waitUntil([&] { return serviceState(name_) == state; }, std::chrono::seconds(150));
    }

private:
    std::string name_;
    fs::path mayStop_;
    SC_HANDLE manager_ = nullptr;
    SC_HANDLE service_ = nullptr;
};

// A program started without waiting for it.
class Started {
public:
    explicit Started(const Args& args) {
        std::wstring line;
        for (const auto& a : args) line += widen(quoteWindowsArgument(a)) + L" ";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (CreateProcessW(widen(args.front()).c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            CloseHandle(pi.hThread);
            process_ = pi.hProcess;
        }
    }
    ~Started() {
        if (process_) {
            WaitForSingleObject(process_, INFINITE);
            CloseHandle(process_);
        }
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    bool running() const { return process_ != nullptr; }
    bool endsWithin(std::chrono::seconds limit) const {
        return WaitForSingleObject(process_, static_cast<DWORD>(limit.count() * 1000)) == WAIT_OBJECT_0;
    }
    DWORD exitCode() const {
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        return code;
    }

private:
    HANDLE process_ = nullptr;
};

// The console window closed while the KIM service is held: stopped already, or still stopping (a
// stop may take far longer than the few seconds Windows leaves the closing program). The handler
// returns while the stop goes on, and the service runs again in the end either way, the slow stop's
// start left to the helper. The log keeps its last whole line. A program of its own plays the closing
// program, as the log stays shut once closed.
TEST(WindowsClose, ClosingTheWindowStartsTheHeldServiceAgain) {
    const std::string service = "QuorvexStandInKim";
    const struct {
        const char* what;
        bool stopEnded;  // before the window is closed
    } cases[] = {{"stopped", true}, {"still stopping", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::InTempDir dir;
        const StandInService standIn(service, dir.path() / "stop-may-end");
        ASSERT_TRUE(standIn.installed());
        ASSERT_TRUE(standIn.start());
        ASSERT_TRUE(standIn.reaches(ServiceState::Running));
        if (c.stopEnded) standIn.letStop();
        ASSERT_TRUE(standIn.askToStop());
        ASSERT_TRUE(standIn.reaches(c.stopEnded ? ServiceState::Stopped : ServiceState::Stopping));

        const Started closing({utf8Text(executableDirectory() / "close_console.exe"), service});
        ASSERT_TRUE(closing.running());
        // Far beyond the handler's own limit; a handler that waits for the stop to end never gets here.
        const bool returned = closing.endsWithin(std::chrono::seconds(60));
        EXPECT_TRUE(returned) << "the handler waits for the stop to end";
        if (!c.stopEnded) {
            EXPECT_EQ(serviceState(service), ServiceState::Stopping);  // the window is long gone by now
            standIn.letStop();
        }
        if (!returned) continue;  // the start is still to come from the handler itself
        EXPECT_EQ(closing.exitCode(), 0u);
        EXPECT_TRUE(standIn.reaches(ServiceState::Running));
        EXPECT_EQ(dir.read("Quorvex_Log.txt"), "Vor dem Schließen\r\n");
    }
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

// The PELTIS step that puts the new server certificate in place of the practice software's, while
// another program holds that file open (a scanner, the practice software itself), with the real
// pauses: a holder that lets go after about 300 ms is waited for, and the certificate is
// replaced; one that never lets go gets the red line naming the file, and nothing has changed.
TEST(WindowsFiles, AHeldFileIsWaitedForAndOneNeverLetGoIsNamed) {
    constexpr DWORD kShareNoDelete = FILE_SHARE_READ | FILE_SHARE_WRITE;
    using Files = std::map<std::string, std::string>;
    const std::string replaced = "[√] .pem-Zertifikat kopiert -> '.../egk_config/Zertifikate/server_cert.pem'";
    const std::string named =
        "[X] Die Datei '.../egk_config/Zertifikate/server_cert.pem' konnte nicht in 'old_server_cert.pem' umbenannt werden! "
        "Grund: ";
    const struct {
        const char* what;
        std::optional<std::chrono::milliseconds> letGoAfter;  // nothing: not while the step runs
        std::string line;
        Files after;
    } cases[] = {
        {"lets go after about 300 ms",
         std::chrono::milliseconds(300),
         replaced,
         {{"server_cert.pem", "NEU"}, {"old_server_cert.pem", "ALT"}}},
        {"never lets go", std::nullopt, named, {{"server_cert.pem", "ALT"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::InTempDir dir;
        // No database: its connection fails at once, without a word on the network.
        const test::ScopedEnv env({{"QUORVEX_PAUSE_SCALE", "1"}, {"PGSERVICE", "quorvex-keine-datenbank"}});
        dir.write("peltis.exe", "");
        dir.write("server_cert.pem", "NEU");
        const fs::path certificates = dir.path() / "egk_config" / "Zertifikate";
        fs::create_directories(certificates);
        test::writeFile(certificates / "server_cert.pem", "ALT");
        PELTIS peltis;
        KonnektorInfo info = Json::object();
        std::string shown;
        {
            auto holder = std::make_unique<HeldOpen>(certificates / "server_cert.pem", kShareNoDelete);
            ASSERT_TRUE(holder->held());
            std::thread lettingGo;
            if (c.letGoAfter) {
                lettingGo = std::thread([&holder, after = *c.letGoAfter] {
                    std::this_thread::sleep_for(after);
                    holder.reset();
                });
            }
            ::testing::internal::CaptureStdout();
            // What it shows and the files it leaves tell how it went.
            (void)peltis.configureAIS("10.1.2.3", info, AisHandover{kServerCertificateFile, std::nullopt});
            shown = ::testing::internal::GetCapturedStdout();
            if (lettingGo.joinable()) lettingGo.join();
        }
        EXPECT_NE(shown.find(c.line), std::string::npos) << shown;
        EXPECT_EQ(filesIn(certificates), c.after);
    }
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

// One entry of a DACL as the system reports it: whom (the SID's text form), its kind, its flags
// (inheritance, inherited) and its rights.
struct Entry {
    std::string sid;
    int type;
    int flags;
    ACCESS_MASK rights;
    bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Entry& e) {
    return out << e.sid << " type " << e.type << " flags " << e.flags << " rights " << std::hex << e.rights << std::dec;
}

struct Dacl {
    bool isProtected = false;
    std::vector<Entry> entries;
};

std::string sidText(PSID sid) {
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return "?";
    const std::string result = narrow(text);
    LocalFree(text);
    return result;
}

Dacl daclOf(PSECURITY_DESCRIPTOR descriptor) {
    Dacl seen;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (GetSecurityDescriptorControl(descriptor, &control, &revision)) seen.isProtected = (control & SE_DACL_PROTECTED) != 0;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL acl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted) || !present || !acl) return seen;
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(acl, i, &ace)) continue;
        const auto* header = static_cast<ACE_HEADER*>(ace);
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);  // the same layout for "denied"
        seen.entries.push_back(
            Entry{sidText(const_cast<DWORD*>(&allowed->SidStart)), header->AceType, header->AceFlags, allowed->Mask});
    }
    return seen;
}

// The DACL of a file as GetNamedSecurityInfoW reports it.
Dacl daclOfFile(const fs::path& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL acl = nullptr;
    std::wstring name = path.native();
    if (GetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl, nullptr,
                              &descriptor) != ERROR_SUCCESS)
        return {};
    Dacl seen = daclOf(descriptor);
    LocalFree(descriptor);
    return seen;
}

std::string currentUserSid() {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    CloseHandle(token);
    return sidText(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
}

// Full control for the current user, SYSTEM and the Administrators group; nothing else, nothing
// inherited, nothing passed on.
std::vector<Entry> ownerOnlyEntries() {
    return {{currentUserSid(), ACCESS_ALLOWED_ACE_TYPE, 0, FILE_ALL_ACCESS},
            {"S-1-5-18", ACCESS_ALLOWED_ACE_TYPE, 0, FILE_ALL_ACCESS},
            {"S-1-5-32-544", ACCESS_ALLOWED_ACE_TYPE, 0, FILE_ALL_ACCESS}};
}

TEST(WindowsOwnerOnly, TheDescriptorHoldsExactlyTheThreeEntriesProtected) {
    OwnerOnlySecurity security;
    ASSERT_FALSE(security.error()) << security.error().message();
    ASSERT_NE(security.attributes(), nullptr);
    EXPECT_EQ(security.attributes()->lpSecurityDescriptor, security.descriptor());
    EXPECT_TRUE(IsValidSecurityDescriptor(security.descriptor()));
    const Dacl built = daclOf(security.descriptor());
    EXPECT_TRUE(built.isProtected);
    EXPECT_EQ(built.entries, ownerOnlyEntries());
}

std::vector<Dacl> g_temporaryDacls;

// At every write step: the DACL of every temporary file in the working directory.
void noteTemporaryDacls() {
    for (const auto& entry : fs::directory_iterator(fs::current_path()))
        if (utf8Text(entry.path().filename()).find(".tmp") != std::string::npos)
            g_temporaryDacls.push_back(daclOfFile(entry.path()));
}

// Whether the system reports a file's DACL as it was given: Wine keeps none of its own for a file
// and reports one made up from the Unix mode bits, never protected. Asked with a descriptor of the
// test's own, so that a fault of the program's cannot make the test skip.
bool fileDaclsAreReportedAsGiven(const fs::path& probe) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;SY)", SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    LocalFree(descriptor);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    const Dacl seen = daclOfFile(probe);
    DeleteFileW(probe.c_str());
    return seen.isProtected && seen.entries.size() == 1 && seen.entries.front().sid == "S-1-5-18";
}

// The program's own files with credentials, read back as the system reports them: the snapshot,
// what was read from the new Konnektor, each with its superseded copy, the progress record and a
// trace (new, and one that was there before). Their temporary files have the DACL from the first
// step on, before any content. The files for the practice software keep the folder's permissions.
TEST(WindowsOwnerOnly, FilesWithCredentialsAreTheUsersAloneFromTheirFirstMoment) {
    test::InTempDir dir;
    const bool reported = fileDaclsAreReportedAsGiven(dir / "probe");
    g_temporaryDacls.clear();
    dir.write("spur-vorher.jsonl", "erste Zeile\n");
    const Dacl folders = daclOfFile(dir / "spur-vorher.jsonl");

    saveSnapshot(Json::object());
    saveNewKonnektorRecord(Json::object());
    const std::string keptSnapshot = utf8Text(supersededName(kSnapshotFile, modificationTime(kSnapshotFile)));
    const std::string keptRecord = utf8Text(supersededName(kNewKonnektorFile, modificationTime(kNewKonnektorFile)));
    watchWriteSteps(noteTemporaryDacls);
    saveSnapshot(Json{{"umgebung", Json::object()}});
    saveNewKonnektorRecord(Json{{"umgebung", Json::object()}});
    saveProgress(SetupProgress{});
    watchWriteSteps(nullptr);
    {
        AppendingFile fresh("spur.jsonl", Readers::OwnerOnly);
        AppendingFile earlier("spur-vorher.jsonl", Readers::OwnerOnly);
        ASSERT_TRUE(fresh.isOpen()) << fresh.openError().message();
        ASSERT_TRUE(earlier.isOpen()) << earlier.openError().message();
        EXPECT_TRUE(earlier.append("zweite Zeile\n"));
    }
    writeFileAtomically("Praxis.p12", "bundle", Readers::PracticeSoftware);
    writeFileAtomically("server_cert.pem", "pem");
    // The system took every call; the content is whole.
    EXPECT_EQ(dir.read(kSnapshotFile), R"({"umgebung": {}})");
    EXPECT_EQ(dir.read(keptSnapshot), "{}");
    EXPECT_EQ(dir.read(kNewKonnektorFile), R"({"umgebung": {}})");
    EXPECT_EQ(dir.read(keptRecord), "{}");
    EXPECT_EQ(dir.read("spur-vorher.jsonl"), "erste Zeile\nzweite Zeile\n");
    if (!reported) GTEST_SKIP() << "Wine keeps no DACL of a file, it reports one made from the Unix mode: proven only on Windows";

    ASSERT_FALSE(folders.isProtected);
    const auto ownerOnly = ownerOnlyEntries();
    for (const std::string& name : {std::string(kSnapshotFile), keptSnapshot, std::string(kNewKonnektorFile), keptRecord,
                                    std::string(kProgressFile), std::string("spur.jsonl"), std::string("spur-vorher.jsonl")}) {
        SCOPED_TRACE(name);
        const Dacl seen = daclOfFile(dir / name);
        EXPECT_TRUE(seen.isProtected);
        EXPECT_EQ(seen.entries, ownerOnly);
    }
    ASSERT_FALSE(g_temporaryDacls.empty());
    for (const Dacl& seen : g_temporaryDacls) {
        EXPECT_TRUE(seen.isProtected);
        EXPECT_EQ(seen.entries, ownerOnly);
    }
    for (const char* name : {"Praxis.p12", "server_cert.pem"}) {
        SCOPED_TRACE(name);
        const Dacl seen = daclOfFile(dir / name);
        EXPECT_FALSE(seen.isProtected);
        EXPECT_EQ(seen.entries, folders.entries);
    }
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
