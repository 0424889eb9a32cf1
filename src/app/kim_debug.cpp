#include "app/Quorvex.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/wide_text.h"
#include "report/QVX_Logging.h"

namespace qvx {
namespace fs = std::filesystem;

namespace {

constexpr const char* kScript = "KIM-Debug.ps1";

// The system's own PowerShell, never a "powershell.exe" in the working directory, which is often
// the practice software's folder.
#ifdef _WIN32
constexpr const char* kPowerShell = "WindowsPowerShell\\v1.0\\powershell.exe";
constexpr const char* kPowerShellName = "powershell.exe";
#else
constexpr const char* kPowerShell = "pwsh";
constexpr const char* kPowerShellName = "pwsh";
#endif

// Where the script is shipped: resources/ beside the program (also in the build tree), or the
// share folder of an installation under a prefix.
std::optional<fs::path> shippedScript() {
    const fs::path dir = executableDirectory();
    for (const fs::path& candidate : {dir / "resources" / kScript, dir.parent_path() / "share" / "quorvex" / kScript})
        if (fileExists(candidate)) return candidate;
    return std::nullopt;
}

// Inside single quotes PowerShell takes everything literally except the quote itself, doubled.
std::string powerShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') quoted += '\'';
        quoted += c;
    }
    return quoted + "'";
}

// Explorer marks every file unpacked from a downloaded zip, and "-ExecutionPolicy RemoteSigned"
// then refuses the unsigned script; PowerShell reports that only through its exit code.
void showHowToUnblock(int exitCode, const fs::path& script) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(script, ec);
    const std::string path = utf8Text(ec ? script : absolute);
    printAndLog(yellow("\nPowerShell hat '" + std::string(kScript) + "' mit dem Code " + std::to_string(exitCode) +
                       " beendet.\nStammt Quorvex aus einem heruntergeladenen ZIP-Archiv, sperrt Windows das Skript. "
                       "So heben Sie die Sperre auf:\n > Rechtsklick auf '" +
                       path + "' → Eigenschaften → Zulassen → OK, oder\n > in PowerShell: Unblock-File -Path " +
                       powerShellQuoted(path) + "\nWählen Sie danach erneut Menüpunkt 4."));
}

bool runPowerShell(const fs::path& script) {
    const auto shell = findSystemProgram(kPowerShell);
    if (!shell) {
        printAndLog(red("[X] PowerShell ('" + std::string(kPowerShellName) +
                        "') ist auf diesem System nicht installiert; das Skript '" + std::string(kScript) +
                        "' kann nicht ausgeführt werden."));
        return false;
    }
    // -NoProfile: a profile of the technician's or the practice's could change what the script does
    // and what it shows.
    const int exitCode =
        runProgram({utf8Text(*shell), "-ExecutionPolicy", "RemoteSigned", "-NoProfile", "-file", utf8Text(script)});
    if (exitCode != 0) showHowToUnblock(exitCode, script);
    return true;
}

}  // namespace

bool startKIMdebug() {
    if (fileExists(kScript)) return runPowerShell(kScript);
    const auto shipped = shippedScript();
    if (!shipped) {
        printAndLog(red("\nQuorvex wird als loses Programm ohne seine Ressourcen ausgeführt und das Skript '" +
                        std::string(kScript) + "' liegt nicht im selben Verzeichnis (F401)!\n" +
                        "Bitte nutzen Sie die Quorvex.exe oder kopieren Sie 'KIM-Debug.ps1' ins aktuelle Verzeichnis."));
        return false;
    }
    return runPowerShell(*shipped);
}

}  // namespace qvx
