// quorvex.exe under Wine against the simulator on loopback, next to this build's program with the
// same answers. QVX_WINDOWS_BINARY names the .exe (scripts/test sets it after the Windows build);
// Wine runs with the prefix in that build tree.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "command.h"
#include "quorvex_fixture.h"
#include "recording_proxy.h"
#include "snapshot_record.h"

namespace qvx::test {
namespace {
namespace fs = std::filesystem;

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// Runs `program` in `dir` with the answers piped in, the program's environment on top of ours
// and its console output in console.txt.
int runWithPipedInput(const std::string& program, const TempDir& dir, const std::string& answers, const Environment& env) {
    dir.write("answers.txt", answers);
    std::string command = "cd " + quoted(dir.path().string()) + " && env";
    for (const auto& name : kUnsetForQuorvex) command += " -u " + name;
    for (const auto& [name, value] : env) command += " " + quoted(name + "=" + value);
    command += " " + program + " < answers.txt > console.txt 2>&1";
    return runCommand(command).exitCode;
}

// The flags of the connection record below.
constexpr std::uint32_t kDirect = 1, kProxy = 2, kProxyScript = 4;

// The internet settings' connection record as Windows keeps it in the registry
// (Connections\DefaultConnectionSettings), in the hexadecimal form "reg add" takes: a header with
// the flags (1 direct, 2 proxy, 4 proxy script, 8 automatic detection), then the proxy list, the
// bypass list and the script's address, each after its length.
std::string connectionSettings(std::uint32_t flags, const std::string& proxy, const std::string& bypass,
                               const std::string& script) {
    std::string bytes;
    const auto word = [&](std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    word(0x46);  // the record's version
    word(1);     // its change counter
    word(flags);
    for (const std::string& text : {proxy, bypass, script}) {
        word(static_cast<std::uint32_t>(text.size()));
        bytes += text;
    }
    bytes += std::string(32, '\0');
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out += hex[static_cast<unsigned char>(c) >> 4];
        out += hex[static_cast<unsigned char>(c) & 0xF];
    }
    return out;
}

class WindowsSmoke : public QuorvexRun {
protected:
    void SetUp() override {
        const char* exe = std::getenv("QVX_WINDOWS_BINARY");
        ASSERT_NE(exe, nullptr) << "QVX_WINDOWS_BINARY names quorvex.exe";
        windowsExe = fs::absolute(exe);
    }

    // The program's environment with Wine's on top: the prefix of the Windows build tree, quiet,
    // without offers to install Mono or Gecko.
    Environment wineEnvironment() const {
        Environment env = quorvexEnvironment(sim.get());
        env.emplace_back("WINEPREFIX", (windowsExe.parent_path().parent_path() / "wineprefix").string());
        env.emplace_back("WINEDEBUG", "-all");
        env.emplace_back("WINEDLLOVERRIDES", "mscoree,mshtml=");
        return env;
    }

    fs::path windowsExe;

    // A Wine prefix of this test's own, made from the Windows build's: the files hard-linked, the
    // registry (which the settings change) copied.
    std::string ownWinePrefix(const fs::path& windowsBuild) {
        const fs::path prefix = prefixDir.path() / "prefix";
        const fs::path shared = windowsBuild / "wineprefix";
        const auto copied =
            runCommand("cp -al " + quoted(shared.string()) + " " + quoted(prefix.string()) + " && cp --remove-destination " +
                           quoted(shared.string()) + "/*.reg " + quoted(prefix.string()) + "/",
                       true);
        EXPECT_EQ(copied.exitCode, 0) << copied.output;
        return prefix.string();
    }

    static std::string wine(const std::string& prefix) {
        return "env WINEPREFIX=" + quoted(prefix) + " WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= /usr/lib/wine/wine64";
    }

    ~WindowsSmoke() override {
        if (fs::exists(prefixDir.path() / "prefix"))
            runCommand("env WINEPREFIX=" + quoted((prefixDir.path() / "prefix").string()) + " /usr/lib/wine/wineserver -w");
    }

