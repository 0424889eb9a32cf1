// quorvex.exe under Wine against the simulator on loopback, next to this build's program with the
// same answers. QVX_WINDOWS_BINARY names the .exe (scripts/test sets it after the Windows build);
// Wine runs with the prefix in that build tree.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "command.h"
#include "quorvex_fixture.h"

namespace qvx::test {
namespace {
namespace fs = std::filesystem;

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// Runs `program` in `dir` with the answers piped in, the program's environment on top of ours
// and its console output in console.txt.
int runWithPipedInput(const std::string& program, const TempDir& dir, const std::string& answers,
                      const Environment& env) {
    dir.write("answers.txt", answers);
    std::string command = "cd " + quoted(dir.path().string()) + " && env";
    for (const auto& name : kUnsetForQuorvex) command += " -u " + name;
    for (const auto& [name, value] : env) command += " " + quoted(name + "=" + value);
    command += " " + program + " < answers.txt > console.txt 2>&1";
    return runCommand(command).exitCode;
}

class WindowsSmoke : public QuorvexRun {};

TEST_F(WindowsSmoke, CapturesTheSameSnapshotAsThisBuildAndDeletesTheLogAtTheEnd) {
    const char* exe = std::getenv("QVX_WINDOWS_BINARY");
    ASSERT_NE(exe, nullptr) << "QVX_WINDOWS_BINARY names quorvex.exe";
    const fs::path windowsBuild = fs::absolute(exe).parent_path().parent_path();
    startSim();
    const std::string answers = "1a\n" + sim->addr() + "\n" + kUser + "\n" + kPassword + "\n9\n";

    TempDir native;
    EXPECT_EQ(runWithPipedInput(quoted(QVX_BINARY), native, answers, quorvexEnvironment(sim.get())), 0)
        << native.read("console.txt");

    TempDir wine;
    Environment env = quorvexEnvironment(sim.get());
    env.emplace_back("WINEPREFIX", (windowsBuild / "wineprefix").string());
    env.emplace_back("WINEDEBUG", "-all");
    env.emplace_back("WINEDLLOVERRIDES", "mscoree,mshtml=");
    EXPECT_EQ(runWithPipedInput("/usr/lib/wine/wine64 " + quoted(fs::absolute(exe).string()), wine, answers, env), 0)
        << wine.read("console.txt");

    // Wine turns the console's line ends into CR LF: the files are what must agree.
    const std::string console = wine.read("console.txt");
    EXPECT_NE(console.find("=> Alle Informationen wurden gesichert -> 'old_konnektor_info.json'"), std::string::npos)
        << console;
    ASSERT_TRUE(wine.exists("old_konnektor_info.json")) << console;
    EXPECT_EQ(wine.read("old_konnektor_info.json"), native.read("old_konnektor_info.json"));
    EXPECT_FALSE(wine.exists("Quorvex_Log.txt"));
    EXPECT_FALSE(native.exists("Quorvex_Log.txt"));
}

}  // namespace
}  // namespace qvx::test
