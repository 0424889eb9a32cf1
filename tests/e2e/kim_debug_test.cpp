/*
 * Drives menu entry 4 through a terminal session and checks which PowerShell script is run, and
 * how. A shell script named pwsh sits in a private bin folder that is put first on PATH. It writes
 * each argument it gets on its own line into pwsh-args.txt in the working directory, so each test
 * can compare the exact command line. runEntry4 chooses entry 4, captures what is shown until the
 * menu returns, then leaves with 9. The tests cover a script in the working directory, the one
 * beside the binary, a failing run, no pwsh on PATH and a binary without its resources folder.
 */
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
        // The script prints each argument on its own line, so a run with five arguments leaves
        // five lines; its echo line is the text the tests look for as proof that pwsh ran.
        tools.write("bin/pwsh", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + (work / "pwsh-args.txt").string() +
                                    "\"\necho KIM-Diagnose gelaufen\n");
        // owner_all replaces the mode so the owner may execute the script; a PATH lookup only
        // finds executable files.
        fs::permissions(tools.path() / "bin/pwsh", fs::perms::owner_all);
    }
    std::pair<std::string, std::string> pathWithPwsh() {
        // Prepends the private bin folder, so its pwsh is found before any installed one.
        return {"PATH", (tools.path() / "bin").string() + ":" + std::getenv("PATH")};
    }
    // Enters 4 at the first prompt and returns what is shown up to the next prompt, then quits
    // with 9 and waits for the child to end; the session is consumed.
    std::string runEntry4(std::unique_ptr<PtySession> q) {
        q->expect("Auswahl: ");
        q->sendLine("4");
        const std::string shown = q->expect("Auswahl: ");
        q->sendLine("9");
        q->waitExit();
        return shown;
    }

    // Holds bin/pwsh and, in the last test, a copy of the binary, apart from the working
    // directory.
    TempDir tools;
};

TEST_F(KimDebug, ScriptInTheWorkingDirectoryComesFirst) {
    work.write("KIM-Debug.ps1", "Write-Host lokal");
    const std::string shown = runEntry4(start({pathWithPwsh()}));
    EXPECT_NE(shown.find("Führe KIM-Debug aus ...\nKIM-Diagnose gelaufen\n"), std::string::npos) << shown;
    // The script is passed by its bare name, relative to the working directory, after the
    // execution-policy and no-profile switches.
    EXPECT_EQ(work.read("pwsh-args.txt"), "-ExecutionPolicy\nRemoteSigned\n-NoProfile\n-file\nKIM-Debug.ps1\n");
}

// The working directory is often the practice software's folder: a program there that is named
// like PowerShell is never started.
TEST_F(KimDebug, PowerShellOfTheWorkingDirectoryIsNeverStarted) {
    work.write("KIM-Debug.ps1", "Write-Host lokal");
    // An executable pwsh in the working directory that would leave a marker file if it ran; only
    // the one found on PATH may run.
    work.write("pwsh", "#!/bin/sh\ntouch falsche-shell.txt\n");
    fs::permissions(work / "pwsh", fs::perms::owner_all);
    const std::string shown = runEntry4(start({pathWithPwsh()}));
    EXPECT_FALSE(work.exists("falsche-shell.txt"));
    EXPECT_EQ(work.read("pwsh-args.txt"), "-ExecutionPolicy\nRemoteSigned\n-NoProfile\n-file\nKIM-Debug.ps1\n");
    EXPECT_NE(shown.find("KIM-Diagnose gelaufen\n"), std::string::npos) << shown;
}

// A script that Windows has marked as downloaded is refused, and PowerShell says so only through
// its exit code: the technician learns how to unblock it.
TEST_F(KimDebug, FailedRunShowsHowToUnblockTheScript) {
    // Replaces the recording script with one that prints an error and exits with 1, so
    // pwsh-args.txt is never written in this test.
    tools.write("bin/pwsh", "#!/bin/sh\necho 'Die Datei kann nicht geladen werden.'\nexit 1\n");
    fs::permissions(tools.path() / "bin/pwsh", fs::perms::owner_all);
    work.write("KIM-Debug.ps1", "Write-Host lokal");
    auto q = start({pathWithPwsh()});
    q->expect("Auswahl: ");
    q->sendLine("4");
    const std::string shown = q->expect("Auswahl: ");
    // canonical resolves the temporary path, so the expected unblock hints carry the same absolute
    // path that is printed.
    const std::string script = fs::canonical(work / "KIM-Debug.ps1").string();
    EXPECT_NE(shown.find("Die Datei kann nicht geladen werden.\n\nPowerShell hat 'KIM-Debug.ps1' mit dem Code 1 "
                         "beendet.\nStammt Quorvex aus einem heruntergeladenen ZIP-Archiv, sperrt Windows das Skript. "
                         "So heben Sie die Sperre auf:\n > Rechtsklick auf '" +
                         script + "' → Eigenschaften → Zulassen → OK, oder\n > in PowerShell: Unblock-File -Path '" + script +
                         "'\nWählen Sie danach erneut Menüpunkt 4.\n"),
              std::string::npos)
        << shown;
    // The exit-code notice comes right after the yellow escape sequence and a CRLF, as the
    // terminal delivers newlines.
    EXPECT_NE(q->raw().find("\x1b[33m\r\nPowerShell hat 'KIM-Debug.ps1'"), std::string::npos);  // yellow
    q->sendLine("9");
    q->waitExit();
}

TEST_F(KimDebug, ShippedScriptBesideTheProgram) {
    runEntry4(start({pathWithPwsh()}));
    // With no script in the working directory, resources/KIM-Debug.ps1 beside the binary is used,
    // passed by its full path.
    const fs::path shipped = fs::path(QVX_BINARY).parent_path() / "resources" / "KIM-Debug.ps1";
    EXPECT_EQ(work.read("pwsh-args.txt"), "-ExecutionPolicy\nRemoteSigned\n-NoProfile\n-file\n" + shipped.string() + "\n");
}

TEST_F(KimDebug, WithoutPowerShellTheTechnicianIsTold) {
    // A PATH without the private bin folder leaves pwsh unfound.
    const std::string shown = runEntry4(start({{"PATH", "/usr/bin:/bin"}}));
    EXPECT_NE(shown.find("[X] PowerShell ('pwsh') ist auf diesem System nicht installiert"), std::string::npos) << shown;
}

TEST_F(KimDebug, ProgramWithoutItsResourcesReportsF401) {
    // a copy of the program in a folder of its own, without the resources folder
    fs::copy_file(QVX_BINARY, tools.path() / "quorvex");
    // The copy has no resources folder beside it and the working directory has no script, so
    // neither place offers one and pwsh is never started.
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
