#include "app/Quorvex.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/wide_text.h"
#include "report/QVX_Logging.h"

namespace qvx {
namespace fs = std::filesystem;

namespace {

constexpr const char* kScript = "KIM-Debug.ps1";

// Where the script is shipped: resources/ beside the program (also in the build tree), or the
// share folder of an installation under a prefix.
std::optional<fs::path> shippedScript() {
    const fs::path dir = executableDirectory();
    for (const fs::path& candidate : {dir / "resources" / kScript, dir.parent_path() / "share" / "quorvex" / kScript})
        if (fileExists(candidate)) return candidate;
    return std::nullopt;
}

bool runPowerShell(const std::string& scriptPath) {
#ifdef _WIN32
    const std::string shell = "powershell.exe";
#else
    const std::string shell = "pwsh";
    if (!findProgram(shell)) {
        printAndLog(red("[X] PowerShell ('pwsh') ist auf diesem System nicht installiert; das Skript '" +
                        std::string(kScript) + "' kann nicht ausgeführt werden."));
        return false;
    }
#endif
    runProgram({shell, "-ExecutionPolicy", "RemoteSigned", "-file", scriptPath});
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
    return runPowerShell(utf8Text(*shipped));
}

}  // namespace qvx