    TempDir prefixDir;
};

TEST_F(WindowsSmoke, CapturesTheSameSnapshotAsThisBuildAndDeletesTheLogAtTheEnd) {
    startSim();
    const std::string answers = "1a\n" + sim->addr() + "\n" + kUser + "\n" + kPassword + "\n9\n";

    TempDir native;
    EXPECT_EQ(runWithPipedInput(quoted(QVX_BINARY), native, answers, quorvexEnvironment(sim.get())), 0)
        << native.read("console.txt");

    TempDir wine;
    EXPECT_EQ(runWithPipedInput("/usr/lib/wine/wine64 " + quoted(windowsExe.string()), wine, answers, wineEnvironment()), 0)
        << wine.read("console.txt");

    // Wine turns the console's line ends into CR LF: the files are what must agree.
    const std::string console = wine.read("console.txt");
    EXPECT_NE(console.find("=> Alle Informationen wurden gesichert -> 'old_konnektor_info.json'"), std::string::npos) << console;
    ASSERT_TRUE(wine.exists("old_konnektor_info.json")) << console;
    EXPECT_EQ(wine.read("old_konnektor_info.json"), native.read("old_konnektor_info.json"));
    EXPECT_FALSE(wine.exists("Quorvex_Log.txt"));
    EXPECT_FALSE(native.exists("Quorvex_Log.txt"));
}

TEST_F(WindowsSmoke, TheRoutingTestTakesTheProxyOfTheInternetSettings) {
    const fs::path windowsBuild = windowsExe.parent_path().parent_path();
    startSim();
    const std::string prefix = ownWinePrefix(windowsBuild);
    RecordingProxy settingsProxy(sim->addr());  // the one entered in the internet settings
    RecordingProxy variableProxy(sim->addr());  // the one https_proxy names
    const std::string target = sim->addr() + ":" + std::to_string(sim->port());
    const std::string tunnel = "CONNECT " + target + " HTTP/1.1";
    using Lines = std::vector<std::string>;
    struct Case {
        const char* what;
        std::uint32_t flags;
        std::string proxy;
        std::string bypass;  // the target is a loopback address: "<-loopback>" lets it take the proxy
        std::string script;
        bool httpsProxyVariable;
        Lines viaSettings;
        Lines viaVariable;
    };
    settingsProxy.serve("/proxy.pac",
                        "function FindProxyForURL(url, host) { return \"PROXY " + settingsProxy.hostAndPort() + "\"; }");
    const std::string script = settingsProxy.url() + "/proxy.pac";
    const std::string proxy = settingsProxy.hostAndPort();
    const Case cases[] = {
        {"the proxy for HTTPS", kDirect | kProxy, "http=127.0.0.1:9;https=" + proxy, "<-loopback>", "", false, {tunnel}, {}},
        {"one proxy for every scheme", kDirect | kProxy, proxy, "<local>;<-loopback>", "", false, {tunnel}, {}},
        {"the target in the bypass list", kDirect | kProxy, proxy, "<-loopback>;" + sim->addr(), "", false, {}, {}},
        {"loopback direct by default", kDirect | kProxy, proxy, "", "", false, {}, {}},
        {"proxy switched off", kDirect, proxy, "<-loopback>", "", false, {}, {}},
        {"a proxy script", kDirect | kProxyScript, "", "", script, false, {"GET /proxy.pac HTTP/1.1", tunnel}, {}},
        {"https_proxy keeps precedence", kDirect | kProxy, proxy, "<-loopback>", "", true, {}, {tunnel}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto settingsBefore = settingsProxy.requests().size();
        const auto variableBefore = variableProxy.requests().size();
        const auto set = runCommand(wine(prefix) + " reg add " +
                                        quoted("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet "
                                               "Settings\\Connections") +
                                        " /v DefaultConnectionSettings /t REG_BINARY /f /d " +
                                        connectionSettings(c.flags, c.proxy, c.bypass, c.script),
                                    true);
        ASSERT_EQ(set.exitCode, 0) << set.output;

        TempDir work;
        Environment env = quorvexEnvironment(sim.get());
        env.emplace_back("WINEPREFIX", prefix);
        env.emplace_back("WINEDEBUG", "-all");
        env.emplace_back("WINEDLLOVERRIDES", "mscoree,mshtml=");
        if (c.httpsProxyVariable) env.emplace_back("https_proxy", variableProxy.url());
        const std::string answers = "3\n" + sim->addr() + "\n" + kUser + "\n" + kPassword + "\n9\n";
        EXPECT_EQ(runWithPipedInput("/usr/lib/wine/wine64 " + quoted(windowsExe.string()), work, answers, env), 0);
        const std::string console = work.read("console.txt");
        EXPECT_NE(console.find("/.well-known/openid-configuration' ist erreichbar."), std::string::npos) << console;
        const auto settingsLines = settingsProxy.requests();
        const auto variableLines = variableProxy.requests();
        EXPECT_EQ(Lines(settingsLines.begin() + static_cast<long>(settingsBefore), settingsLines.end()), c.viaSettings);
        EXPECT_EQ(Lines(variableLines.begin() + static_cast<long>(variableBefore), variableLines.end()), c.viaVariable);
    }
}

// On a console the German text and the colour sequences reach the terminal as they were written.
TEST_F(WindowsSmoke, TheConsoleShowsUmlautsAndColours) {
    // Wine's console switches the terminal to raw input only when the program first reads; an
    // Enter typed before that would reach it as a line feed, which it takes for Ctrl+J. Raw from
    // the start, the keys arrive as typed.
    PtyOptions options;
    options.program = "/bin/sh";
    options.args = {"-c", "stty raw -echo && exec /usr/lib/wine/wine64 \"$0\"", windowsExe.string()};
    options.cwd = work.path();
    options.env = wineEnvironment();
    options.unsetEnv = kUnsetForQuorvex;
    PtySession q(std::move(options));
    q.expect("Ausführungszeitpunkt: ", std::chrono::seconds(120));
    q.expect("Auswahl:");  // Wine's console draws no blank at the end of a line
    const std::string raw = q.raw();
    EXPECT_NE(raw.find("Ausführungszeitpunkt: "), std::string::npos) << raw;
    EXPECT_NE(raw.find("Erweitertes Menü anzeigen"), std::string::npos) << raw;
    EXPECT_NE(raw.find("\x1b[33m"), std::string::npos) << raw;
    EXPECT_EQ(raw.find("\xc3\x83"), std::string::npos) << raw;  // no "Ã": nothing encoded twice
    q.sendLine("9");
    q.expect("Auf Wiedersehen!");
    EXPECT_EQ(q.waitExit(), 0);
}

// The CA file for the downloads in a folder whose name has an umlaut and a letter that the ANSI
// code page lacks (where it has "ü", a name with only that would still reach the file): the trust
// lists are fetched from the simulator's HTTPS server, verified against it, and uploaded.
TEST_F(WindowsSmoke, TheDownloadsTrustACaFileInAFolderWithAnUmlaut) {
    startNewKonnektor();
    work.write("old_konnektor_info.json", recordFromScenario("old-konnektor.json").dump());
    const fs::path folder = work / "Zertifikate Praxis Müller-Yılmaz";
    fs::create_directory(folder);
    fs::copy_file(sim->caFile(), folder / "ca.pem");
    Environment env = wineEnvironment();
    env.emplace_back("CURL_CA_BUNDLE", (folder / "ca.pem").string());  // the later value counts
    const std::string answers = "2a\n" + sim->addr() + "\n" + kUser + "\n" + kPassword + "\n2c\n9\n";
    EXPECT_EQ(runWithPipedInput("/usr/lib/wine/wine64 " + quoted(windowsExe.string()), work, answers, env), 0);
    const std::string console = work.read("console.txt");
    EXPECT_NE(console.find("[√] TSL-Datei wurde hochgeladen!"), std::string::npos) << console;
    EXPECT_NE(console.find("[√] BNetzA-VL wurde hochgeladen!"), std::string::npos) << console;
    EXPECT_EQ(console.find("F999"), std::string::npos) << console;
}

// Double-clicked in a practice software's folder, quorvex.exe runs without full rights and says,
// after the banner, that the set-up of the practice software will need them; started as an
// administrator it says nothing of the kind. A helper beside it starts it as a double-click does.
TEST_F(WindowsSmoke, WithoutAdministratorRightsTheStartSaysSo) {
    const std::string runLimited = quoted((windowsExe.parent_path() / "run_limited.exe").string());
    const std::string hint =
        "\x1b[33m > Hinweis: Quorvex läuft ohne Administratorrechte; die Einrichtung der Praxissoftware (TAVU PELTIS) braucht "
        "sie. Bitte starten Sie Quorvex per Rechtsklick mit 'Als Administrator ausführen'.\x1b[0m";
    struct Case {
        const char* what;
        std::string program;
        bool hinted;
    };
    const std::string wine = "/usr/lib/wine/wine64 ";
    const Case cases[] = {
        {"double-clicked", wine + runLimited + " " + quoted(windowsExe.string()), true},
        {"as administrator", wine + quoted(windowsExe.string()), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir practice;
        practice.write("peltis.exe", "");  // the practice software's folder
        Environment env = wineEnvironment();
        env.emplace_back("PGHOST", "127.0.0.1");  // no database here: the adapter says so and goes on
        env.emplace_back("PGPORT", "1");
        EXPECT_EQ(runWithPipedInput(c.program, practice, "9\n", env), 0);
        const std::string console = practice.read("console.txt");
        EXPECT_NE(console.find("Quorvex v0.9 (Umgebung: TAVU PELTIS)"), std::string::npos) << console;
        EXPECT_EQ(console.find(hint) != std::string::npos, c.hinted) << console;
    }
}

}  // namespace
}  // namespace qvx::test
