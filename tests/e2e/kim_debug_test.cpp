#include <cstdlib>

#include "quorvex_fixture.h"

namespace qvx::test {
namespace {
namespace fs = std::filesystem;

// A stand-in for PowerShell on PATH that notes the arguments it was started with.
class KimDebug : public QuorvexRun {
protected:
    void SetUp() override {
        fs::create_directory(tools.path() / "bin");
        tools.write("bin/pwsh", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + (work / "pwsh-args.txt").string() +
                                    "\"\necho KIM-Diagnose gelaufen\n");
        fs::permissions(tools.path() / "bin/pwsh", fs::perms::owner_all);
    }
    std::pair<std::string, std::string> pathWithPwsh() {
        return {"PATH", (tools.path() / "bin").string() + ":" + std::getenv("PATH")};
    }
    std::string runEntry4(std::unique_ptr<PtySession> q) {
        q->expect("Auswahl: ");
        q->sendLine("4");
        const std::string shown = q->expect("Auswahl: ");
        q->sendLine("9");
        q->waitExit();
        return shown;
    }

    TempDir tools;
};

TEST_F(KimDebug, ScriptInTheWorkingDirectoryComesFirst) {
    work.write("KIM-Debug.ps1", "Write-Host lokal");
    const std::string shown = runEntry4(start({pathWithPwsh()}));
    EXPECT_NE(shown.find("Führe KIM-Debug aus ...\nKIM-Diagnose gelaufen\n"), std::string::npos) << shown;
    EXPECT_EQ(work.read("pwsh-args.txt"), "-ExecutionPolicy\nRemoteSigned\n-file\nKIM-Debug.ps1\n");
}

TEST_F(KimDebug, ShippedScriptBesideTheProgram) {
    runEntry4(start({pathWithPwsh()}));
    const fs::path shipped = fs::path(QVX_BINARY).parent_path() / "resources" / "KIM-Debug.ps1";
    EXPECT_EQ(work.read("pwsh-args.txt"), "-ExecutionPolicy\nRemoteSigned\n-file\n" + shipped.string() + "\n");
}

TEST_F(KimDebug, WithoutPowerShellTheTechnicianIsTold) {
    const std::string shown = runEntry4(start({{"PATH", "/usr/bin:/bin"}}));
    EXPECT_NE(shown.find("[X] PowerShell ('pwsh') ist auf diesem System nicht installiert"), std::string::npos) << shown;
}

TEST_F(KimDebug, ProgramWithoutItsResourcesReportsF401) {
    // a copy of the program in a folder of its own, without the resources folder
    fs::copy_file(QVX_BINARY, tools.path() / "quorvex");
    PtyOptions options;
    options.program = (tools.path() / "quorvex").string();
    options.cwd = work.path();
    options.env = {pathWithPwsh()};
    auto q = std::make_unique<PtySession>(options);
    const std::string shown = runEntry4(std::move(q));
    EXPECT_NE(shown.find("(F401)!\nBitte nutzen Sie die Quorvex.exe oder kopieren Sie 'KIM-Debug.ps1' ins aktuelle "
                         "Verzeichnis.\n"),
              std::string::npos)
        << shown;
    EXPECT_FALSE(work.exists("pwsh-args.txt"));
}

}  // namespace
}  // namespace qvx::test
